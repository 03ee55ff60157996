#pragma once

#include <string_view>

namespace text {

// Drops every leading and trailing character whose code is 32 or less.
std::string_view trimmed(std::string_view s);

} // namespace text
