#pragma once

#include "PdfFile.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace folivox::reference {

struct Shaping {
    bool noLeadingSpaces = false;
    bool noMultipleSpaces = false;
};

// Applies the blank rules to every line of `text`. Blanks are spaces and
// tabs; a run of them collapses into one space.
std::string shapeLines(const std::string& text, const Shaping& shaping);

// One "row<TAB>pos<TAB>word" line per word.
std::string positionLines(const std::vector<PositionedWord>& words);

// Collects each distinct word once, in the order it first appears.
class WordList {
public:
    void addText(const std::string& text);
    void addWords(const std::vector<PositionedWord>& words);
    // One word a line; with positions, each word where it first appeared.
    std::string lines(bool withPositions) const;

private:
    void add(std::string word, long row, long pos);
    std::vector<PositionedWord> words_;
    std::unordered_set<std::string> seen_;
};

} // namespace folivox::reference
