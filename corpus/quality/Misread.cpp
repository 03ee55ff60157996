#include "corpus/quality/Misread.h"

#include <unicode/ucnv.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace corpus::misread {

namespace {

// The code points that Windows-1252 gives the bytes 0x80..0x9F (as ICU's
// converter has them), sorted, with their bytes; the bytes it leaves
// undefined are not among them.
const std::vector<std::pair<UChar32, int>>& windows1252High() {
    static const auto table = [] {
        std::vector<std::pair<UChar32, int>> t;
        UErrorCode error = U_ZERO_ERROR;
        UConverter* converter = ucnv_open("windows-1252", &error);
        if (U_FAILURE(error)) {
            return t;
        }
        for (int b = 0x80; b <= 0x9f; ++b) {
            const char byte = static_cast<char>(b);
            UChar unit = 0;
            error = U_ZERO_ERROR;
            const std::int32_t n = ucnv_toUChars(converter, &unit, 1, &byte, 1, &error);
            // Undefined bytes come back as U+FFFD or as their C1 control.
            if (U_SUCCESS(error) && n == 1 && unit != 0xfffd && unit != static_cast<UChar>(b)) {
                t.emplace_back(unit, b);
            }
        }
        ucnv_close(converter);
        std::sort(t.begin(), t.end());
        return t;
    }();
    return table;
}

// The byte in 0x80..0xBF that Windows-1252 or Latin-1 reads as `c`; -1 for
// none.
int continuationByte(UChar32 c) {
    if (c >= 0x80 && c <= 0xbf) {
        return c; // Latin-1, and Windows-1252 from 0xA0
    }
    const auto& table = windows1252High();
    const auto it = std::lower_bound(table.begin(), table.end(), std::pair<UChar32, int>{c, 0});
    return it != table.end() && it->first == c ? it->second : -1;
}

} // namespace

std::size_t runAt(UChar32 lead, const std::uint8_t* p, std::size_t at, std::size_t n) {
    if (!mayLead(lead)) {
        return 0;
    }
    const std::size_t need = lead < 0xe0 ? 1 : lead < 0xf0 ? 2 : 3;
    std::array<std::uint8_t, 4> bytes{static_cast<std::uint8_t>(lead)};
    std::size_t counted = 1;
    auto i = static_cast<std::int64_t>(at);
    for (std::size_t k = 1; k <= need; ++k) {
        if (i >= static_cast<std::int64_t>(n)) {
            return 0;
        }
        UChar32 c;
        U8_NEXT(p, i, static_cast<std::int64_t>(n), c);
        const int b = c < 0 ? -1 : continuationByte(c);
        if (b < 0) {
            return 0;
        }
        bytes[k] = static_cast<std::uint8_t>(b);
        counted += c >= 0xa0 ? 1 : 0;
    }
    // The bytes must make one well-formed character ("Ã\xa0" does,
    // "à\x80\x80" is overlong and does not).
    std::int32_t q = 0;
    UChar32 d;
    U8_NEXT(bytes.data(), q, static_cast<std::int32_t>(need + 1), d);
    return d >= 0 && static_cast<std::size_t>(q) == need + 1 ? counted : 0;
}

} // namespace corpus::misread
