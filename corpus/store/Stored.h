#pragma once

// The files a record names (its text, its captured output) as data: a name
// relative to the record's run folder, resolved inside it and nowhere else,
// whoever wrote the folder. A run folder may come from someone else, and its
// records must not make a reader open /etc/shadow, climb out with "..",
// follow a link out of the folder or block on a FIFO or /dev/zero.

#include "corpus/run/Fd.h"
#include "corpus/store/Records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corpus {

// The regular file `name` inside `folder`, opened for reading: each
// component opened from the one before without following a link, so that
// nothing a record says leads outside. An invalid descriptor, and `why`
// says what was refused, otherwise.
run::UniqueFd openStored(const std::string& folder, std::string_view name, std::string& why);

// What an ok record's text is: its stored file, read no further than the
// recorded length and checked against the recorded length and SHA-256, or
// (with no file, as for the clipboard) the status line GetFolivox returned.
// nullopt, and `why`, when it is not there, is refused, or is damaged.
std::optional<std::string> readStoredText(const Record& record, std::string& why);

// Of the stored file `name`, its first `limit` bytes; `whole` is its size.
std::optional<std::string> readStoredHead(const std::string& folder, std::string_view name,
                                          std::size_t limit, std::uint64_t& whole,
                                          std::string& why);

} // namespace corpus
