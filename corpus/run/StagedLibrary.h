#pragma once

// The library build a run uses, made the first one its workers' loader
// finds: a folder put first in LD_LIBRARY_PATH, or for a build of any other
// file name a folder of the run's own holding it as libFolivox.so, removed
// when the run is over.

#include <optional>
#include <string>
#include <vector>

namespace corpus::run {

class StagedLibrary {
public:
    // `library` empty: the loader's own choice (the bundled build).
    static std::optional<StagedLibrary> stage(const std::string& library, std::string& error);

    StagedLibrary(StagedLibrary&& other) noexcept;
    StagedLibrary& operator=(StagedLibrary&& other) noexcept;
    StagedLibrary(const StagedLibrary&) = delete;
    StagedLibrary& operator=(const StagedLibrary&) = delete;
    ~StagedLibrary();

    // This process's environment with the library's folder first.
    std::vector<std::string> workerEnvironment() const;

    // The library the user named for the one the workers' loader bound:
    // the staged copy is gone when the run is over, and a record, a report
    // or a command to run a document again names the file that stays.
    std::string givenPath(const std::string& bound) const;

private:
    StagedLibrary() = default;
    void remove();

    std::string searchFolder_;  // empty: none
    std::string stagingFolder_; // ours to remove
    std::string givenFile_;     // absolute; empty: nothing staged
};

} // namespace corpus::run
