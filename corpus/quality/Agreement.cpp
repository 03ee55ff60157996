// Text agreement, cheap on multi-megabyte texts.
//
// Words become 64-bit hashes and then dense ids, so that every later step
// compares integers and indexes arrays. Pages are compared with their
// counterparts only: a change stays within its page, which bounds every
// diff by one page's size. The longest common subsequence of a page pair
// comes from diff::Differ (see WordDiff.cpp): exact for pages up to
// diff::kExactLength words a side, a lower bound with an upper bound beside
// it beyond.

#include "corpus/quality/Agreement.h"
#include "corpus/quality/WordDiff.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace corpus {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v';
}

// The pages' words as ids; a text of n form feeds has n + 1 pages.
std::vector<std::vector<diff::Symbol>> pagesOf(std::string_view text, diff::Interner& words) {
    std::vector<std::vector<diff::Symbol>> pages(1);
    if (text.find('\f') == std::string_view::npos) {
        pages.back().reserve(text.size() / 6);
    }
    std::uint64_t hash = 0;
    bool inWord = false;
    for (char c : text) {
        if (c == '\f' || isBlank(c)) {
            if (inWord) {
                pages.back().push_back(words.id(hash));
                inWord = false;
            }
            if (c == '\f') {
                pages.emplace_back();
            }
            continue;
        }
        if (!inWord) {
            hash = 14695981039346656037ull;
            inWord = true;
        }
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    if (inWord) {
        pages.back().push_back(words.id(hash));
    }
    return pages;
}

} // namespace

Agreement textAgreement(std::string_view base, std::string_view fresh, double) {
    diff::Interner words;
    const auto a = pagesOf(base, words);
    const auto b = pagesOf(fresh, words);
    diff::Differ differ(words.size());
    Agreement result;
    static const std::vector<diff::Symbol> none;
    for (std::size_t page = 0; page < std::max(a.size(), b.size()); ++page) {
        const auto& x = page < a.size() ? a[page] : none;
        const auto& y = page < b.size() ? b[page] : none;
        result.words += std::max(x.size(), y.size());
        const diff::CommonLength common = differ.commonLength(x, y);
        result.matched += common.length;
        result.matchedAtMost += common.atMost;
        result.approximate = result.approximate || !common.exact();
    }
    result.value = result.words == 0
                       ? 1.0
                       : static_cast<double>(result.matched) / static_cast<double>(result.words);
    return result;
}

} // namespace corpus
