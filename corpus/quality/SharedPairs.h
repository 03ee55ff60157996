#pragma once

// Which words of two sequences stand in a pair that both hold: two words
// next to each other on their page, and the same two so on the other
// page. Words moved from one place to another come in such pairs; a word
// that stands in none cannot be part of a move, and leaving it out spares
// aligning it.

#include "corpus/quality/WordDiff.h"

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace corpus {

// x and y are symbols; placesX and placesY each symbol's place on its page
// (ascending: a pair is two symbols whose places are one apart). Returns
// the indices into x, then into y, of the symbols in shared pairs, in order.
std::pair<std::vector<std::size_t>, std::vector<std::size_t>>
inSharedPairs(std::span<const diff::Symbol> x, std::span<const std::size_t> placesX,
              std::span<const diff::Symbol> y, std::span<const std::size_t> placesY);

} // namespace corpus
