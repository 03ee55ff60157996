#pragma once

// The documents of a corpus: what `run` is given, in a stable order, each
// with the key under which runs are compared.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corpus {

struct Document {
    std::string key;  // relative to its folder; a file named alone: its file name
    std::string path; // what the library is given
    std::int64_t size = -1;
};

// Folders are searched recursively for files named *.pdf (any case); a file
// named on the command line is taken whatever its name. Sorted by key. On
// failure (a missing argument, two documents with one key) returns nullopt
// and says why in `error`.
std::optional<std::vector<Document>> collect(const std::vector<std::string>& arguments,
                                             std::string& error);

// Whether the document with `key` belongs to shard k of n (1 <= k <= n). The
// part depends on the key alone, so a shard stays the same when other
// documents come or go, and every machine computes it alike.
bool inShard(const std::string& key, int k, int n);

// The build-id note of an ELF file, in hex, or empty when it has none.
std::string buildIdOf(const std::string& path);

} // namespace corpus
