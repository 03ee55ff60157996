#pragma once

// Sorting many items by an unsigned key in a few passes over memory in
// order, where a comparison sort makes log n of them with a branch it
// cannot predict: by any key, least significant digit first, 16 bits a
// pass (stable); by a hash, into buckets by its top bits (not stable).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corpus {

// Sorts by key(item), of which only the low `bits` bits may be set.
template <class T, class Key> void radixSort(std::vector<T>& items, Key key, int bits) {
    // Below this the count arrays cost more than the sort saves.
    constexpr std::size_t kSmall = 1 << 14;
    if (items.size() < kSmall) {
        std::stable_sort(items.begin(), items.end(),
                         [&key](const T& x, const T& y) { return key(x) < key(y); });
        return;
    }
    std::vector<T> other(items.size());
    std::vector<std::size_t> start(std::size_t{1} << 16);
    for (int shift = 0; shift < bits; shift += 16) {
        std::fill(start.begin(), start.end(), 0);
        for (const T& x : items) {
            ++start[static_cast<std::size_t>(key(x) >> shift) & 0xffff];
        }
        std::size_t sum = 0;
        for (std::size_t& s : start) {
            const std::size_t here = s;
            s = sum;
            sum += here;
        }
        for (const T& x : items) {
            other[start[static_cast<std::size_t>(key(x) >> shift) & 0xffff]++] = x;
        }
        items.swap(other);
    }
}

// Sorts by key(item), a 64-bit key spread evenly over its range (a hash):
// into 2^16 buckets by its top bits in one pass over memory, then each
// bucket, of a few items, by the whole key. Not stable: items of equal keys
// come in some order.
template <class T, class Key> void hashSort(std::vector<T>& items, Key key) {
    constexpr std::size_t kSmall = 1 << 14;
    const auto byKey = [&key](const T& x, const T& y) {
        return key(x) < key(y);
    };
    if (items.size() < kSmall) {
        std::sort(items.begin(), items.end(), byKey);
        return;
    }
    constexpr int kShift = 48;
    std::vector<std::size_t> start((std::size_t{1} << 16) + 1, 0);
    for (const T& x : items) {
        ++start[static_cast<std::size_t>(key(x) >> kShift) + 1];
    }
    for (std::size_t b = 1; b < start.size(); ++b) {
        start[b] += start[b - 1];
    }
    std::vector<T> other(items.size());
    std::vector<std::size_t> at(start.begin(), start.end() - 1);
    for (const T& x : items) {
        other[at[static_cast<std::size_t>(key(x) >> kShift)]++] = x;
    }
    for (std::size_t b = 0; b + 1 < start.size(); ++b) {
        if (start[b + 1] - start[b] > 1) {
            std::sort(other.begin() + static_cast<std::ptrdiff_t>(start[b]),
                      other.begin() + static_cast<std::ptrdiff_t>(start[b + 1]), byKey);
        }
    }
    items.swap(other);
}

} // namespace corpus
