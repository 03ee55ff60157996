#pragma once

// A document's text as the report's page shows it: page by page, each page
// cut at a size a browser still lays out, with what was cut said.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corpus {

inline constexpr std::size_t kPageShown = 1024 * 1024;      // of each page, its first bytes
inline constexpr std::size_t kTextShown = 16 * 1024 * 1024; // of a whole text

struct PageText {
    std::string text;        // at most kPageShown bytes, cut at a character's start
    std::uint64_t bytes = 0; // the page's whole size
};

struct ShownText {
    std::vector<PageText> pages;
    std::size_t pagesLeftOut = 0; // past kTextShown, pages only counted
    bool cut = false;             // some page was cut, or pages left out
};

// The file read once from start to end, pages ending at form feeds; nullopt
// when it cannot be read.
std::optional<ShownText> readShownText(const std::string& file);
// The same of a text held in memory (the status line of a clipboard run).
ShownText shownText(const std::string& text);

// Whether two pages hold the same words (white space aside).
bool sameWords(const std::string& a, const std::string& b);

} // namespace corpus
