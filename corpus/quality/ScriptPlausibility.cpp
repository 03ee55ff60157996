/*
 * Walks a page's UTF-8 once, holding no more than the two code points before the current one, and
 * tallies letters that fail the test of their script. Ideographs and Hangul syllables are looked
 * up in two sets, kana are judged by fixed ranges and the character before, and the marks of Thai,
 * Devanagari and Arabic by their neighbours. The two sets are built on first use and only read
 * afterwards; they are the only state that outlives a call, and the single-character lookups share
 * them with the page count.
 */
#include "corpus/quality/ScriptPlausibility.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <vector>

namespace corpus::plausible {

namespace {

constexpr UChar32 kFirstHangul = 0xac00;
constexpr UChar32 kLastHangul = 0xd7a3;

// Generated at build time from Unihan (common_han.sh).
constexpr UChar32 kCommonHan[] = {
#include "CommonHan.inc"
};

// Split by plane: a bit test answers for code points below 0x10000, and the few above go in a
// vector that must stay sorted, since commonHan searches it by halves.
struct HanSet {
    std::bitset<0x10000> bmp;
    std::vector<UChar32> supplementary; // sorted
};

// A function-local static, so the language runs the fill once even if several threads call first.
const HanSet& hanSet() {
    static const HanSet set = [] {
        HanSet s;
        for (const UChar32 c : kCommonHan) {
            if (c < 0x10000) {
                s.bmp.set(static_cast<std::size_t>(c));
            } else {
                s.supplementary.push_back(c);
            }
        }
        std::sort(s.supplementary.begin(), s.supplementary.end());
        return s;
    }();
    return set;
}

// Found by trial: each syllable is converted alone, and its bit, counted from U+AC00 as 0, is set
// if the converter has a code for it.
const std::bitset<kLastHangul - kFirstHangul + 1>& hangulSet() {
    static const auto set = [] {
        std::bitset<kLastHangul - kFirstHangul + 1> s;
        UErrorCode error = U_ZERO_ERROR;
        UConverter* converter = ucnv_open("EUC-KR", &error);
        if (U_FAILURE(error)) {
            s.set(); // no converter: every syllable passes, none is called uncommon
            return s;
        }
        // ICU's default callback writes a substitute for what it cannot map, which would pass for
        // a success; with STOP the call reports an error instead.
        ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                              &error);
        for (UChar32 c = kFirstHangul; c <= kLastHangul; ++c) {
            const UChar unit = static_cast<UChar>(c);
            std::array<char, 8> out{};
            // ICU calls return at once when handed a failed code, so one unmappable syllable would
            // otherwise fail all after it.
            error = U_ZERO_ERROR;
            const std::int32_t n = ucnv_fromUChars(
                converter, out.data(), static_cast<std::int32_t>(out.size()), &unit, 1, &error);
            // Two bytes: a syllable of its own, not one spelt from jamo.
            if (U_SUCCESS(error) && n == 2) {
                s.set(static_cast<std::size_t>(c - kFirstHangul));
            }
        }
        ucnv_close(converter);
        return s;
    }();
    return set;
}

bool isHan(UChar32 c) {
    return (c >= 0x4e00 && c <= 0x9fff) || (c >= 0x3400 && c <= 0x4dbf) ||
           (c >= 0xf900 && c <= 0xfaff) || (c >= 0x20000 && c <= 0x3134f);
}

bool isHangul(UChar32 c) {
    return c >= kFirstHangul && c <= kLastHangul;
}

bool isKana(UChar32 c) {
    return (c >= 0x3041 && c <= 0x30ff) || (c >= 0x31f0 && c <= 0x31ff) ||
           (c >= 0xff66 && c <= 0xff9f);
}

// Kana that stand only after another: the small ones, the prolonged-sound
// and iteration marks.
bool followsKana(UChar32 c) {
    switch (c) {
    case 0x3041:
    case 0x3043:
    case 0x3045:
    case 0x3047:
    case 0x3049:
    case 0x3063:
    case 0x3083:
    case 0x3085:
    case 0x3087:
    case 0x308e:
    case 0x309d:
    case 0x309e:
    case 0x30a1:
    case 0x30a3:
    case 0x30a5:
    case 0x30a7:
    case 0x30a9:
    case 0x30c3:
    case 0x30e3:
    case 0x30e5:
    case 0x30e7:
    case 0x30ee:
    case 0x30fc:
    case 0x30fd:
    case 0x30fe:
        return true;
    default:
        return false;
    }
}

// Kana that modern text does not use: the obsolete and the small ones for
// Ainu, and the half-width forms a glyph number lands on as readily.
bool commonKana(UChar32 c) {
    return (c >= 0x3041 && c <= 0x3093) || (c >= 0x309b && c <= 0x309e) ||
           (c >= 0x30a1 && c <= 0x30f6) || (c >= 0x30fb && c <= 0x30fe);
}

enum class Marked { None, Thai, Devanagari, Arabic };

Marked markedScript(UChar32 c) {
    if (c >= 0x0e00 && c <= 0x0e7f) {
        return Marked::Thai;
    }
    if (c >= 0x0900 && c <= 0x097f) {
        return Marked::Devanagari;
    }
    if ((c >= 0x0600 && c <= 0x06ff) || (c >= 0x0750 && c <= 0x077f)) {
        return Marked::Arabic;
    }
    return Marked::None;
}

// Takes in nonspacing, spacing and enclosing marks alike.
bool isMark(UChar32 c) {
    return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
}

bool isThaiConsonant(UChar32 c) {
    return c >= 0x0e01 && c <= 0x0e2e;
}

} // namespace

bool commonHan(UChar32 c) {
    const HanSet& s = hanSet();
    if (c >= 0 && c < 0x10000) {
        return s.bmp.test(static_cast<std::size_t>(c));
    }
    return std::binary_search(s.supplementary.begin(), s.supplementary.end(), c);
}

// The range check must come first: it keeps the index within the bitset, whose test throws beyond
// its end.
bool commonHangul(UChar32 c) {
    return isHangul(c) && hangulSet().test(static_cast<std::size_t>(c - kFirstHangul));
}

bool commonIdeographOrSyllable(UChar32 c) {
    return isHangul(c) ? commonHangul(c) : isHan(c) && commonHan(c);
}

// A script counts as present once its key is in the map, whatever number stands there.
bool looksAt(const std::map<std::string, std::uint64_t>& scriptLetters) {
    for (const char* script : {"Hani", "Hang", "Hira", "Kana", "Thai", "Deva", "Arab"}) {
        if (scriptLetters.count(script) != 0) {
            return true;
        }
    }
    return false;
}

Counts count(std::string_view page) {
    Counts out;
    const auto* p = reinterpret_cast<const std::uint8_t*>(page.data());
    const auto n = static_cast<std::int64_t>(page.size());
    UChar32 before = -1;  // the code point before this one
    UChar32 before2 = -1; // and the one before that
    for (std::int64_t i = 0; i < n;) {
        // ASCII skips the decoder but still shifts the two remembered characters, so a space
        // between equal ideographs breaks their run.
        if (p[i] < 0x80) {
            before2 = before;
            before = p[i];
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(p, i, n, c);
        // Ill-formed bytes decode to a negative value. Remembering -1 ends any run, and a mark
        // that follows has no letter to stand on.
        if (c < 0) {
            before2 = before;
            before = -1;
            continue;
        }
        if (isHan(c) || isHangul(c)) {
            ++out.checked;
            const bool common = isHangul(c) ? commonHangul(c) : commonHan(c);
            // At most one per character, even if it is both rare and repeated. Four equal common
            // ideographs add 2: the third and the fourth.
            out.uncommon += !common || (c == before && c == before2) ? 1 : 0;
        } else if (isKana(c)) {
            ++out.checked;
            // At the start of a page the character before is -1, which is no kana, so a
            // prolonged-sound mark there is uncommon.
            out.uncommon += !commonKana(c) || (followsKana(c) && !isKana(before)) ? 1 : 0;
        } else if (const Marked script = markedScript(c); script != Marked::None) {
            ++out.checked;
            if (isMark(c)) {
                const bool afterLetter =
                    before >= 0 && markedScript(before) == script && u_isalpha(before) != 0;
                // Lets marks stack: in U+0E01 U+0E35 U+0E48 the tone mark follows a vowel sign,
                // and the consonant two back is of the same script. After a space, U+0E35 U+0E48
                // counts both as uncommon.
                const bool afterMark = before >= 0 && markedScript(before) == script &&
                                       isMark(before) && before2 >= 0 &&
                                       markedScript(before2) == script;
                out.uncommon += afterLetter || afterMark ? 0 : 1;
            }
            // A leading vowel (เ แ โ ใ ไ) comes before the consonant it is
            // said after.
            if (before >= 0x0e40 && before <= 0x0e44 && !isThaiConsonant(c)) {
                ++out.uncommon;
            }
        }
        // Both shifts come after the tests, which need the neighbours as they were before this
        // character.
        before2 = before;
        before = c;
    }
    return out;
}

} // namespace corpus::plausible
