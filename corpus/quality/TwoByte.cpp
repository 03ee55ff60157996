/*
 * Sorts code points by ICU's properties: characterOf sets the general flags and a letter's script,
 * and read adds the word flags for the range that table keeps.
 */
#include "corpus/quality/TwoByte.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>

#include <array>

namespace corpus::twobyte {

namespace {

constexpr std::size_t kSize = static_cast<std::size_t>(kEnd - kFirst);

std::array<Entry, kSize> read() {
    std::array<Entry, kSize> t{};
    for (UChar32 c = kFirst; c < kEnd; ++c) {
        Entry& e = t[static_cast<std::size_t>(c - kFirst)];
        // Assigns the whole entry, so it must come before the word flags are added.
        e = characterOf(c);
        const auto wordBreak = u_getIntPropertyValue(c, UCHAR_WORD_BREAK);
        // NFC changes no string of code points that are each "yes" to its
        // quick check and of combining class 0.
        const bool stable = u_getCombiningClass(c) == 0 &&
                            u_getIntPropertyValue(c, UCHAR_NFC_QUICK_CHECK) == UNORM_YES;
        // U+00E9 passes all three tests; a Hebrew letter has its own break class and gets neither
        // word flag.
        if (wordBreak == U_WB_ALETTER && (e.flags & kAlpha) != 0 && stable) {
            e.flags |= kWordLetter;
        } else if (wordBreak == U_WB_OTHER && !u_isalnum(c)) {
            e.flags |= kSeparator;
        }
    }
    return t;
}

} // namespace

Entry characterOf(UChar32 c) {
    Entry e;
    const std::int8_t type = u_charType(c);
    if (u_isalpha(c)) {
        e.flags |= kAlpha;
        UErrorCode error = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(c, &error);
        // Non-letters keep script 0, which is also ICU's Common, so check kAlpha before trusting
        // it.
        e.script = static_cast<std::int16_t>(U_SUCCESS(error) ? script : USCRIPT_INVALID_CODE);
    } else if (u_isdigit(c)) {
        e.flags |= kDigit;
    }
    e.flags |= type == U_CONTROL_CHAR ? kControl : 0;
    e.flags |= type == U_PRIVATE_USE_CHAR ? kPrivateUse : 0;
    return e;
}

const Entry* table() {
    // Built on the first call, with concurrent callers waiting; the pointer stays valid until
    // static destruction.
    static const std::array<Entry, kSize> t = read();
    return t.data();
}

} // namespace corpus::twobyte
