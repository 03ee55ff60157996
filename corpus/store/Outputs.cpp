#include "corpus/store/Outputs.h"

#include <filesystem>

#include <sys/stat.h>

namespace corpus {

namespace fs = std::filesystem;

namespace {

// Resolved as far as it exists, so that a link or "a/../b" names the folder
// or file it reaches.
fs::path resolved(const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    const fs::path real = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : real;
}

bool within(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) {
            continue; // the empty name after a trailing slash
        }
        if (p == path.end() || *p != *f) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string outputRefusal(const OutputPath& output, const std::vector<const Run*>& runs,
                          const std::vector<std::string>& readFolders) {
    const fs::path target = resolved(output.path);
    std::error_code ec;
    const fs::path given = fs::absolute(output.path, ec).lexically_normal();
    const std::string named = std::string(output.option) + " '" + output.path + "'";
    const auto insideRead = [&](const std::string& folder, const char* what) -> std::string {
        if (within(target, resolved(folder))) {
            return named + " lies in " + what + " '" + folder +
                   "', which this command reads; give a path outside it";
        }
        return {};
    };
    for (const Run* run : runs) {
        for (const std::string& folder : run->folders) {
            if (std::string why = insideRead(folder, "the run folder"); !why.empty()) {
                return why;
            }
        }
    }
    for (const std::string& folder : readFolders) {
        if (std::string why = insideRead(folder, "the folder"); !why.empty()) {
            return why;
        }
    }
    // A document is known by its inode as well, through whatever link.
    struct stat at {};
    const bool exists = ::stat(target.c_str(), &at) == 0;
    for (const Run* run : runs) {
        for (const Record& r : run->records) {
            struct stat document {};
            const bool same = exists && ::stat(r.path.c_str(), &document) == 0 &&
                              document.st_dev == at.st_dev && document.st_ino == at.st_ino;
            // Records hold absolute paths; resolving each of a large
            // corpus would cost more than the command itself.
            if (same || (output.folder && (within(r.path, target) || within(r.path, given)))) {
                return named + (same ? " is " : " holds ") + "the document '" + r.path +
                       "' of the corpus; give a path outside the corpus";
            }
        }
    }
    return {};
}

} // namespace corpus
