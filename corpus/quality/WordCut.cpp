/*
 * Decides which chunks plainWords may cut and which go to ICU: a single code point outside the
 * plain set sends its whole chunk there.
 */
#include "corpus/quality/WordCut.h"

namespace corpus::cut {

bool isSeparator(UChar32 c) {
    if (c >= twobyte::kFirst && c < twobyte::kEnd) {
        return (twobyte::of(twobyte::table(), c).flags & twobyte::kSeparator) != 0;
    }
    // Ideographs have the word-break class Other too, so the class alone would pass them as
    // separators; the alnum test leaves them to ICU's dictionaries.
    return u_getIntPropertyValue(c, UCHAR_WORD_BREAK) == U_WB_OTHER && !u_isalnum(c);
}

bool plainChunk(std::string_view page, std::size_t from, std::size_t to) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(page.data());
    const twobyte::Entry* table = twobyte::table();
    for (auto i = static_cast<std::int64_t>(from); i < static_cast<std::int64_t>(to);) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        if (const UChar32 c = twobyte::decode(p, static_cast<std::size_t>(i), to); c != 0) {
            if ((twobyte::of(table, c).flags & (twobyte::kWordLetter | twobyte::kSeparator)) == 0) {
                return false;
            }
            i += 2;
            continue;
        }
        if (twobyte::decodeHangul(p, static_cast<std::size_t>(i), to) != 0) {
            i += 3;
            continue;
        }
        UChar32 c;
        U8_NEXT(p, i, static_cast<std::int64_t>(to), c);
        // U8_NEXT gives a negative c for malformed UTF-8; refusing it hands the chunk to icuWords,
        // which reads U+FFFD there.
        if (c < 0 || !isSeparator(c)) {
            return false;
        }
    }
    return true;
}

} // namespace corpus::cut
