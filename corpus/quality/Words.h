#pragma once

// The words of two texts as the agreement and the causes both read them:
// runs of characters between blanks, page by page (pages end at form
// feeds), each with the blanks after it and a dense id shared by both
// texts (equal words, equal ids). Cut once per pair of texts, so that
// neither pays for it again.

#include "corpus/quality/WordDiff.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace corpus {

// Sixteen bytes: a 20 MB page is three million of them, and writing them
// the first time costs more than cutting the text.
struct Token {
    const char* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t blanks = 0; // after it, up to the next word or the page's end
    std::string_view text() const { return {data, size}; }
    // The blanks themselves.
    std::string_view after() const { return {data + size, blanks}; }
};

struct TextWords {
    std::vector<std::vector<Token>> pages;      // a text of n form feeds has n + 1
    std::vector<std::vector<diff::Symbol>> ids; // the same shape
};

struct WordPair {
    TextWords base;
    TextWords fresh;
    std::size_t alphabet = 0; // ids are below it
};

// The texts must outlive the result: tokens are views of them.
WordPair wordsOf(std::string_view base, std::string_view fresh);

// Where the run of bytes from `i` that holds no blank ends: no space,
// tab, line feed, vertical tab, form feed or carriage return.
std::size_t wordEnd(std::string_view text, std::size_t i);
// The same, and whether the bytes up to there are all ASCII.
std::size_t wordEnd(std::string_view text, std::size_t i, bool& ascii);

// A word's hash, from which its id comes (64 bits: two words that differ
// share one with a chance of one in 2^64).
std::uint64_t wordHash(std::string_view word);
// The same hash, read eight bytes at a time up to `textEnd` (the end of
// the text that holds the word): its last bytes in one load and a mask.
std::uint64_t wordHash(std::string_view word, const char* textEnd);

} // namespace corpus
