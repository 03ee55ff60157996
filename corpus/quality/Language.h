#pragma once

// A text's language as CLD2 reads it, from a sample: CLD2 is slower than
// all the rest of the measures, and the language of a text does not change
// by reading its hundredth kilobyte.

#include "corpus/quality/Lexicon.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corpus::language {

// CLD2's other languages of a sample count where they make up this share
// of it or more: a translated manual keeps its commands, options and
// examples in English.
inline constexpr double kAlso = 0.1;

struct Detected {
    std::string language = "un"; // of most of the sample
    double share = 0;
    bool reliable = false;
    std::vector<std::string> also; // the others, of kAlso or more each
    // Of a page: the languages CLD2 found when it read the whole page, as
    // the measures have it read where those of its sample write too few of
    // the page's letters.
    std::vector<std::string> wider;
};

// CLD2's reading of up to `limit` bytes of `s`: all of it, or pieces spread
// evenly over it (one from the middle where `limit` holds no more than one).
Detected detect(std::string_view s, std::size_t limit);

// Whether `language` (a CLD2 code) is written in kana or ideographs, as ICU
// tells its scripts: only such a language's dictionary judges their words.
bool writesIdeographs(const std::string& language);

// The share of the letters counted in `scriptLetters` that are in scripts
// which none of `languages` writes (letters of no script of their own left
// out): where CLD2 read part of a page and found Russian alone, and a third
// of the page's letters are Latin, another language lies elsewhere on it.
double unwrittenShare(const std::vector<std::string>& languages,
                      const std::map<std::string, std::uint64_t>& scriptLetters);

// `s` with each letter of `script` ("Latn": a..z, A..Z; "Cyrl": а..я,
// А..Я) moved `by` places along its alphabet; other code points as they
// are.
std::string shifted(std::string_view s, const std::string& script, int by);

// Letters shifted along their alphabet, as a font without a map to
// Unicode has a library give them ("Wkh frpplwwhh"): where shifting the
// letters of the main script of `s` (of `scriptLetters`) in its middle
// kilobyte back by some places makes text that CLD2 reliably places in a
// language whose dictionary knows `knownShare` or more of `words` (the
// page's) so shifted, that language; nullopt where none does (real text in
// a language CLD2 does not know stays unknown under every shift).
std::optional<std::string> shiftedFrom(std::string_view s,
                                       const std::map<std::string, std::uint64_t>& scriptLetters,
                                       const std::vector<std::string_view>& words, Lexicon& lexicon,
                                       double knownShare);

// Whether a page whose letters fall in scripts as `scriptLetters` counts
// them (ICU short names) is, in CLD2's reading, of `language` and no other,
// so that CLD2 need not read it: at least as many of its letters are in
// scripts that no other language of CLD2's writes (Hangul for Korean, kana
// for Japanese) as in all other scripts, those that `language` shares
// with others too (a page of Han with a few kana may be Chinese). CLD2
// weighs a language by its bytes: such letters take two or three each, the
// Latin letters of the rest mostly one. Letters of no script of their own
// (Common, Inherited) count for neither.
bool holdsPage(const std::string& language,
               const std::map<std::string, std::uint64_t>& scriptLetters);

} // namespace corpus::language
