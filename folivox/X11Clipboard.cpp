/*
 * Asks the X server which window owns the clipboard selection, and polls until that owner changes.
 * The connection is stored only once both connecting and the atom lookup have succeeded, so after
 * a failed setup the owner reads as 0 and a wait ends unsuccessfully.
 */
#include "X11Clipboard.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <thread>

namespace folivox::reference {

X11Clipboard::X11Clipboard() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        // xcb_connect returns an object even on failure, and it still has to be released.
        xcb_disconnect(connection);
        return;
    }
    constexpr const char* name = "CLIPBOARD";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    if (!atom) {
        xcb_disconnect(connection);
        return;
    }
    selection_ = atom->atom;
    std::free(atom);
    connection_ = connection;
}

X11Clipboard::~X11Clipboard() {
    if (connection_)
        xcb_disconnect(connection_);
}

bool X11Clipboard::connected() const {
    return connection_ && xcb_connection_has_error(connection_) == 0;
}

std::uint32_t X11Clipboard::owner() {
    if (!connected())
        return 0;
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, selection_), nullptr);
    if (!reply)
        return 0;
    const std::uint32_t window = reply->owner;
    std::free(reply);
    return window;
}

bool X11Clipboard::waitForOwnerOtherThan(std::uint32_t before,
                                         std::chrono::steady_clock::time_point deadline) {
    // Nobody is told when a selection changes hands but its old owner, so
    // the owner is asked again until it changes.
    for (;;) {
        const std::uint32_t now = owner();
        if (now != 0 && now != before)
            return true;
        // Tested after the query, so the owner is asked at least once even when the deadline has
        // already passed.
        if (!connected() || std::chrono::steady_clock::now() > deadline)
            return false;
        // Keeps the loop from flooding the server with requests.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace folivox::reference
