#pragma once

// A run folder, owned by one run at a time: an advisory lock on the folder
// itself and on run.lock for as long as the run lasts (the kernel lets go of
// them if the runner dies), run.json replaced atomically, and results.jsonl appended a whole
// record at a time. Documents' files are kept under names that no other
// document's name can collide with (see storedName).

#include "corpus/run/Fd.h"
#include "corpus/store/Json.h"
#include "corpus/store/Records.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corpus::run {

// The path under which the file of the document `key` is kept in one of the
// folder's trees: each folder of the key as it is, or with "~" added when it
// ends in `suffix` or "~"; the file with `suffix` added. So no folder name
// ends in `suffix` and every file name does, and two keys never meet, what
// ever the corpus's folders are called ("a.pdf" and "a.pdf.txt/b.pdf").
std::string storedName(std::string_view key, std::string_view suffix);

class RunFolder {
public:
    // Takes `path` for a run: refuses a file, a folder holding something
    // other than a run, one that cannot be written, and one that another
    // run is using (naming it). Nothing of a previous run is touched until
    // begin(): a run refused after this leaves it as it was. With `restart`
    // the previous run is not read, and begin() removes it.
    static std::optional<RunFolder> open(const std::string& path, bool restart, std::string& error);
    // The run starts for good: a restarted run's files go, results.jsonl
    // keeps `kept` only when given (documents to be done again dropped),
    // and it is opened for appending.
    bool begin(const std::optional<std::vector<Record>>& kept, std::string& error);

    RunFolder(RunFolder&&) noexcept = default;
    RunFolder& operator=(RunFolder&&) noexcept = default;

    const std::filesystem::path& path() const { return path_; }
    // run.json as the previous run left it; nullopt for a new run.
    const std::optional<json::Value>& previousInfo() const { return previous_; }

    // run.json replaced whole: a temporary file, flushed to disk, renamed.
    bool writeInfo(const std::string& json, std::string& error) const;

    // The records so far, in file order; a record cut short by a runner's
    // death is dropped from the file. A document recorded twice is refused.
    std::optional<std::vector<Record>> readEarlier(std::string& error);
    // One whole line, in one write.
    bool append(const Record& record, std::string& error) const;
    // The records so far on disk, before run.json says they are all there.
    void syncResults() const;

    int workerLog() const { return workerLog_.get(); }

private:
    RunFolder() = default;
    bool rewriteResults(const std::vector<Record>& records, std::string& error);
    bool openResults(std::string& error);

    std::filesystem::path path_;
    UniqueFd folderLock_;
    UniqueFd lock_;
    UniqueFd results_;
    UniqueFd workerLog_;
    std::optional<json::Value> previous_;
    std::uint64_t validBytes_ = 0;
    bool restart_ = false;
};

} // namespace corpus::run
