#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corpus {

// Written beside `target`, flushed to disk, renamed over it, and the folder
// flushed, so that a crash leaves the old file or the new, never a mix.
bool replaceFile(const std::filesystem::path& target, std::string_view content, std::string& error);

// `content` as the whole of `path`, every write and the close checked: a
// full disk is an error, never a file cut short that passes for whole.
bool writeWholeFile(const std::filesystem::path& path, std::string_view content,
                    std::string& error);

// The file's bytes; nullopt for anything but a regular file read whole (a
// folder opens, and reads as empty).
std::optional<std::string> readWhole(const std::string& path);

} // namespace corpus
