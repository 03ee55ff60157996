#pragma once

// How close a text comes to a reference text. Text in, figures out.

#include "corpus/quality/Agreement.h"
#include "corpus/quality/Normalised.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace corpus {

// Code points a side beyond which no character similarity is computed at
// all (its table of code points alone would take gigabytes).
inline constexpr std::size_t kMaxSimilarityCharacters = 64u << 20;

struct CharacterSimilarity {
    double value = 1; // 2·LCS/(|a|+|b|) over code points; 1 for two empty texts
    // The LCS is exact; otherwise `value` is a lower bound (see Similarity.cpp).
    bool exact = true;
    std::size_t common = 0; // the LCS's length, or its lower bound
    std::size_t lengthA = 0;
    std::size_t lengthB = 0;
};

// Over code points; a byte that is no UTF-8 counts as one U+FFFD. nullopt
// when a side has more than kMaxSimilarityCharacters code points.
std::optional<CharacterSimilarity> characterSimilarity(std::string_view a, std::string_view b);

struct WordScores {
    double precision = 1; // common / the text's words
    double recall = 1;    // common / the reference's words
    double f1 = 1;
    std::size_t referenceWords = 0;
    std::size_t textWords = 0;
    std::size_t common = 0; // as bags of words: each word counted as often as both have it
};

// How the two texts are read. By default both are normalised
// (normalisedForScore), the character similarity reads them with blanks
// collapsed, and punctuation separates words. `raw` takes the texts as they
// are: every code point counts, and a word is anything between ASCII blanks.
struct ScoreRules {
    bool raw = false;
    PagePrefix prefix; // the request's, when the texts come from a run
};

WordScores wordScores(std::string_view reference, std::string_view text,
                      const ScoreRules& rules = {});

struct PageScore {
    int page = 0; // from 1
    std::optional<CharacterSimilarity> characters;
    WordScores words;
    Agreement agreement;
};

struct TextScore {
    std::optional<CharacterSimilarity> characters;
    WordScores words;
    // Order-aware, over the whole text: a page break that one side lacks
    // cuts nothing.
    Agreement agreement;
    std::vector<PageScore> pages; // when the reference has pages (see scorePages)
};

TextScore scoreText(std::string_view reference, std::string_view text,
                    const ScoreRules& rules = {});

} // namespace corpus
