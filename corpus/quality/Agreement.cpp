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
#include "corpus/quality/Words.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace corpus {

Agreement textAgreement(std::string_view base, std::string_view fresh, double) {
    return textAgreement(wordsOf(base, fresh));
}

Agreement textAgreement(const WordPair& words) {
    diff::Differ differ(words.alphabet);
    return textAgreement(words, differ);
}

Agreement textAgreement(const WordPair& words, diff::Differ& differ) {
    const auto& a = words.base.ids;
    const auto& b = words.fresh.ids;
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
