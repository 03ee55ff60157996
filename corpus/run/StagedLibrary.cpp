/*
 * Turns the user's library argument into an environment in which the workers' loader looks in the
 * right folder first. stage() sorts the argument into empty, folder or single file, and only a
 * single file is copied into a temporary folder. workerEnvironment() then puts the chosen folder
 * into LD_LIBRARY_PATH, and givenPath() maps the copy back to the user's file. The object owns the
 * temporary folder, so it has to outlive the workers that load from it.
 */
#include "corpus/run/StagedLibrary.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

extern char** environ;

namespace corpus::run {

namespace fs = std::filesystem;

std::optional<StagedLibrary> StagedLibrary::stage(const std::string& library, std::string& error) {
    StagedLibrary staged;
    if (library.empty()) {
        return staged;
    }
    std::error_code ec;
    const fs::path given = fs::absolute(library, ec);
    if (fs::is_directory(given, ec)) {
        if (!fs::exists(given / "libFolivox.so", ec)) {
            error = "--library: the folder '" + library + "' holds no libFolivox.so";
            return std::nullopt;
        }
        staged.searchFolder_ = given.string();
        return staged;
    }
    if (!fs::is_regular_file(given, ec)) {
        error = "--library: '" + library + "' is neither a file nor a folder";
        return std::nullopt;
    }
    // mkdtemp replaces the six X's in place, so the string holds the real folder name afterwards.
    std::string folder = (fs::temp_directory_path(ec) / "folivox-probe-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        error = "cannot make a folder for the library: " + std::string(std::strerror(errno));
        return std::nullopt;
    }
    // Noted before the copy, so that if the copy fails the destructor of `staged` still removes
    // the folder.
    staged.stagingFolder_ = folder;
    // A copy, not a link: a rebuild of the library during a long run must not
    // reach the workers started after it.
    fs::copy_file(given, fs::path(folder) / "libFolivox.so", ec);
    if (ec) {
        error = "cannot stage the library: " + ec.message();
        return std::nullopt;
    }
    staged.searchFolder_ = folder;
    staged.givenFile_ = given.lexically_normal().string();
    return staged;
}

std::string StagedLibrary::givenPath(const std::string& bound) const {
    // Only a library directly inside the staging folder is mapped back; with nothing staged, the
    // bound path is returned as it came.
    if (givenFile_.empty() || fs::path(bound).parent_path() != fs::path(stagingFolder_)) {
        return bound;
    }
    return givenFile_;
}

// The source's stagingFolder_ is emptied explicitly, since a moved-from string has no promised
// content and the source's destructor would otherwise remove the folder now owned here.
StagedLibrary::StagedLibrary(StagedLibrary&& other) noexcept
    : searchFolder_(std::move(other.searchFolder_)),
      stagingFolder_(std::exchange(other.stagingFolder_, std::string())),
      givenFile_(std::move(other.givenFile_)) {}

StagedLibrary& StagedLibrary::operator=(StagedLibrary&& other) noexcept {
    if (this != &other) {
        // The folder held so far goes first, before its name is overwritten.
        remove();
        searchFolder_ = std::move(other.searchFolder_);
        stagingFolder_ = std::exchange(other.stagingFolder_, std::string());
        givenFile_ = std::move(other.givenFile_);
    }
    return *this;
}

StagedLibrary::~StagedLibrary() {
    remove();
}

void StagedLibrary::remove() {
    if (!stagingFolder_.empty()) {
        std::error_code ec;
        fs::remove_all(stagingFolder_, ec);
        stagingFolder_.clear();
    }
}

std::vector<std::string> StagedLibrary::workerEnvironment() const {
    std::vector<std::string> environment;
    std::string previous;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("LD_LIBRARY_PATH=", 0) == 0) {
            // The inherited entry is held back and merged below, so the result has one
            // LD_LIBRARY_PATH: with /a as search folder and /b inherited, it becomes /a:/b.
            previous = entry.substr(std::strlen("LD_LIBRARY_PATH="));
            continue;
        }
        environment.push_back(entry);
    }
    std::string path = searchFolder_;
    if (!previous.empty()) {
        path += (path.empty() ? "" : ":") + previous;
    }
    if (!path.empty()) {
        environment.push_back("LD_LIBRARY_PATH=" + path);
    }
    return environment;
}

} // namespace corpus::run
