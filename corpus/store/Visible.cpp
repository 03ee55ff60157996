/*
 * Escapes a byte string in one pass from left to right, each turn taking one byte or one whole
 * UTF-8 sequence.
 */
#include "corpus/store/Visible.h"

#include "corpus/store/Json.h"

namespace corpus {

std::string visible(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size());
    const auto hex = [&out](unsigned char c) {
        out += "\\x";
        out += digits[c >> 4];
        out += digits[c & 0xf];
    };
    while (!bytes.empty()) {
        const auto c = static_cast<unsigned char>(bytes[0]);
        std::size_t n = 1;
        if (c == '\\') {
            // A backslash followed by an n thus gives \\n, which stays distinct from a line feed's
            // \n.
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7f || (n = json::utf8Sequence(bytes)) == 0) {
            hex(c);
            // A failed utf8Sequence leaves n at 0, which would remove nothing below and loop
            // forever.
            n = 1;
        } else if (c == 0xc2 && static_cast<unsigned char>(bytes[1]) < 0xa0) {
            // U+0080 to U+009F: a terminal may take U+009B for the start
            // of a command, as it takes ESC [.
            hex(c);
            // Both bytes are consumed, as n is 2: U+009B becomes \xc2\x9b.
            hex(static_cast<unsigned char>(bytes[1]));
        } else {
            out.append(bytes.substr(0, n));
        }
        bytes.remove_prefix(n);
    }
    return out;
}

} // namespace corpus
