#pragma once

// A text's language as CLD2 reads it, from a sample: CLD2 is slower than
// all the rest of the measures, and the language of a text does not change
// by reading its hundredth kilobyte.

#include <cstddef>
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
};

// CLD2's reading of up to `limit` bytes of `s`: all of it, or pieces spread
// evenly over it (one from the middle where `limit` holds no more than one).
Detected detect(std::string_view s, std::size_t limit);

// Whether `language` (a CLD2 code) is written in kana or ideographs, as ICU
// tells its scripts: only such a language's dictionary judges their words.
bool writesIdeographs(const std::string& language);

} // namespace corpus::language
