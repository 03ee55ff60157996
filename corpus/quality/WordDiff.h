#pragma once

// Longest common subsequences of symbol sequences (words as dense ids, or
// code points): their length, exact or bounded, and an alignment of the two
// sides. Knows nothing of texts: symbols are whole numbers below an
// alphabet's size.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corpus::diff {

using Symbol = std::uint32_t;
using Symbols = std::span<const Symbol>;

// Sequences up to this many symbols a side get an exact LCS length.
inline constexpr std::size_t kExactLength = 100'000;

struct CommonLength {
    std::size_t length = 0; // a common subsequence this long exists
    std::size_t atMost = 0; // and none is longer than this
    bool exact() const { return length == atMost; }
};

// Equal runs a[i, i + length) and b[j, j + length).
struct Anchor {
    std::size_t i, j, length;
};

// Dense ids for 64-bit hashes: equal hashes get equal ids, from 0 up.
class Interner {
public:
    // Inline: it is asked once a word, in the loops that cut and count them.
    Symbol id(std::uint64_t hash) {
        if (2 * (count_ + 1) > slots_.size()) {
            rehash(std::max<std::size_t>(1024, slots_.size() * 2));
        }
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = slotOf(hash);; slot = (slot + 1) & mask) {
            Slot& s = slots_[slot];
            if (s.id == 0) {
                s.key = hash;
                s.id = static_cast<Symbol>(++count_);
                return s.id - 1;
            }
            if (s.key == hash) {
                return s.id - 1;
            }
        }
    }
    // The ids of many hashes into `ids`, their slots fetched from memory
    // together: a big text's table outgrows the caches, and one look-up
    // after another waits for each miss in turn.
    void ids(std::span<const std::uint64_t> hashes, Symbol* ids);
    void reserve(std::size_t ids); // room for this many without growing
    std::size_t size() const { return count_; }

private:
    // A hash and its id side by side, so that a look-up costs one cache
    // line: the table of a big text's words outgrows the caches.
    struct Slot {
        std::uint64_t key;
        Symbol id; // id + 1; 0 marks a free slot
    };
    std::size_t slotOf(std::uint64_t hash) const {
        // The product's top bits, the best mixed (Fibonacci hashing).
        return static_cast<std::size_t>((hash * 0x9e3779b97f4a7c15ull) >> shift_);
    }
    void rehash(std::size_t slots);
    std::vector<Slot> slots_;
    int shift_ = 64;
    std::size_t count_ = 0;
};

// Scratch arrays indexed by symbol, reused from call to call, so that a
// page's diff costs its own length and not the alphabet's.
class Differ {
public:
    explicit Differ(std::size_t alphabet);

    // The LCS length of a and b. Exact when both have at most kExactLength
    // symbols (bit-parallel, O(|a|·|b|/64) at worst, O(|a| + |b| + D²) when
    // they differ in D symbols); beyond, a lower bound from an anchored
    // diff (see the source) with the symbols both share as the upper bound.
    CommonLength commonLength(Symbols a, Symbols b);

    // Exact LCS length: Myers' diff for sides that differ in a few hundred
    // symbols, else the bit-parallel algorithm.
    std::size_t lcsLength(Symbols a, Symbols b);

    // Myers' diff alone, given up past `cap` differences: whether it found
    // the LCS length, into `length`. O((|a| + |b|)·cap) at worst.
    bool myers(Symbols a, Symbols b, long cap, std::size_t& length);

    // The pairs (i, j), i and j increasing, of a common subsequence: a
    // longest one for sequences that differ little or are short, otherwise
    // one found through unique common symbols as anchors.
    std::vector<std::pair<std::size_t, std::size_t>> align(Symbols a, Symbols b);

    // How many symbols a and b share regardless of order (a multiset
    // intersection): the bound no common subsequence exceeds.
    std::size_t shared(Symbols a, Symbols b);

    // From now on, align keeps the LCS length of each stretch it solves
    // with a table, and the anchors of each it cuts at them, by the
    // stretch's place in memory; commonLength takes them from there rather
    // than computing them again: for the causes and the agreement of one
    // pair of texts, whose ids stay where they are for the Differ's life.
    void rememberLengths();

private:
    struct Segment {
        std::size_t a0, a1, b0, b1;
    };
    std::vector<Anchor> anchors(Symbols a, Symbols b);
    // align's anchors, kept when remembering; commonLength's, taken from
    // there when align found them. Only commonLength looks up: align also
    // runs on scratch sequences, whose places in memory come back.
    std::vector<Anchor> anchorsKept(Symbols a, Symbols b);
    std::vector<Anchor> anchorsKnown(Symbols a, Symbols b);
    void solved(Symbols a, Symbols b, std::size_t length);
    std::size_t knownOrLcs(Symbols a, Symbols b);
    // Whether a and b differ in more than `cap` symbols for certain: by
    // more than their multiset intersection allows, which costs a pass
    // where Myers' diff would spend cap² steps finding it out.
    bool beyond(Symbols a, Symbols b, long cap);
    // Myers' diff without that test first.
    bool myersWithin(Symbols a, Symbols b, long cap, std::size_t& length);
    bool myersAlign(Symbols a, Symbols b, long cap,
                    std::vector<std::pair<std::size_t, std::size_t>>& pairs, std::size_t da,
                    std::size_t db);
    // Every row of a bit-parallel LCS table, with the ones below each
    // block of a row's words, for the walk back.
    struct BitTable {
        std::size_t words = 0;  // a row's
        std::size_t blocks = 0; // a row's ones counts
        std::vector<std::uint64_t> rows;
        std::vector<std::uint32_t> ones;
        std::vector<std::uint32_t> rowOf; // where row i is kept: rows that repeat are kept once
    };
    std::vector<std::uint64_t> bitRows(Symbols a, Symbols b, BitTable* table);
    void bitAlign(Symbols a, Symbols b, std::vector<std::pair<std::size_t, std::size_t>>& pairs,
                  std::size_t da, std::size_t db, bool forward);
    void tableAlign(Symbols a, Symbols b, std::vector<std::pair<std::size_t, std::size_t>>& pairs,
                    std::size_t da, std::size_t db);

    // Per symbol, side by side, as each is read with the others: a count
    // in a, a count in b, and a place.
    struct PerSymbol {
        std::uint32_t a = 0;
        std::uint32_t b = 0;
        std::uint32_t where = 0;
    };
    std::vector<PerSymbol> symbols_;
    // shared()'s counts alone: a third of the memory, read where a page's
    // every piece asks.
    std::vector<std::uint32_t> shared_;
    std::vector<Symbol> touched_;
    BitTable table_;
    std::vector<std::pair<std::size_t, std::size_t>> walked_;
    struct Stretch {
        const Symbol* a;
        std::size_t n;
        const Symbol* b;
        std::size_t m;
        bool operator==(const Stretch&) const = default;
    };
    struct StretchHash {
        std::size_t operator()(const Stretch& s) const {
            std::uint64_t h = reinterpret_cast<std::uintptr_t>(s.a);
            for (const std::uint64_t x :
                 {std::uint64_t{s.n}, std::uint64_t{reinterpret_cast<std::uintptr_t>(s.b)},
                  std::uint64_t{s.m}}) {
                h = (h ^ x) * 0x9e3779b97f4a7c15ull;
            }
            return static_cast<std::size_t>(h ^ (h >> 29));
        }
    };
    bool remember_ = false;
    std::unordered_map<Stretch, std::size_t, StretchHash> lengths_;
    std::unordered_map<Stretch, std::vector<Anchor>, StretchHash> chains_;
};

} // namespace corpus::diff
