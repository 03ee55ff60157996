#pragma once

#include <string>
#include <string_view>

namespace corpus {

// A name or message as a terminal or table shows it: one line of valid
// UTF-8 that tells every name apart and that no terminal takes for a
// command: a backslash doubled, line feed, tab and carriage return as \n,
// \t and \r, other control characters (C0, DEL and C1, the last two bytes
// each in UTF-8) and bytes that are no UTF-8 as \xNN.
std::string visible(std::string_view bytes);

} // namespace corpus
