#include "corpus/quality/GlyphCodes.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstring>

namespace corpus::glyphs {

namespace {

bool isBlank(std::uint8_t b) {
    return b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == '\f';
}

bool isControl(UChar32 c) {
    return (c >= 0 && c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') ||
           (c >= 0x7f && c <= 0x9f);
}

// Latin-1's symbols that no word holds between its letters: not the soft
// hyphen, the middle dot of Catalan's "l·l", nor ª, º and µ, which are
// letters.
bool isLatin1Symbol(UChar32 c) {
    return c >= 0xa1 && c <= 0xbf && c != 0xaa && c != 0xad && c != 0xb5 && c != 0xb7 && c != 0xba;
}

bool isLetter(UChar32 c) {
    return c >= 0 && u_isalpha(c) != 0;
}

// The symbol at p[at] (two bytes) with a letter either side.
bool symbolBetweenLetters(const std::uint8_t* p, std::int64_t at, std::int64_t n) {
    std::int64_t i = at;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (!isLatin1Symbol(c) || i >= n) {
        return false;
    }
    UChar32 after;
    U8_NEXT(p, i, n, after);
    if (at == 0) {
        return false;
    }
    // At most four bytes back.
    const std::int64_t back = at < 4 ? at : 4;
    auto j = static_cast<std::int32_t>(back);
    UChar32 before;
    U8_PREV(p + (at - back), 0, j, before);
    return isLetter(before) && isLetter(after);
}

} // namespace

std::uint64_t count(std::string_view page, bool controls) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(page.data());
    const auto n = static_cast<std::int64_t>(page.size());
    std::uint64_t found = 0;
    if (!controls) {
        // The symbols are U+00A1..U+00BF, which UTF-8 writes after 0xC2.
        for (const void* at = std::memchr(p, 0xc2, page.size()); at != nullptr;) {
            const std::int64_t k = static_cast<const std::uint8_t*>(at) - p;
            found += symbolBetweenLetters(p, k, n) ? 1 : 0;
            at = k + 1 < n ? std::memchr(p + k + 1, 0xc2, static_cast<std::size_t>(n - k - 1))
                           : nullptr;
        }
        return found;
    }
    for (std::int64_t i = 0; i < n;) {
        while (i < n && isBlank(p[i])) {
            ++i;
        }
        const std::int64_t begin = i;
        std::uint64_t characters = 0;
        std::uint64_t controlCharacters = 0;
        std::uint64_t symbols = 0;
        while (i < n && !isBlank(p[i])) {
            const std::int64_t at = i;
            UChar32 c;
            U8_NEXT(p, i, n, c);
            ++characters;
            controlCharacters += isControl(c) ? 1 : 0;
            symbols += p[at] == 0xc2 && at > begin && symbolBetweenLetters(p, at, n) ? 1 : 0;
        }
        found += controlCharacters > 0 ? characters - controlCharacters : symbols;
    }
    return found;
}

} // namespace corpus::glyphs
