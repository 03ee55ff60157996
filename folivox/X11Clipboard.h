#pragma once

#include <chrono>
#include <cstdint>

struct xcb_connection_t;

namespace folivox::reference {

// X11's CLIPBOARD selection as a client of its own sees it. A clipboard tool
// hands the text to a child it leaves behind to serve the selection; xsel's
// child takes the selection only after the tool itself has exited, so the
// tool's exit alone does not mean that a paste gets the text.
class X11Clipboard {
public:
    // Connects to the display that DISPLAY names.
    X11Clipboard();
    ~X11Clipboard();
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    // False when the display cannot be reached; nothing below can be known then.
    bool connected() const;

    // The window owning the selection, 0 for none.
    std::uint32_t owner();

    // Waits until a window other than `before` owns the selection; false when
    // none does by `deadline`.
    bool waitForOwnerOtherThan(std::uint32_t before,
                               std::chrono::steady_clock::time_point deadline);

private:
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t selection_ = 0; // the atom CLIPBOARD
};

} // namespace folivox::reference
