#pragma once

#include <cstddef>
#include <string_view>

namespace corpus {

struct Agreement {
    double value = 1; // the share of words that match in order; 1: the same words
    // Some page had more than diff::kExactLength words on a side and its
    // figure is a lower bound (matched words found by an anchored diff);
    // `atMost` then holds the upper bound. Never set for smaller pages.
    bool approximate = false;
    std::size_t words = 0; // the longer side's words, summed over pages
    std::size_t matched = 0;
    std::size_t matchedAtMost = 0; // equal to `matched` when the figure is exact
    double atMost() const {
        return words == 0 ? 1.0 : static_cast<double>(matchedAtMost) / static_cast<double>(words);
    }
};

// Page by page (pages end at form feeds), the words (runs of characters
// other than blanks) of page k of one text against page k of the other:
// matched words are those of a longest common subsequence; the share is
// matched / the longer page's word count, summed over pages. Exact for
// pages of up to diff::kExactLength words a side; see WordDiff.cpp for
// longer ones. The threshold is no longer needed for the figure and is kept
// for the callers that pass one.
Agreement textAgreement(std::string_view base, std::string_view fresh, double threshold = 0);
// The same, of two texts already cut into words; with a Differ of their
// alphabet, which may know some pages' lengths already (rememberLengths).
struct WordPair;
namespace diff {
class Differ;
}
Agreement textAgreement(const WordPair& words);
Agreement textAgreement(const WordPair& words, diff::Differ& differ);

} // namespace corpus
