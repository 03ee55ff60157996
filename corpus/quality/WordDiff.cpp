// Longest common subsequences, fast where texts agree and bounded where
// they do not.
//
// Every entry point first drops the common head and tail: for two builds
// that mostly agree that is nearly all of a page. What is left goes, in
// turn, to:
//
// - Myers' O((N+M)·D) diff with D capped at a few hundred: exact, and all
//   that two pages differing in a few words need;
// - the bit-parallel LCS of Allison and Dix in Hyyrö's form: one row of the
//   LCS table held as bits, a row computed in |b|/64 additions of machine
//   words, so O(N·M/64) whatever the difference. Exact; for two sequences
//   of 100 000 symbols about 1.6·10^8 word operations. The match mask of a
//   row's symbol is a precomputed bit vector for the symbols that occur
//   often in b and set and cleared bit by bit for the others, so its memory
//   stays O(|b|);
// - beyond kExactLength a side, an anchored diff: the symbols that occur
//   exactly once in each side are paired, the longest chain of pairs in the
//   same order on both sides (patience sorting, O(K log K)) is kept as
//   anchors, and each stretch between two anchors is diffed again the same
//   way, exactly once it is small enough. A stretch without any unique
//   common symbol is cut into proportional pieces of a few thousand
//   symbols, each diffed exactly. What this finds is a common subsequence,
//   so its length is a lower bound of the LCS; the symbols both sides share
//   regardless of order are the upper bound, and when the two meet the
//   figure is exact. Between two texts that differ in 2 % of their words the
//   anchors are nearly every word and the bound is exact or within a few
//   words; it is loose only for texts whose order changed wholesale.

#include "corpus/quality/WordDiff.h"

#include "corpus/quality/BitLcs.h"
#include "corpus/quality/RadixSort.h"

#include <algorithm>
#include <bit>

namespace corpus::diff {

namespace {

using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;

// Stretches smaller than this (product of the sides) are solved exactly
// outright; larger ones look for anchors first.
constexpr std::size_t kDirectCells = 250'000'000;
// Without anchors, a stretch up to this is still solved exactly.
constexpr std::size_t kStrandedCells = 4'000'000'000;
// Pieces a stretch without anchors is cut into (longer side).
constexpr std::size_t kPiece = 5'000;
// Alignments: the plain table's size; up to kTableCells, the same
// alignment from bit-parallel rows; and the pieces' side.
constexpr std::size_t kSmallTableCells = 4'096;
constexpr std::size_t kTableCells = 1'000'000;
// Up to this, the bit-parallel rows are kept for the walk back: n·m/8 bytes.
constexpr std::size_t kBitTableCells = 160'000'000;
// A stretch without anchors is aligned in pieces as the agreement measures
// it: what pairs up there is little, and a piece's cost grows with its side.
constexpr std::size_t kTablePiece = kPiece;
constexpr long kMyersCap = 256;

struct Trimmed {
    Symbols a, b;
    std::size_t head = 0, tail = 0;
};

Trimmed trimmed(Symbols a, Symbols b) {
    Trimmed t;
    while (t.head < a.size() && t.head < b.size() && a[t.head] == b[t.head]) {
        ++t.head;
    }
    while (t.tail < a.size() - t.head && t.tail < b.size() - t.head &&
           a[a.size() - 1 - t.tail] == b[b.size() - 1 - t.tail]) {
        ++t.tail;
    }
    t.a = a.subspan(t.head, a.size() - t.head - t.tail);
    t.b = b.subspan(t.head, b.size() - t.head - t.tail);
    return t;
}

} // namespace

Differ::Differ(std::size_t alphabet) : symbols_(alphabet), shared_(alphabet) {}

std::size_t Differ::shared(Symbols a, Symbols b) {
    for (Symbol s : a) {
        ++shared_[s];
    }
    std::size_t n = 0;
    for (Symbol s : b) {
        if (shared_[s] > 0) {
            --shared_[s];
            ++n;
        }
    }
    for (Symbol s : a) {
        shared_[s] = 0;
    }
    return n;
}

std::size_t Differ::lcsLength(Symbols a0, Symbols b0) {
    const Trimmed t = trimmed(a0, b0);
    Symbols a = t.a;
    Symbols b = t.b;
    if (a.size() < b.size()) {
        std::swap(a, b); // the shorter side as bits
    }
    const std::size_t fixed = t.head + t.tail;
    const std::size_t m = b.size();
    if (m == 0) {
        return fixed;
    }
    // Sides that differ in a few symbols only are cheaper to Myers.
    if (std::size_t found = 0; a.size() * m > 64 * 64 && myers(a, b, kMyersCap, found)) {
        return fixed + found;
    }
    const std::vector<std::uint64_t> row = bitRows(a, b, nullptr);
    return fixed + bits::zerosBelow(row.data(), m);
}

namespace {

// Whether sides of n and m symbols, `both` of them shared, differ in more
// than `cap`: each symbol beyond the shared ones is a difference.
bool differMore(std::size_t n, std::size_t m, std::size_t both, long cap) {
    return static_cast<long>(n + m - 2 * both) > cap;
}

} // namespace

bool Differ::beyond(Symbols a, Symbols b, long cap) {
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    return static_cast<long>(n + m) > cap && differMore(n, m, shared(a, b), cap);
}

bool Differ::myers(Symbols a, Symbols b, long cap, std::size_t& length) {
    return !beyond(a, b, cap) && myersWithin(a, b, cap, length);
}

bool Differ::myersWithin(Symbols a, Symbols b, long cap, std::size_t& length) {
    const long n = static_cast<long>(a.size());
    const long m = static_cast<long>(b.size());
    cap = std::min(cap, n + m);
    std::vector<long> v(static_cast<std::size_t>(2 * cap + 3), 0);
    const long offset = cap + 1;
    const auto at = [&](long k) -> long& {
        return v[static_cast<std::size_t>(offset + k)];
    };
    for (long d = 0; d <= cap; ++d) {
        for (long k = -d; k <= d; k += 2) {
            long x = k == -d || (k != d && at(k - 1) < at(k + 1)) ? at(k + 1) : at(k - 1) + 1;
            long y = x - k;
            while (x < n && y < m &&
                   a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) {
                ++x;
                ++y;
            }
            at(k) = x;
            if (x >= n && y >= m) {
                length = static_cast<std::size_t>((n + m - d) / 2);
                return true;
            }
        }
    }
    return false;
}

bool Differ::myersAlign(Symbols a, Symbols b, long cap, Pairs& pairs, std::size_t da,
                        std::size_t db) {
    const long n = static_cast<long>(a.size());
    const long m = static_cast<long>(b.size());
    if (beyond(a, b, cap)) {
        return false;
    }
    cap = std::min(cap, n + m);
    const long offset = cap + 1;
    std::vector<long> v(static_cast<std::size_t>(2 * cap + 3), 0);
    std::vector<std::vector<long>> trace;
    const auto at = [offset](std::vector<long>& of, long k) -> long& {
        return of[static_cast<std::size_t>(offset + k)];
    };
    for (long d = 0; d <= cap; ++d) {
        trace.push_back(v);
        for (long k = -d; k <= d; k += 2) {
            long x = k == -d || (k != d && at(v, k - 1) < at(v, k + 1)) ? at(v, k + 1)
                                                                        : at(v, k - 1) + 1;
            long y = x - k;
            while (x < n && y < m &&
                   a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) {
                ++x;
                ++y;
            }
            at(v, k) = x;
            if (x < n || y < m) {
                continue;
            }
            // Back from (n, m): trace[e] holds the furthest points after e - 1.
            long cx = n;
            long cy = m;
            for (long e = d; e > 0; --e) {
                std::vector<long>& prev = trace[static_cast<std::size_t>(e)];
                const long ck = cx - cy;
                const long pk =
                    ck == -e || (ck != e && at(prev, ck - 1) < at(prev, ck + 1)) ? ck + 1 : ck - 1;
                const long px = at(prev, pk);
                const long py = px - pk;
                const long sx = pk == ck + 1 ? px : px + 1; // where the edit lands
                const long sy = sx - ck;
                while (cx > sx && cy > sy) {
                    --cx;
                    --cy;
                    pairs.emplace_back(da + static_cast<std::size_t>(cx),
                                       db + static_cast<std::size_t>(cy));
                }
                cx = px;
                cy = py;
            }
            while (cx > 0 && cy > 0) {
                --cx;
                --cy;
                pairs.emplace_back(da + static_cast<std::size_t>(cx),
                                   db + static_cast<std::size_t>(cy));
            }
            return true;
        }
    }
    return false;
}

void Differ::tableAlign(Symbols a, Symbols b, Pairs& pairs, std::size_t da, std::size_t db) {
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    // Suffix lengths, so that the walk goes forward; at most kSmallTableCells
    // cells, so the shorter side and every value fit 16 bits.
    std::vector<std::uint16_t> t((n + 1) * (m + 1), 0);
    const auto cell = [&](std::size_t i, std::size_t j) -> std::uint16_t& {
        return t[i * (m + 1) + j];
    };
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            cell(i, j) = a[i] == b[j] ? static_cast<std::uint16_t>(cell(i + 1, j + 1) + 1)
                                      : std::max(cell(i + 1, j), cell(i, j + 1));
        }
    }
    for (std::size_t i = 0, j = 0; i < n && j < m;) {
        if (a[i] == b[j]) {
            pairs.emplace_back(da + i++, db + j++);
        } else if (cell(i + 1, j) >= cell(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
}

namespace {

// The longest chain of (i, j) pairs increasing in both, by patience sorting
// on j of pairs sorted by i.
std::vector<Anchor> longestChain(const std::vector<Anchor>& unique) {
    std::vector<std::size_t> tails;
    std::vector<std::size_t> before(unique.size());
    for (std::size_t k = 0; k < unique.size(); ++k) {
        const auto pile = std::lower_bound(
            tails.begin(), tails.end(), unique[k].j,
            [&unique](std::size_t top, std::size_t j) { return unique[top].j < j; });
        before[k] = pile == tails.begin() ? SIZE_MAX : *(pile - 1);
        if (pile == tails.end()) {
            tails.push_back(k);
        } else {
            *pile = k;
        }
    }
    std::vector<Anchor> chain;
    for (std::size_t k = tails.empty() ? SIZE_MAX : tails.back(); k != SIZE_MAX; k = before[k]) {
        chain.push_back(unique[k]);
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

// Anchors of `length` symbols may overlap one another in the chain: each
// is kept only clear of the one before, and only when its symbols are
// equal indeed (windows are compared by hash).
std::vector<Anchor> clearOf(const std::vector<Anchor>& chain, Symbols a, Symbols b) {
    std::vector<Anchor> kept;
    for (const Anchor& x : chain) {
        if (!kept.empty() && (x.i < kept.back().i + kept.back().length ||
                              x.j < kept.back().j + kept.back().length)) {
            continue;
        }
        if (std::equal(a.begin() + static_cast<long>(x.i),
                       a.begin() + static_cast<long>(x.i + x.length),
                       b.begin() + static_cast<long>(x.j))) {
            kept.push_back(x);
        }
    }
    return kept;
}

std::size_t covered(const std::vector<Anchor>& chain) {
    std::size_t n = 0;
    for (const Anchor& x : chain) {
        n += x.length;
    }
    return n;
}

} // namespace

std::vector<Anchor> Differ::anchors(Symbols a, Symbols b) {
    // Single symbols that occur once on each side.
    for (Symbol s : a) {
        if (symbols_[s].a++ == 0 && symbols_[s].b == 0) {
            touched_.push_back(s);
        }
    }
    for (std::size_t j = 0; j < b.size(); ++j) {
        const Symbol s = b[j];
        if (symbols_[s].b++ == 0 && symbols_[s].a == 0) {
            touched_.push_back(s);
        }
        symbols_[s].where = static_cast<std::uint32_t>(j);
    }
    std::vector<Anchor> unique;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (symbols_[a[i]].a == 1 && symbols_[a[i]].b == 1) {
            unique.push_back({i, symbols_[a[i]].where, 1});
        }
    }
    for (Symbol s : touched_) {
        symbols_[s].a = 0;
        symbols_[s].b = 0;
        symbols_[s].where = 0;
    }
    touched_.clear();
    std::vector<Anchor> best = longestChain(unique);
    if (2 * covered(best) >= std::min(a.size(), b.size())) {
        return best;
    }
    // Running text repeats its words: runs of kRun symbols are unique where
    // single ones are not.
    constexpr std::size_t kRun = 4;
    constexpr std::size_t kSampleFrom = 100'000;
    constexpr std::uint64_t kSample = 8; // a power of two: picked by a mask, not a division
    static_assert(std::has_single_bit(kSample));
    if (a.size() < kRun || b.size() < kRun) {
        return best;
    }
    const auto windowHash = [](Symbols s, std::size_t at) {
        std::uint64_t h = 0;
        for (std::size_t k = 0; k < kRun; ++k) {
            h = (h + s[at + k] + 1) * 0x100000001b3ull;
        }
        return h;
    };
    // On long stretches only the windows whose hash is 0 modulo kSample
    // take part: the choice depends on the window's content alone, so both
    // sides pick the same ones, and the anchors stay a few words apart.
    const std::uint64_t sample = std::min(a.size(), b.size()) > kSampleFrom ? kSample : 1;
    const std::uint64_t picked = sample - 1;
    // Windows unique to each side, found by sorting their hashes: a pass
    // over memory in order, where a table of a long stretch's windows
    // would cost a cache miss a window.
    struct Window {
        std::uint64_t hash;
        std::size_t at;
    };
    const auto windowsOf = [&](Symbols s) {
        std::vector<Window> out;
        out.reserve((s.size() - kRun + 1) / sample + 16);
        for (std::size_t i = 0; i + kRun <= s.size(); ++i) {
            if (const std::uint64_t h = windowHash(s, i); ((h >> 32) & picked) == 0) {
                out.push_back({h, i});
            }
        }
        hashSort(out, [](const Window& w) { return w.hash; });
        return out;
    };
    const std::vector<Window> wa = windowsOf(a);
    const std::vector<Window> wb = windowsOf(b);
    unique.clear();
    for (std::size_t x = 0, y = 0; x < wa.size() && y < wb.size();) {
        if (wa[x].hash < wb[y].hash) {
            ++x;
        } else if (wb[y].hash < wa[x].hash) {
            ++y;
        } else {
            const std::uint64_t h = wa[x].hash;
            std::size_t xe = x + 1;
            std::size_t ye = y + 1;
            while (xe < wa.size() && wa[xe].hash == h) {
                ++xe;
            }
            while (ye < wb.size() && wb[ye].hash == h) {
                ++ye;
            }
            if (xe == x + 1 && ye == y + 1) {
                unique.push_back({wa[x].at, wb[y].at, kRun});
            }
            x = xe;
            y = ye;
        }
    }
    // Back in a's order (each i is there once).
    radixSort(
        unique, [](const Anchor& x) { return x.i; }, std::bit_width(a.size()));
    std::vector<Anchor> runs = clearOf(longestChain(unique), a, b);
    return covered(runs) > covered(best) ? runs : best;
}

CommonLength Differ::commonLength(Symbols a0, Symbols b0) {
    const Trimmed t = trimmed(a0, b0);
    const std::size_t fixed = t.head + t.tail;
    CommonLength result;
    if (t.a.empty() || t.b.empty()) {
        result.length = result.atMost = fixed;
        return result;
    }
    // The words both sides share, counted once: Myers' diff is not tried
    // where they rule it out, and a long page's bound is made of them.
    const bool few = static_cast<long>(t.a.size() + t.b.size()) <= kMyersCap;
    const std::size_t both = few ? 0 : shared(t.a, t.b);
    std::size_t found = 0;
    if ((few || !differMore(t.a.size(), t.b.size(), both, kMyersCap)) &&
        myersWithin(t.a, t.b, kMyersCap, found)) {
        result.length = result.atMost = fixed + found;
        return result;
    }
    if (t.a.size() <= kExactLength && t.b.size() <= kExactLength) {
        result.length = result.atMost = knownOrLcs(t.a, t.b);
        result.length += fixed;
        result.atMost = result.length;
        return result;
    }
    result.atMost = fixed + both;
    std::vector<Segment> stack{{0, t.a.size(), 0, t.b.size()}};
    std::size_t length = fixed;
    while (!stack.empty()) {
        const Segment s = stack.back();
        stack.pop_back();
        const Trimmed u = trimmed(t.a.subspan(s.a0, s.a1 - s.a0), t.b.subspan(s.b0, s.b1 - s.b0));
        length += u.head + u.tail;
        const std::size_t n = u.a.size();
        const std::size_t m = u.b.size();
        if (n == 0 || m == 0) {
            continue;
        }
        const std::size_t a0 = s.a0 + u.head;
        const std::size_t b0 = s.b0 + u.head;
        if (n * m <= kDirectCells && n <= kExactLength && m <= kExactLength) {
            length += knownOrLcs(u.a, u.b);
            continue;
        }
        const std::vector<Anchor> chain = anchorsKnown(u.a, u.b);
        if (!chain.empty()) {
            length += covered(chain);
            std::size_t pa = 0;
            std::size_t pb = 0;
            for (const Anchor& x : chain) {
                stack.push_back({a0 + pa, a0 + x.i, b0 + pb, b0 + x.j});
                pa = x.i + x.length;
                pb = x.j + x.length;
            }
            stack.push_back({a0 + pa, a0 + n, b0 + pb, b0 + m});
            continue;
        }
        if (n * m <= kStrandedCells && n <= kExactLength && m <= kExactLength) {
            length += knownOrLcs(u.a, u.b);
            continue;
        }
        const std::size_t pieces = (std::max(n, m) + kPiece - 1) / kPiece;
        for (std::size_t k = 0; k < pieces; ++k) {
            length +=
                knownOrLcs(u.a.subspan(n * k / pieces, n * (k + 1) / pieces - n * k / pieces),
                           u.b.subspan(m * k / pieces, m * (k + 1) / pieces - m * k / pieces));
        }
    }
    result.length = std::min(length, result.atMost);
    return result;
}

void Differ::rememberLengths() {
    remember_ = true;
}

void Differ::solved(Symbols a, Symbols b, std::size_t length) {
    if (remember_) {
        lengths_[{a.data(), a.size(), b.data(), b.size()}] = length;
    }
}

std::vector<Anchor> Differ::anchorsKept(Symbols a, Symbols b) {
    std::vector<Anchor> chain = anchors(a, b);
    if (remember_) {
        chains_[{a.data(), a.size(), b.data(), b.size()}] = chain;
    }
    return chain;
}

std::vector<Anchor> Differ::anchorsKnown(Symbols a, Symbols b) {
    if (remember_) {
        // Each stretch is asked for once: what it took is let go.
        if (auto node = chains_.extract({a.data(), a.size(), b.data(), b.size()})) {
            return std::move(node.mapped());
        }
    }
    return anchors(a, b);
}

std::size_t Differ::knownOrLcs(Symbols a, Symbols b) {
    if (remember_) {
        // Kept as align solved it: without the equal head and tail.
        const Trimmed t = trimmed(a, b);
        if (const auto it = lengths_.find({t.a.data(), t.a.size(), t.b.data(), t.b.size()});
            it != lengths_.end()) {
            return t.head + t.tail + it->second;
        }
    }
    return lcsLength(a, b);
}

Pairs Differ::align(Symbols a, Symbols b) {
    Pairs pairs;
    pairs.reserve(std::min(a.size(), b.size()));
    std::vector<Segment> stack{{0, a.size(), 0, b.size()}};
    while (!stack.empty()) {
        const Segment s = stack.back();
        stack.pop_back();
        const Trimmed u = trimmed(a.subspan(s.a0, s.a1 - s.a0), b.subspan(s.b0, s.b1 - s.b0));
        for (std::size_t k = 0; k < u.head; ++k) {
            pairs.emplace_back(s.a0 + k, s.b0 + k);
        }
        for (std::size_t k = 0; k < u.tail; ++k) {
            pairs.emplace_back(s.a1 - 1 - k, s.b1 - 1 - k);
        }
        const std::size_t n = u.a.size();
        const std::size_t m = u.b.size();
        if (n == 0 || m == 0) {
            continue;
        }
        const std::size_t a0 = s.a0 + u.head;
        const std::size_t b0 = s.b0 + u.head;
        // A small table outright; otherwise Myers first, as two pages that
        // differ in a few words cost it next to nothing.
        if (n * m <= kSmallTableCells) {
            tableAlign(u.a, u.b, pairs, a0, b0);
            continue;
        }
        if (myersAlign(u.a, u.b, kMyersCap, pairs, a0, b0)) {
            continue;
        }
        if (n * m <= kTableCells) {
            const std::size_t before = pairs.size();
            bitAlign(u.a, u.b, pairs, a0, b0, true); // as the small table would
            solved(u.a, u.b, pairs.size() - before);
            continue;
        }
        if (n * m <= kBitTableCells) {
            const std::size_t before = pairs.size();
            bitAlign(u.a, u.b, pairs, a0, b0, false);
            solved(u.a, u.b, pairs.size() - before);
            continue;
        }
        const std::vector<Anchor> chain = anchorsKept(u.a, u.b);
        if (!chain.empty()) {
            std::size_t pa = 0;
            std::size_t pb = 0;
            for (const Anchor& x : chain) {
                for (std::size_t k = 0; k < x.length; ++k) {
                    pairs.emplace_back(a0 + x.i + k, b0 + x.j + k);
                }
                stack.push_back({a0 + pa, a0 + x.i, b0 + pb, b0 + x.j});
                pa = x.i + x.length;
                pb = x.j + x.length;
            }
            stack.push_back({a0 + pa, a0 + n, b0 + pb, b0 + m});
            continue;
        }
        const std::size_t pieces = (std::max(n, m) + kTablePiece - 1) / kTablePiece;
        for (std::size_t k = 0; k < pieces; ++k) {
            stack.push_back({a0 + n * k / pieces, a0 + n * (k + 1) / pieces, b0 + m * k / pieces,
                             b0 + m * (k + 1) / pieces});
        }
    }
    // Each i is paired once: placed by i, in one pass rather than a sort.
    std::vector<std::size_t> partner(a.size(), SIZE_MAX);
    for (const auto& [i, j] : pairs) {
        partner[i] = j;
    }
    pairs.clear();
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (partner[i] != SIZE_MAX) {
            pairs.emplace_back(i, partner[i]);
        }
    }
    return pairs;
}

} // namespace corpus::diff
