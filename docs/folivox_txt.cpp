// folivox_txt - one source, docs/folivox.md, for folivox.txt and for the
// library kit's sections on the library's functions (docs/library.md), so that the two never tell
// different things.
//
// Usage:
//   folivox_txt text SOURCE OUTPUT          writes SOURCE as plain text to OUTPUT
//   folivox_txt readme SOURCE PAGE check    exit code 1 unless each "## " section of
//                                           SOURCE stands, word for word, in PAGE
//   folivox_txt readme SOURCE PAGE update   rewrites those sections of PAGE
//
// In the page a section stands between the lines
//   <!-- from docs/folivox.md: TITLE -->
//   <!-- end of docs/folivox.md: TITLE -->
// SOURCE is Markdown of a few kinds only: "# " and "## " headings,
// paragraphs, tables and ``` blocks; `code`, **bold** and [links](...) inline.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

constexpr std::size_t width = 78;
const std::string beginMark = "<!-- from docs/folivox.md: ";
const std::string endMark = "<!-- end of docs/folivox.md: ";

bool readLines(const std::string& path, Lines& lines) {
    std::ifstream in(path);
    if (!in)
        return false;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return true;
}

bool writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Characters, not bytes: the text is UTF-8.
std::size_t columns(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Inline Markdown as it reads in plain text: `code` and **bold** lose their
// marks, a [link](target) keeps its words.
std::string plain(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '`')
            continue;
        if (text.compare(i, 2, "**") == 0) {
            ++i;
            continue;
        }
        if (text[i] == '[') {
            const auto close = text.find("](", i);
            const auto end = close == std::string::npos ? close : text.find(')', close);
            if (end != std::string::npos) {
                out += text.substr(i + 1, close - i - 1);
                i = end;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Words filled into lines of `room` columns; the first line starts `first`
// columns in, the others `indent` columns in (blanks written here).
std::string fill(const std::string& text, std::size_t indent, std::size_t first = 0) {
    std::istringstream words(text);
    std::string out;
    std::size_t at = first;
    bool lineEmpty = true;
    for (std::string word; words >> word;) {
        if (!lineEmpty && at + 1 + columns(word) > width) {
            out += '\n';
            out.append(indent, ' ');
            at = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += ' ';
            ++at;
        }
        out += word;
        at += columns(word);
        lineEmpty = false;
    }
    return out + "\n";
}

std::string padded(const std::string& text, std::size_t to) {
    return text + std::string(to > columns(text) ? to - columns(text) : 0, ' ');
}

Lines cells(const std::string& row) {
    Lines out;
    std::string inner = trim(row);
    inner = inner.substr(1, inner.size() - 2); // the outer bars
    std::istringstream parts(inner);
    for (std::string cell; std::getline(parts, cell, '|');)
        out.push_back(plain(trim(cell)));
    return out;
}

// A table whose leading columns are narrow is laid out in columns, the last
// one filled; any other gives each row its first cell on a line and the
// others below it, each after its column's name.
std::string table(const Lines& rows) {
    std::vector<Lines> grid;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (i != 1) // the |---| line
            grid.push_back(cells(rows[i]));
    const std::size_t n = grid.front().size();
    std::vector<std::size_t> widths(n, 0);
    for (const Lines& row : grid)
        for (std::size_t c = 0; c + 1 < n && c < row.size(); ++c)
            widths[c] = std::max(widths[c], columns(row[c]));
    std::size_t leading = 2;
    for (std::size_t c = 0; c + 1 < n; ++c)
        leading += widths[c] + 2;

    std::string out;
    if (leading <= 40) {
        for (std::size_t r = 0; r < grid.size(); ++r) {
            std::string line = "  ";
            for (std::size_t c = 0; c + 1 < n; ++c)
                line += padded(grid[r][c], widths[c] + 2);
            out += line + fill(grid[r][n - 1], leading, leading);
            if (r == 0)
                out.append(2, ' ').append(leading - 2 + columns(grid[0][n - 1]), '-') += '\n';
        }
        return out;
    }
    const Lines& names = grid.front();
    for (std::size_t r = 1; r < grid.size(); ++r) {
        out.append(2, ' ') += fill(names[0] + " " + grid[r][0], 4, 2);
        for (std::size_t c = 1; c < n && c < grid[r].size(); ++c)
            out.append(6, ' ') += fill(names[c] + ": " + grid[r][c], 8, 6);
    }
    return out;
}

std::string render(const Lines& source) {
    std::string out;
    Lines paragraph;
    const auto flushParagraph = [&] {
        if (paragraph.empty())
            return;
        std::string joined;
        for (const std::string& line : paragraph) {
            if (!joined.empty())
                joined += ' ';
            joined += trim(line);
        }
        out += fill(plain(joined), 0) + "\n";
        paragraph.clear();
    };
    for (std::size_t i = 0; i < source.size(); ++i) {
        const std::string& line = source[i];
        if (startsWith(line, "# ") || startsWith(line, "## ")) {
            flushParagraph();
            const std::string title = plain(line.substr(line.find(' ') + 1));
            const char rule = line[1] == '#' ? '-' : '=';
            out += title;
            out += '\n';
            out.append(columns(title), rule) += "\n\n";
        } else if (startsWith(line, "```")) {
            flushParagraph();
            while (++i < source.size() && !startsWith(source[i], "```"))
                out += "    " + source[i] + "\n";
            out += "\n";
        } else if (startsWith(trim(line), "|")) {
            flushParagraph();
            Lines rows;
            for (; i < source.size() && startsWith(trim(source[i]), "|"); ++i)
                rows.push_back(source[i]);
            --i;
            out += table(rows) + "\n";
        } else if (trim(line).empty()) {
            flushParagraph();
        } else {
            paragraph.push_back(line);
        }
    }
    flushParagraph();
    while (out.size() > 1 && out.ends_with("\n\n"))
        out.pop_back();
    return out;
}

struct Section {
    std::string title;
    Lines body; // without blank lines at either end
};

std::vector<Section> sections(const Lines& source) {
    std::vector<Section> out;
    for (const std::string& line : source) {
        if (startsWith(line, "## "))
            out.push_back({line.substr(3), {}});
        else if (!out.empty())
            out.back().body.push_back(line);
    }
    for (Section& section : out) {
        while (!section.body.empty() && trim(section.body.back()).empty())
            section.body.pop_back();
        while (!section.body.empty() && trim(section.body.front()).empty())
            section.body.erase(section.body.begin());
    }
    return out;
}

// The page with every section of the source put between its marks;
// `problems` lists each section that stood otherwise, or not at all.
Lines withSections(const Lines& readme, const std::vector<Section>& wanted, Lines& problems) {
    Lines out;
    std::vector<int> seen(wanted.size(), 0);
    for (std::size_t i = 0; i < readme.size(); ++i) {
        out.push_back(readme[i]);
        if (!startsWith(readme[i], beginMark))
            continue;
        const std::string title =
            readme[i].substr(beginMark.size(), readme[i].size() - beginMark.size() - 4);
        const auto found = std::find_if(wanted.begin(), wanted.end(),
                                        [&](const Section& s) { return s.title == title; });
        if (found == wanted.end()) {
            problems.push_back("the page marks a section '" + title +
                               "' that docs/folivox.md lacks");
            continue;
        }
        ++seen[static_cast<std::size_t>(found - wanted.begin())];
        const std::string end = endMark + title + " -->";
        std::size_t j = i + 1;
        while (j < readme.size() && readme[j] != end)
            ++j;
        if (j == readme.size()) {
            problems.push_back("no end mark for '" + title + "' in the page");
            continue;
        }
        Lines now(readme.begin() + static_cast<long>(i) + 1, readme.begin() + static_cast<long>(j));
        Lines want{""};
        want.insert(want.end(), found->body.begin(), found->body.end());
        want.push_back("");
        if (now != want)
            problems.push_back("the page's '" + title + "' is not as in docs/folivox.md");
        out.insert(out.end(), want.begin(), want.end());
        out.push_back(end);
        i = j;
    }
    for (std::size_t s = 0; s < wanted.size(); ++s)
        if (seen[s] != 1)
            problems.push_back("the page holds '" + wanted[s].title + "' " +
                               std::to_string(seen[s]) + " times, not once");
    return out;
}

int usage() {
    std::cerr << "usage: folivox_txt text SOURCE OUTPUT | folivox_txt readme SOURCE PAGE "
                 "check|update\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    Lines source;
    if (args.size() < 3 || !readLines(args[1], source))
        return usage();
    if (args[0] == "text" && args.size() == 3) {
        if (!writeText(args[2], render(source))) {
            std::cerr << "folivox_txt: cannot write " << args[2] << "\n";
            return 1;
        }
        return 0;
    }
    Lines readme;
    if (args[0] != "readme" || args.size() != 4 || !readLines(args[2], readme))
        return usage();
    Lines problems;
    const Lines updated = withSections(readme, sections(source), problems);
    if (args[3] == "update") {
        std::string text;
        for (const std::string& line : updated)
            text += line + "\n";
        return writeText(args[2], text) ? 0 : 1;
    }
    if (args[3] != "check")
        return usage();
    for (const std::string& problem : problems)
        std::cerr << "folivox_txt: " << problem << "\n";
    if (!problems.empty())
        std::cerr << "folivox_txt: docs/folivox.md is the source; cmake --build BUILD_DIR --target "
                     "readme puts it into docs/library.md\n";
    return problems.empty() ? 0 : 1;
}
