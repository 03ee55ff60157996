#include "corpus/quality/Misread.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/uscript.h>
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

// Whether text that is misread so would have held `c`: accented Latin
// letters (up to Romanian's ș and ț), Greek, Cyrillic, kana, ideographs
// and Hangul, and the punctuation and symbols of Latin-1 and of the
// general punctuation, currency and letter-like blocks ("’", "€", "™").
// Real text reads as other characters by chance: "ß“" as an NKo letter,
// "×²" as a Hebrew one, "ÍŽ" as a combining mark, "É…" as "Ʌ".
bool misreadable(UChar32 c) {
    if ((c >= 0xa0 && c <= 0xbf) || (c >= 0x2000 && c <= 0x20cf) || (c >= 0x2100 && c <= 0x214f)) {
        return true;
    }
    if (c >= 0xc0 && c <= 0x21f) {
        return u_isalpha(c) != 0;
    }
    if (c >= 0x370 && c <= 0x4ff) {
        return u_isalpha(c) != 0;
    }
    UErrorCode error = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(c, &error);
    return U_SUCCESS(error) && u_isalpha(c) &&
           (script == USCRIPT_HAN || script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA ||
            script == USCRIPT_HANGUL);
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
    return d >= 0 && static_cast<std::size_t>(q) == need + 1 && misreadable(d) ? counted : 0;
}

} // namespace corpus::misread
