#pragma once

// Whether the letters of scripts that no installed dictionary reads well
// (Han, kana, Hangul, Thai, Devanagari, Arabic) look like text at all. A
// font without a map to Unicode has a library give its glyph numbers as
// characters: over the tens of thousands of ideographs and Hangul
// syllables those land mostly on ones that real text hardly ever holds
// ("嘆囈貭鍔" for 中國文件), or repeat one glyph ("針針針針"), or set
// a vowel sign where no consonant stands.

#include <unicode/umachine.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace corpus::plausible {

// The ideographs that Unihan's frequency and grade lists name (about 6 000;
// they make up 99.9 % of the ideographs of modern Chinese and Japanese).
bool commonHan(UChar32 c);
// The 2 350 Hangul syllables of KS X 1001, as ICU's EUC-KR converter has
// them: Korean text seldom needs another.
bool commonHangul(UChar32 c);
// Whether `c` is an ideograph or a Hangul syllable, and of the two sets
// above; for a legacy encoding decoded back (Legacy.h) as much as here.
bool commonIdeographOrSyllable(UChar32 c);

// Whether a page whose letters fall in scripts as `scriptLetters` counts
// them holds any that `count` looks at.
bool looksAt(const std::map<std::string, std::uint64_t>& scriptLetters);

struct Counts {
    std::uint64_t checked = 0;  // letters and marks of those scripts
    std::uint64_t uncommon = 0; // of them, outside their common set or where none stands
};

// An ideograph or syllable outside its common set, or the third of one in
// a row; a kana that real text never has where it stands (a small one or a
// prolonged-sound mark after no kana), a combining mark of Thai, Devanagari
// or Arabic after no letter of its script, and a Thai leading vowel before
// no consonant.
Counts count(std::string_view page);

} // namespace corpus::plausible
