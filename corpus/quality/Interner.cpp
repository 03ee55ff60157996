// The interner's table apart from the diff it feeds: ids are asked for
// wherever words are cut, and the table's growth is its own concern.

#include "corpus/quality/WordDiff.h"

#include <algorithm>
#include <bit>

namespace corpus::diff {

void Interner::ids(std::span<const std::uint64_t> hashes, Symbol* ids) {
    // Grown first, so that the slots fetched are the slots read.
    if (2 * (count_ + hashes.size()) > slots_.size()) {
        reserve(count_ + hashes.size());
    }
    for (const std::uint64_t hash : hashes) {
        __builtin_prefetch(&slots_[slotOf(hash)]);
    }
    for (std::size_t k = 0; k < hashes.size(); ++k) {
        ids[k] = id(hashes[k]);
    }
}

void Interner::reserve(std::size_t ids) {
    std::size_t slots = std::max<std::size_t>(1024, slots_.size());
    while (slots < 2 * ids) {
        slots *= 2;
    }
    if (slots != slots_.size()) {
        rehash(slots);
    }
}

void Interner::rehash(std::size_t slots) {
    std::vector<Slot> old(slots, Slot{0, 0});
    old.swap(slots_);
    shift_ = 64 - std::countr_zero(slots);
    const std::size_t mask = slots - 1;
    for (const Slot& s : old) {
        if (s.id == 0) {
            continue;
        }
        std::size_t slot = slotOf(s.key);
        while (slots_[slot].id != 0) {
            slot = (slot + 1) & mask;
        }
        slots_[slot] = s;
    }
}

} // namespace corpus::diff
