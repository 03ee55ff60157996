// Text agreement, cheap on multi-megabyte texts.
//
// Words become 64-bit hashes first, so that every later step compares
// integers. Pages are compared with their counterparts only: a change stays
// within its page, which bounds every diff by one page's size. Within a
// page, a common head and tail are dropped (for two builds that mostly agree
// that is nearly all of it), and the middle goes to Myers' O((N+M)D) diff,
// whose cost grows with the number of differences D, not with N*M as a
// table-filling LCS would.
//
// D is capped: once D passes the point where the page's agreement must be
// below the threshold (D > N + M - 2*threshold*max(N, M)), the exact figure
// no longer changes the verdict, and the search stops with an upper bound
// for the matched words: (N + M - D)/2, or the number of words the two
// sides share regardless of order (sorted hashes, merged), whichever is
// lower. A page that differs entirely therefore costs about as much as one
// that is the same, its bound is near its true figure, and the whole
// comparison stays near linear in the texts' length for a fixed threshold.
// The cap is never below kMinCap, so small pages always get an exact figure.

#include "corpus/quality/Agreement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace corpus {

namespace {

constexpr std::size_t kMinCap = 256;

using Words = std::vector<std::uint64_t>;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v';
}

// The pages' word hashes; a text of n form feeds has n + 1 pages.
std::vector<Words> pagesOf(std::string_view text) {
    std::vector<Words> pages(1);
    std::uint64_t hash = 0;
    bool inWord = false;
    for (char c : text) {
        if (c == '\f' || isBlank(c)) {
            if (inWord) {
                pages.back().push_back(hash);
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
        pages.back().push_back(hash);
    }
    return pages;
}

struct Match {
    std::size_t matched;
    bool bounded;
};

Match matchedWords(const Words& a, const Words& b, double threshold) {
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) {
        ++head;
    }
    std::size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
        ++tail;
    }
    const long n = static_cast<long>(a.size() - head - tail);
    const long m = static_cast<long>(b.size() - head - tail);
    const std::size_t fixed = head + tail;
    if (n == 0 || m == 0) {
        return {fixed, false};
    }
    const double longer = static_cast<double>(std::max(a.size(), b.size()));
    const double decisive =
        static_cast<double>(n + m) - 2 * (threshold * longer - static_cast<double>(fixed));
    const long cap =
        std::min<long>(n + m, std::max<long>(static_cast<long>(kMinCap),
                                             static_cast<long>(std::ceil(decisive)) + 1));

    const std::uint64_t* x0 = a.data() + head;
    const std::uint64_t* y0 = b.data() + head;
    std::vector<long> v(static_cast<std::size_t>(2 * cap + 3), 0);
    const long offset = cap + 1;
    for (long d = 0; d <= cap; ++d) {
        for (long k = -d; k <= d; k += 2) {
            long x;
            if (k == -d || (k != d && v[static_cast<std::size_t>(offset + k - 1)] <
                                          v[static_cast<std::size_t>(offset + k + 1)])) {
                x = v[static_cast<std::size_t>(offset + k + 1)];
            } else {
                x = v[static_cast<std::size_t>(offset + k - 1)] + 1;
            }
            long y = x - k;
            while (x < n && y < m && x0[x] == y0[y]) {
                ++x;
                ++y;
            }
            v[static_cast<std::size_t>(offset + k)] = x;
            if (x >= n && y >= m) {
                return {fixed + static_cast<std::size_t>((n + m - d) / 2), false};
            }
        }
    }
    // Bounded: no common subsequence is longer than the words both share.
    std::vector<std::uint64_t> xs(x0, x0 + n);
    std::vector<std::uint64_t> ys(y0, y0 + m);
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    std::size_t shared = 0;
    for (std::size_t i = 0, j = 0; i < xs.size() && j < ys.size();) {
        if (xs[i] == ys[j]) {
            ++shared;
            ++i;
            ++j;
        } else if (xs[i] < ys[j]) {
            ++i;
        } else {
            ++j;
        }
    }
    return {fixed + std::min(shared, static_cast<std::size_t>((n + m - cap) / 2)), true};
}

} // namespace

Agreement textAgreement(std::string_view base, std::string_view fresh, double threshold) {
    const std::vector<Words> a = pagesOf(base);
    const std::vector<Words> b = pagesOf(fresh);
    Agreement result;
    static const Words none;
    for (std::size_t page = 0; page < std::max(a.size(), b.size()); ++page) {
        const Words& x = page < a.size() ? a[page] : none;
        const Words& y = page < b.size() ? b[page] : none;
        result.words += std::max(x.size(), y.size());
        const Match match = matchedWords(x, y, threshold);
        result.matched += match.matched;
        result.approximate = result.approximate || match.bounded;
    }
    result.value = result.words == 0
                       ? 1.0
                       : static_cast<double>(result.matched) / static_cast<double>(result.words);
    return result;
}

} // namespace corpus
