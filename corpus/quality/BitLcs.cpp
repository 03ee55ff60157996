// The bit-parallel LCS rows of Allison and Dix in Hyyrö's form, and the
// walk back through a kept table of them: word arithmetic and popcounts,
// tuned on their own, apart from WordDiff.cpp's choice of which method a
// stretch gets.

#include "corpus/quality/BitLcs.h"

#include "corpus/quality/WordDiff.h"

#include <algorithm>
#include <bit>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace corpus::diff {

namespace {

using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;
__extension__ using Wide = unsigned __int128;

// Ones counted per block of this many words of a row, so that the walk
// back through a kept table reads a cell's value in a few popcounts and
// not in a scan of the row.
constexpr std::size_t kBlockWords = 8;

// x + y + carry, the carry out left in `carry`: the processor's add with
// carry where it has one, which the compiler chains from word to word.
inline __attribute__((always_inline)) std::uint64_t addWithCarry(std::uint64_t x, std::uint64_t y,
                                                                 unsigned char& carry) {
#if defined(__x86_64__)
    unsigned long long sum = 0;
    carry = _addcarry_u64(carry, x, y, &sum);
    return sum;
#else
    const Wide sum = static_cast<Wide>(x) + y + carry;
    carry = static_cast<unsigned char>(sum >> 64);
    return static_cast<std::uint64_t>(sum);
#endif
}

// One row of the table from the one before: an addition across the row,
// carried word to word.
void nextRow(const std::uint64_t* before, const std::uint64_t* match, std::uint64_t* row,
             std::size_t words) {
    unsigned char carry = 0;
    for (std::size_t w = 0; w < words; ++w) {
        const std::uint64_t x = before[w];
        const std::uint64_t m = match[w];
        row[w] = addWithCarry(x, x & m, carry) | (x & ~m);
    }
}

// The same, with the ones below each block's start. The processor's own
// popcount where it has one (every x86-64 of the last fifteen years),
// chosen when the program loads; the baseline x86-64 has none, and the
// library call in its place costs more than the rest.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("popcnt", "default")))
#endif
void nextRow(const std::uint64_t* before, const std::uint64_t* match, std::uint64_t* row,
             std::size_t words, std::uint32_t* ones) {
    unsigned char carry = 0;
    std::uint32_t counted = 0;
    for (std::size_t from = 0; from < words; from += kBlockWords) {
        ones[from / kBlockWords] = counted;
        const std::size_t to = std::min(words, from + kBlockWords);
        for (std::size_t w = from; w < to; ++w) {
            const std::uint64_t x = before[w];
            const std::uint64_t m = match[w];
            row[w] = addWithCarry(x, x & m, carry) | (x & ~m);
            counted += static_cast<std::uint32_t>(std::popcount(row[w]));
        }
    }
    if (words % kBlockWords == 0) {
        ones[words / kBlockWords] = counted;
    }
}

// The 1 bits of a row from word `from` up to bit `j`. Inlined, so that it
// takes its caller's popcount.
inline __attribute__((always_inline)) std::size_t onesBelow(const std::uint64_t* row,
                                                            std::size_t from, std::size_t j) {
    std::size_t ones = 0;
    for (std::size_t w = from; w < j / 64; ++w) {
        ones += static_cast<std::size_t>(std::popcount(row[w]));
    }
    if (j % 64 != 0) {
        ones += static_cast<std::size_t>(
            std::popcount(row[j / 64] & ((std::uint64_t{1} << (j % 64)) - 1)));
    }
    return ones;
}

} // namespace

// The 0 bits below bit `j` of a row: the table's value at column j.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("popcnt", "default")))
#endif
std::size_t
bits::zerosBelow(const std::uint64_t* row, std::size_t j) {
    return j - onesBelow(row, 0, j);
}

namespace {

// The same from the row's block counts: at most kBlockWords popcounts.
inline __attribute__((always_inline)) std::size_t
zerosBelow(const std::uint64_t* row, const std::uint32_t* ones, std::size_t j) {
    const std::size_t block = j / 64 / kBlockWords;
    return j - ones[block] - onesBelow(row, block * kBlockWords, j);
}

// A longest common subsequence, walked back through a kept table of rows
// `a` against columns `b`, as (row, column) pairs, last first. Where both
// steps keep the value it steps back a row, or with `columnsFirst` a
// column: which of the longest ones comes out.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("popcnt", "default")))
#endif
void walkBack(const std::uint64_t* rows, const std::uint32_t* ones, const std::uint32_t* rowOf,
              std::size_t words, std::size_t blocks, Symbols a, Symbols b, bool columnsFirst,
              Pairs& out) {
    const auto valueAt = [&](std::size_t i, std::size_t j) {
        return zerosBelow(rows + rowOf[i] * words, ones + rowOf[i] * blocks, j);
    };
    std::size_t i = a.size();
    std::size_t j = b.size();
    std::size_t value = valueAt(i, j);
    while (i > 0 && j > 0 && value > 0) {
        if (a[i - 1] == b[j - 1]) {
            // Equal symbols: the value at (i - 1, j - 1) is one less.
            out.emplace_back(--i, --j);
            --value;
        } else if (columnsFirst) {
            if (valueAt(i, j - 1) == value) {
                --j;
            } else {
                --i;
            }
        } else if (valueAt(i - 1, j) == value) {
            --i;
        } else {
            --j; // the table's value at (i, j - 1) is the same
        }
    }
}

} // namespace

// The bit-parallel rows of the LCS table of a against b: bit j of row i is
// 0 where the table's value steps up at column j, so the value at (i, j)
// is the number of 0 bits below j. Returns the last row; with `table`,
// every row from the first (all ones) on is kept in it, with its blocks'
// ones counts: row i at rowOf[i].
std::vector<std::uint64_t> Differ::bitRows(Symbols a, Symbols b, BitTable* table) {
    const std::size_t m = b.size();
    const std::size_t words = (m + 63) / 64;
    // b's positions per symbol (CSR in `positions`, from symbols_[s].where).
    for (Symbol s : b) {
        if (symbols_[s].b++ == 0) {
            touched_.push_back(s);
        }
    }
    std::uint32_t running = 0;
    for (Symbol s : touched_) {
        symbols_[s].where = running;
        running += symbols_[s].b;
    }
    std::vector<std::uint32_t> positions(m);
    for (std::size_t j = 0; j < m; ++j) {
        positions[symbols_[b[j]].where + symbols_[b[j]].a++] = static_cast<std::uint32_t>(j);
    }
    // Symbols frequent enough that setting their bits per row would cost
    // more than a word of the row each get a mask of their own; symbols_[s].a
    // then holds the mask's number + 1.
    const std::size_t frequent = std::max<std::size_t>(1, words / 4);
    std::vector<std::uint64_t> masks;
    std::uint32_t maskCount = 0;
    for (Symbol s : touched_) {
        symbols_[s].a = 0;
        if (symbols_[s].b >= frequent) {
            symbols_[s].a = ++maskCount;
            masks.resize(static_cast<std::size_t>(maskCount) * words, 0);
            std::uint64_t* mask = masks.data() + (maskCount - 1) * words;
            for (std::uint32_t k = symbols_[s].where; k < symbols_[s].where + symbols_[s].b; ++k) {
                mask[positions[k] / 64] |= std::uint64_t{1} << (positions[k] % 64);
            }
        }
    }
    // Rows are computed where they are kept: one buffer and its successor
    // without a table, the table's own rows with one. A symbol that b
    // lacks leaves the row as it is, and the table keeps it once.
    const std::size_t blocks = words / kBlockWords + 1;
    std::vector<std::uint64_t> pair;
    std::uint64_t* row = nullptr;
    std::uint64_t* spare = nullptr;
    std::size_t kept = 0;
    if (table) {
        table->words = words;
        table->blocks = blocks;
        std::size_t distinct = 1;
        for (Symbol s : a) {
            distinct += symbols_[s].b != 0;
        }
        // Grown, never shrunk: a table is reused piece after piece, and
        // every cell read is written first.
        if (table->rows.size() < distinct * words) {
            table->rows.resize(distinct * words);
        }
        if (table->ones.size() < distinct * blocks) {
            table->ones.resize(distinct * blocks);
        }
        table->rowOf.assign(a.size() + 1, 0);
        row = table->rows.data();
        std::fill(row, row + words, ~std::uint64_t{0});
        for (std::size_t k = 0; k < blocks; ++k) {
            table->ones[k] = static_cast<std::uint32_t>(k * kBlockWords * 64); // all ones
        }
    } else {
        pair.assign(2 * words, ~std::uint64_t{0});
        row = pair.data();
        spare = pair.data() + words;
    }
    std::vector<std::uint64_t> scratch(words, 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        const Symbol s = a[i];
        if (symbols_[s].b == 0) {
            if (table) {
                table->rowOf[i + 1] = static_cast<std::uint32_t>(kept);
            }
            continue;
        }
        std::uint64_t* next = table ? row + words : spare;
        std::uint32_t* ones = table ? table->ones.data() + (kept + 1) * blocks : nullptr;
        const bool own = symbols_[s].a != 0;
        const std::uint64_t* match =
            own ? masks.data() + (symbols_[s].a - 1) * words : scratch.data();
        if (!own) {
            for (std::uint32_t k = symbols_[s].where; k < symbols_[s].where + symbols_[s].b; ++k) {
                scratch[positions[k] / 64] |= std::uint64_t{1} << (positions[k] % 64);
            }
        }
        if (table) {
            nextRow(row, match, next, words, ones);
        } else {
            nextRow(row, match, next, words);
        }
        if (!own) {
            for (std::uint32_t k = symbols_[s].where; k < symbols_[s].where + symbols_[s].b; ++k) {
                scratch[positions[k] / 64] = 0;
            }
        }
        if (!table) {
            std::swap(row, spare);
        } else {
            row = next;
            table->rowOf[i + 1] = static_cast<std::uint32_t>(++kept);
        }
    }
    for (Symbol s : touched_) {
        symbols_[s].a = 0;
        symbols_[s].b = 0;
        symbols_[s].where = 0;
    }
    touched_.clear();
    return std::vector<std::uint64_t>(row, row + words);
}

void Differ::bitAlign(Symbols a0, Symbols b0, Pairs& pairs, std::size_t da, std::size_t db,
                      bool forward) {
    // Forward, the pairs are those of a walk from the start that keeps
    // the first of equal symbols and otherwise steps on in a where that
    // keeps the LCS: the table of the reversed sides, walked back.
    std::vector<Symbol> ra;
    std::vector<Symbol> rb;
    Symbols a = a0;
    Symbols b = b0;
    if (forward) {
        ra.assign(a0.rbegin(), a0.rend());
        rb.assign(b0.rbegin(), b0.rend());
        a = ra;
        b = rb;
    }
    // The shorter side as bits.
    const bool swapped = a.size() < b.size();
    if (swapped) {
        std::swap(a, b);
    }
    bitRows(a, b, &table_);
    walked_.clear();
    walkBack(table_.rows.data(), table_.ones.data(), table_.rowOf.data(), table_.words,
             table_.blocks, a, b, forward && swapped, walked_);
    const std::size_t n = a0.size();
    const std::size_t m = b0.size();
    for (auto [i, j] : walked_) {
        if (swapped) {
            std::swap(i, j);
        }
        if (forward) {
            i = n - 1 - i;
            j = m - 1 - j;
        }
        pairs.emplace_back(da + i, db + j);
    }
}

} // namespace corpus::diff
