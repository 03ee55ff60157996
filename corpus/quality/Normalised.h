#pragma once

// Texts as the score reads them, so that a figure of 1 means the same
// words in the same order whatever the encoding details, as published
// extraction benchmarks score.

#include "corpus/quality/WordDiff.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corpus {

// Lines that the extraction request itself puts first on each page
// ("page 3"): `prefix`, a space and the page's number, counted from
// `firstPage`. No such lines when `prefix` is empty.
struct PagePrefix {
    std::string prefix;
    int firstPage = 1;
};

// A leading byte-order mark dropped; bytes that are no UTF-8 as U+FFFD;
// CR LF and lone CR as LF; each page's prefix line dropped; NFKC (so
// ligatures, full-width forms and compatibility spaces become their plain
// letters); and every other Unicode blank as a space. Line feeds and form
// feeds stay, so that pages can still be told apart. Linear in the text.
std::string normalisedForScore(std::string_view text, const PagePrefix& prefix = {});

// Pages end at form feeds; a form feed with nothing but blanks after it
// ends the last page rather than beginning an empty one (pdftotext ends
// every page with one, this library only those before another).
std::vector<std::string_view> scorePages(std::string_view text);

// Every run of blanks, form feeds included, as one space, none at the
// edges: the text as the character similarity reads it.
std::string blanksCollapsed(std::string_view text);

// The words of a text as dense ids of `interner`, with where each of
// `scorePages` begins among them. With `punctuation` false, a word is a
// run of anything but ASCII blanks; with it true, punctuation (Unicode's
// P categories) separates words too and is no word itself, so that
// "Hello, world." holds the words of "Hello world".
struct ScoreWords {
    std::vector<diff::Symbol> ids;
    std::vector<std::size_t> pageStarts; // one per page, the first 0
    std::span<const diff::Symbol> page(std::size_t k) const;
};
ScoreWords scoreWords(std::string_view text, bool punctuation, diff::Interner& interner);

} // namespace corpus
