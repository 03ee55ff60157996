/*
 * Turns page text and positioned words into plain output lines: blank runs are dropped, shortened
 * or kept, and words are printed one to a line, with or without their coordinates. A word list is
 * filled through addText or addWords, which both hand their words to add, and is read out by
 * lines.
 */
#include "TextShaping.h"

namespace folivox::reference {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isWordBreak(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

std::string shapeLines(const std::string& text, const Shaping& shaping) {
    if (!shaping.noLeadingSpaces && !shaping.noMultipleSpaces)
        return text;
    std::string out;
    out.reserve(text.size());
    bool atLineStart = true;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (!isBlank(c)) {
            out += c;
            // Only a line feed starts a line; blanks after a form feed or carriage return are not
            // leading ones.
            atLineStart = c == '\n';
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && isBlank(text[end]))
            ++end;
        // With both rules on, "  a   b" becomes "a b". With noMultipleSpaces alone the leading run
        // becomes one space too, and a lone tab stays a tab.
        if (atLineStart && shaping.noLeadingSpaces) {
            // dropped
        } else if (end - i >= 2 && shaping.noMultipleSpaces) {
            out += ' ';
        } else {
            out.append(text, i, end - i);
        }
        atLineStart = false;
        i = end;
    }
    return out;
}

std::string positionLines(const std::vector<PositionedWord>& words) {
    std::string out;
    for (const PositionedWord& word : words) {
        out += std::to_string(word.row);
        out += '\t';
        out += std::to_string(word.pos);
        out += '\t';
        out += word.text;
        out += '\n';
    }
    return out;
}

void WordList::add(std::string word, long row, long pos) {
    // The set takes a copy, so the word is still whole when it is moved into the list.
    if (!seen_.insert(word).second)
        return;
    words_.push_back({row, pos, std::move(word)});
}

void WordList::addText(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isWordBreak(text[i]))
            ++i;
        std::size_t end = i;
        while (end < text.size() && !isWordBreak(text[end]))
            ++end;
        // Plain text carries no coordinates, so its words are stored at 0, 0.
        if (end > i)
            add(text.substr(i, end - i), 0, 0);
        i = end;
    }
}

void WordList::addWords(const std::vector<PositionedWord>& words) {
    for (const PositionedWord& word : words)
        if (!word.text.empty())
            add(word.text, word.row, word.pos);
}

std::string WordList::lines(bool withPositions) const {
    if (withPositions)
        return positionLines(words_);
    std::string out;
    for (const PositionedWord& word : words_) {
        out += word.text;
        out += '\n';
    }
    return out;
}

} // namespace folivox::reference
