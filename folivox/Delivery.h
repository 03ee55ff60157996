#pragma once

#include <string>

namespace folivox::reference {

// Writes `text` to a temporary file beside `target` and renames it into
// place: an existing target is either replaced whole or left as it was, and
// no partial file is left behind. Refuses to overwrite `sourcePdf` itself.
// Throws Failure.
void writeFileAtomically(const std::string& target, const std::string& text,
                         const std::string& sourcePdf);

// Hands `text` to the desktop's clipboard tool (wl-copy under Wayland, else
// xclip or xsel) and returns the tool's name. Throws Failure.
std::string copyToClipboard(const std::string& text);

// 64 lowercase hex digits.
std::string sha256Hex(const std::string& text);

} // namespace folivox::reference
