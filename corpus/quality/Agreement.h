#pragma once

#include <cstddef>
#include <string_view>

namespace corpus {

struct Agreement {
    double value = 1;         // the share of words that match in order; 1: the same words
    bool approximate = false; // some page differed so much that its share is a bound
    std::size_t words = 0;    // the longer side's words, summed over pages
    std::size_t matched = 0;
};

// Page by page (pages end at form feeds), the words of page k of one text
// against page k of the other: matched words are those of a longest common
// subsequence; the share is matched / the longer page's word count, summed
// over pages. `threshold` is the agreement below which a page no longer
// needs an exact figure (see the source).
Agreement textAgreement(std::string_view base, std::string_view fresh, double threshold);

} // namespace corpus
