// A hash join, partitioned: each side's pairs are first dealt into a few
// hundred parts by their key's top bits (a pass over memory in order, with
// few enough streams to write), then each part of one side is put into a
// table small enough for the caches and probed with the same part of the
// other. One table of a long page's pairs would outgrow the caches and
// miss on every probe; sorting them costs more passes.

#include "corpus/quality/SharedPairs.h"

#include <bit>
#include <cstdint>

namespace corpus {

namespace {

constexpr int kPartBits = 8;
constexpr std::size_t kParts = std::size_t{1} << kPartBits;

struct Pair {
    std::uint64_t key; // the two symbols, mixed: a bijection, spread evenly
    std::uint32_t at;  // the first symbol's index
};

std::uint64_t keyOf(diff::Symbol first, diff::Symbol second) {
    // An odd multiplier is a bijection of 64 bits; the product's top bits
    // are its best mixed.
    return (std::uint64_t{first} << 32 | second) * 0x9e3779b97f4a7c15ull;
}

std::size_t partOf(std::uint64_t key) {
    return static_cast<std::size_t>(key >> (64 - kPartBits));
}

// The side's pairs, dealt into parts: part p is [start[p], start[p + 1]).
struct Parts {
    std::vector<Pair> pairs;
    std::vector<std::size_t> start;
};

Parts dealt(std::span<const diff::Symbol> s, std::span<const std::size_t> places) {
    Parts out;
    out.start.assign(kParts + 1, 0);
    for (std::size_t k = 0; k + 1 < s.size(); ++k) {
        if (places[k + 1] == places[k] + 1) {
            ++out.start[partOf(keyOf(s[k], s[k + 1])) + 1];
        }
    }
    for (std::size_t p = 1; p <= kParts; ++p) {
        out.start[p] += out.start[p - 1];
    }
    out.pairs.resize(out.start[kParts]);
    std::vector<std::size_t> at(out.start.begin(), out.start.end() - 1);
    for (std::size_t k = 0; k + 1 < s.size(); ++k) {
        if (places[k + 1] == places[k] + 1) {
            const std::uint64_t key = keyOf(s[k], s[k + 1]);
            out.pairs[at[partOf(key)]++] = {key, static_cast<std::uint32_t>(k)};
        }
    }
    return out;
}

std::vector<std::size_t> marked(const std::vector<std::uint8_t>& keep) {
    std::vector<std::size_t> out;
    for (std::size_t k = 0; k < keep.size(); ++k) {
        if (keep[k] != 0) {
            out.push_back(k);
        }
    }
    return out;
}

} // namespace

std::pair<std::vector<std::size_t>, std::vector<std::size_t>>
inSharedPairs(std::span<const diff::Symbol> x, std::span<const std::size_t> placesX,
              std::span<const diff::Symbol> y, std::span<const std::size_t> placesY) {
    const Parts px = dealt(x, placesX);
    const Parts py = dealt(y, placesY);
    std::vector<std::uint8_t> keepX(x.size(), 0);
    std::vector<std::uint8_t> keepY(y.size(), 0);
    // A part's table: slots hold 1 + the index in py.pairs of a key's
    // first pair, 0 when free; `found` whether x holds that key too.
    std::vector<std::uint32_t> slots;
    std::vector<std::uint8_t> found;
    std::vector<std::uint32_t> slotOfY; // each y pair's key, as its first pair's index
    for (std::size_t p = 0; p < kParts; ++p) {
        const std::size_t y0 = py.start[p];
        const std::size_t y1 = py.start[p + 1];
        const std::size_t x0 = px.start[p];
        const std::size_t x1 = px.start[p + 1];
        if (y0 == y1 || x0 == x1) {
            continue;
        }
        const std::size_t size = std::bit_ceil(2 * (y1 - y0));
        const std::size_t mask = size - 1;
        slots.assign(size, 0);
        found.assign(y1 - y0, 0);
        // Below the part's bits the key is as well mixed.
        const auto slotOf = [mask](std::uint64_t key) {
            return static_cast<std::size_t>(key >> (64 - kPartBits - 32)) & mask;
        };
        slotOfY.resize(y1 - y0);
        for (std::size_t k = y0; k < y1; ++k) {
            std::size_t slot = slotOf(py.pairs[k].key);
            while (slots[slot] != 0 && py.pairs[slots[slot] - 1].key != py.pairs[k].key) {
                slot = (slot + 1) & mask;
            }
            if (slots[slot] == 0) {
                slots[slot] = static_cast<std::uint32_t>(k + 1);
            }
            slotOfY[k - y0] = slots[slot] - 1 - static_cast<std::uint32_t>(y0);
        }
        for (std::size_t k = x0; k < x1; ++k) {
            const std::uint64_t key = px.pairs[k].key;
            for (std::size_t slot = slotOf(key); slots[slot] != 0; slot = (slot + 1) & mask) {
                const std::uint32_t first = slots[slot] - 1;
                if (py.pairs[first].key == key) {
                    found[first - y0] = 1;
                    keepX[px.pairs[k].at] = keepX[px.pairs[k].at + 1] = 1;
                    break;
                }
            }
        }
        for (std::size_t k = y0; k < y1; ++k) {
            if (found[slotOfY[k - y0]] != 0) {
                keepY[py.pairs[k].at] = keepY[py.pairs[k].at + 1] = 1;
            }
        }
    }
    return {marked(keepX), marked(keepY)};
}

} // namespace corpus
