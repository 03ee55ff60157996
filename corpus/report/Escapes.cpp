/*
 * Turns bytes of any origin into text that can stand in XML content or a quoted attribute value,
 * with U+FFFD in place of control characters and malformed UTF-8.
 */
#include "corpus/report/Reports.h"
#include "corpus/store/Json.h"

namespace corpus {

std::string xmlEscaped(const std::string& bytes) {
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '\t':
            case '\n':
            case '\r':
                out += static_cast<char>(c);
                break;
            default:
                // XML 1.0 admits no character below 0x20 but the three above, not even as a
                // reference; DEL is legal there, yet is replaced too.
                if (c < 0x20 || c == 0x7f) {
                    out += "\xef\xbf\xbd";
                } else {
                    out += static_cast<char>(c);
                }
            }
            ++i;
            continue;
        }
        const std::size_t length = json::utf8Sequence(std::string_view(bytes).substr(i));
        const std::string_view sequence(bytes.data() + i, length);
        // U+FFFE and U+FFFF are no XML characters.
        if (length == 0 || sequence == "\xef\xbf\xbe" || sequence == "\xef\xbf\xbf") {
            out += "\xef\xbf\xbd";
            // Length 0 still moves on one byte, or the loop would never end. The next byte is then
            // read afresh: 0xFF before '<' gives U+FFFD, then "&lt;".
            i += length == 0 ? 1 : length;
        } else {
            out += sequence;
            i += length;
        }
    }
    return out;
}

} // namespace corpus
