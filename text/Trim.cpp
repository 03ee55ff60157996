/*
 * Trims by narrowing a view into the caller's text, which must outlive the result.
 */
#include "text/Trim.h"

namespace text {

namespace {
bool isBlank(char c) {
    // Without the cast, bytes from 0x80 up would count as blank where char is signed.
    return static_cast<unsigned char>(c) <= 32;
}
} // namespace

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

} // namespace text
