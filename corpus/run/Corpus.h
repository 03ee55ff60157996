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

// What a scan found, and what it left out.
struct Scan {
    std::vector<Document> documents;
    // A line for each thing left out and why: a folder that cannot be read,
    // a link that leads back into its own folder or to one scanned already,
    // a file reached a second way, a FIFO, device or socket, a file gone
    // before it was looked at.
    std::vector<std::string> notes;
    // The folders that could not be read, whole or to their end: the run
    // is then not over the whole corpus, and says so.
    std::vector<std::string> unreadable;
};

// Folders are searched recursively for files named *.pdf (any case),
// following links to folders and files, each folder, and each file reached
// by a link, taken once however it is reached (by device and inode; the way
// without links first, so that a file keeps the name it has in its own
// folder); a file named on the command line is taken whatever its name. Only regular files are
// documents: a FIFO or device would hold whoever reads it. Sorted by key.
// On failure (a missing or unreadable argument, one that is no regular file
// or folder, two documents with one key) returns nullopt and says why in
// `error`.
std::optional<Scan> collect(const std::vector<std::string>& arguments, std::string& error);

// Whether the document with `key` belongs to shard k of n (1 <= k <= n). The
// part depends on the key alone, so a shard stays the same when other
// documents come or go, and every machine computes it alike.
bool inShard(const std::string& key, int k, int n);

// The build-id note of an ELF file, in hex, or empty when it has none.
std::string buildIdOf(const std::string& path);

} // namespace corpus
