#pragma once

// What ICU says of the code points that UTF-8 writes in two bytes (U+0080
// to U+07FF: Latin letters with accents, Greek, Cyrillic, Armenian, Hebrew,
// Arabic), read from ICU once into a table. The measures ask it of every
// such code point of a text; a call into ICU for each was most of their
// time on text in those scripts.

#include <unicode/utypes.h>

#include <cstddef>
#include <cstdint>

namespace corpus::twobyte {

enum Flag : std::uint8_t {
    kAlpha = 1,
    kDigit = 2, // of a code point that is no letter
    kControl = 4,
    kPrivateUse = 8,
    // A letter that ICU's word rules join as they join ASCII letters (word
    // break class ALetter) and that NFC leaves as it is beside ASCII and
    // other such letters (quick check yes, combining class 0): a word of
    // them and ASCII needs neither ICU's break iterator nor its normaliser.
    kWordLetter = 32,
    // Word break class "Other" and no letter or digit: ICU breaks on either
    // side of it, as on ASCII punctuation.
    kSeparator = 64,
};

struct Entry {
    std::uint8_t flags = 0;
    std::int16_t script = 0; // UScriptCode, of a letter
};

// What ICU says of any code point, as the table holds it, but for the word
// flags: for those the table does not hold.
Entry characterOf(UChar32 c);

constexpr UChar32 kFirst = 0x80;
constexpr UChar32 kEnd = 0x800;

// The table, indexed by code point - kFirst: loops fetch it once, as its
// first use is guarded.
const Entry* table();

inline const Entry& of(const Entry* table, UChar32 c) {
    return table[static_cast<std::size_t>(c - kFirst)];
}

// The code point of two bytes at p[i] (0 where p[i], p[i + 1] are not one
// of them, or i + 1 is not before n).
inline UChar32 decode(const std::uint8_t* p, std::size_t i, std::size_t n) {
    if (p[i] >= 0xc2 && p[i] <= 0xdf && i + 1 < n && (p[i + 1] & 0xc0) == 0x80) {
        return static_cast<UChar32>(((p[i] & 0x1f) << 6) | (p[i + 1] & 0x3f));
    }
    return 0;
}

// Hangul syllables (U+AC00 to U+D7A3), three UTF-8 bytes each: all of
// them letters of the Hangul script, that NFC keeps as they are unless a
// conjoining jamo follows, and that ICU's word rules hold together with
// each other only (no dictionary cuts them).
constexpr UChar32 kFirstHangul = 0xac00;
constexpr UChar32 kLastHangul = 0xd7a3;

// The Hangul syllable at p[i] (0 where there is none, whole, before n).
inline UChar32 decodeHangul(const std::uint8_t* p, std::size_t i, std::size_t n) {
    if (p[i] < 0xea || p[i] > 0xed || i + 2 >= n || (p[i + 1] & 0xc0) != 0x80 ||
        (p[i + 2] & 0xc0) != 0x80) {
        return 0;
    }
    const auto c =
        static_cast<UChar32>(((p[i] & 0x0f) << 12) | ((p[i + 1] & 0x3f) << 6) | (p[i + 2] & 0x3f));
    return c >= kFirstHangul && c <= kLastHangul ? c : 0;
}

} // namespace corpus::twobyte
