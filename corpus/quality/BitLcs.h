#pragma once

// The one piece of the bit-parallel rows that WordDiff.cpp reads itself: a
// length from the last row. Internal to the diff; the rows are Differ's.

#include <cstddef>
#include <cstdint>

namespace corpus::diff::bits {

// The 0 bits below bit `j` of a row: the LCS table's value at column j.
std::size_t zerosBelow(const std::uint64_t* row, std::size_t j);

} // namespace corpus::diff::bits
