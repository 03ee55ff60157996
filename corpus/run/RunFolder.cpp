/*
 * Claims a folder for one run, reads what an earlier run left there and appends new results.
 * open() checks and locks the folder and parses run.json, readEarlier() loads the old records, and
 * begin() clears or rewrites the old files and opens results.jsonl for append(). validBytes_ ties
 * these together: it is the length openResults() cuts results.jsonl to. It starts at 0, so a run
 * that continues without a `kept` list must call readEarlier() before begin(), or its earlier
 * results would be cut away.
 */
#include "corpus/run/RunFolder.h"

#include "corpus/store/Files.h"
#include "corpus/worker/Protocol.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace corpus::run {

namespace fs = std::filesystem;

namespace {

bool endsWith(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::string hostName() {
    // Zeroed and filled to one byte less than its size, so the name ends in a null byte even if it
    // was cut short.
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// Whether `folder` holds anything but what a run that never got to write
// run.json leaves (its lock, its worker log), so that such a folder can be
// run into again.
bool holdsOthers(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // results.jsonl is in the list because begin() creates it, and run.json is written
        // separately through writeInfo(): a run that ends between the two leaves it alone in the
        // folder.
        if (name != "run.lock" && name != "worker.log" && name != "results.jsonl" &&
            name != "run.json.tmp" && name != "results.jsonl.tmp") {
            return true;
        }
    }
    return false;
}

} // namespace

// Copies the key part by part; a part followed by a slash is a folder, the last one is the file.
// With suffix ".txt", "a.txt/b.pdf" becomes "a.txt~/b.pdf.txt".
std::string storedName(std::string_view key, std::string_view suffix) {
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = key.find('/', start);
        const std::string_view part = key.substr(start, slash - start);
        out += part;
        if (slash == std::string_view::npos) {
            out += suffix;
            return out;
        }
        // Folders already ending in "~" get another, or "a.txt" and "a.txt~" would both be stored
        // as "a.txt~"; as it is, the second becomes "a.txt~~".
        if (endsWith(part, suffix) || endsWith(part, "~")) {
            out += '~';
        }
        out += '/';
        start = slash + 1;
    }
}

std::optional<RunFolder> RunFolder::open(const std::string& path, bool restart,
                                         std::string& error) {
    RunFolder folder;
    std::error_code ec;
    // Absolute, so that the paths handed to the workers stay this folder's
    // whatever the library does to its working directory.
    folder.path_ = fs::absolute(path, ec).lexically_normal();
    folder.restart_ = restart;
    const fs::file_status status = fs::status(folder.path_, ec);
    if (fs::exists(status) && !fs::is_directory(status)) {
        error = "'" + path + "' is a file, not a run folder";
        return std::nullopt;
    }
    const bool hasInfo = fs::exists(folder.path_ / "run.json", ec);
    if (fs::exists(status) && !hasInfo && holdsOthers(folder.path_)) {
        error = "'" + path + "' is not empty and holds no run (no run.json)";
        return std::nullopt;
    }
    fs::create_directories(folder.path_, ec);
    if (ec) {
        error = "cannot make the run folder '" + path + "': " + ec.message();
        return std::nullopt;
    }
    // The folder's own descriptor is locked, which no deletion of a file in
    // it lets go; run.lock too, for runners of earlier versions and for file
    // systems that lock no folders, and to name the holder.
    folder.folderLock_.reset(::open(folder.path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Only EWOULDBLOCK means that another run holds the folder. Any other failure, to open it or
    // to lock it, leaves the decision to run.lock below.
    const bool folderBusy = folder.folderLock_ &&
                            ::flock(folder.folderLock_.get(), LOCK_EX | LOCK_NB) != 0 &&
                            errno == EWOULDBLOCK;
    const fs::path lockFile = folder.path_ / "run.lock";
    // Opened without O_TRUNC: until the lock is won the content belongs to the holder, and a
    // refused run reads its name from it.
    folder.lock_.reset(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!folder.lock_) {
        error = systemError("cannot write in '" + path + "'");
        return std::nullopt;
    }
    if (folderBusy || ::flock(folder.lock_.get(), LOCK_EX | LOCK_NB) != 0) {
        std::ifstream in(lockFile);
        std::string holder;
        std::getline(in, holder);
        error = "'" + path + "' is in use by another run" +
                (holder.empty() ? std::string() : " (" + holder + ")") +
                "; wait for it to end, or give another -o";
        return std::nullopt;
    }
    const std::string holder = "process " + std::to_string(::getpid()) + " on " + hostName() + "\n";
    // Written only once the lock is held. The old line is cut first, since a shorter new one would
    // leave the end of it behind.
    if (::ftruncate(folder.lock_.get(), 0) != 0 ||
        ::pwrite(folder.lock_.get(), holder.data(), holder.size(), 0) < 0) {
        error = systemError("cannot write in '" + path + "'");
        return std::nullopt;
    }
    // With `restart`, previous_ stays empty even if run.json exists, so an unreadable run.json is
    // no obstacle and readEarlier() returns no records.
    if (hasInfo && !restart) {
        std::ifstream in(folder.path_ / "run.json", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        folder.previous_ = json::parse(text);
        if (!folder.previous_ || folder.previous_->type != json::Value::Type::Object) {
            error = path + "/run.json cannot be read; give --restart to start again";
            return std::nullopt;
        }
    }
    folder.workerLog_.reset(::open((folder.path_ / "worker.log").c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!folder.workerLog_) {
        error = systemError("cannot write in '" + path + "'");
        return std::nullopt;
    }
    return folder;
}

// Without `restart`, a missing `kept` leaves results.jsonl as it is but for the cut to
// validBytes_, while an empty list rewrites it to hold nothing.
bool RunFolder::begin(const std::optional<std::vector<Record>>& kept, std::string& error) {
    if (restart_) {
        std::error_code ec;
        for (const char* name : {"run.json", "results.jsonl", "reduced.json"}) {
            fs::remove(path_ / name, ec);
        }
        for (const char* tree : {"text", "output", "delivered"}) {
            fs::remove_all(path_ / tree, ec);
        }
        // The log is open with O_APPEND, so writes after the cut start at the new end and leave no
        // gap.
        if (::ftruncate(workerLog_.get(), 0) != 0) {
            error = systemError("cannot write in '" + path_.string() + "'");
            return false;
        }
        // Should results.jsonl have survived the removal, whose errors are ignored, openResults()
        // now cuts it to nothing.
        validBytes_ = 0;
    } else if (kept && !rewriteResults(*kept, error)) {
        return false;
    }
    return openResults(error);
}

// Does nothing before begin() has opened the results.
void RunFolder::syncResults() const {
    if (results_) {
        ::fsync(results_.get());
    }
}

bool RunFolder::writeInfo(const std::string& json, std::string& error) const {
    return replaceFile(path_ / "run.json", json, error);
}

std::optional<std::vector<Record>> RunFolder::readEarlier(std::string& error) {
    // A new or restarted run has an empty list of records; nullopt is kept for failure.
    if (!previous_) {
        return std::vector<Record>();
    }
    std::string readError;
    std::vector<Record> records = readResults(path_.string(), &validBytes_, readError);
    if (!readError.empty()) {
        error = readError;
        return std::nullopt;
    }
    // Which of two records would be the truth cannot be told, and every
    // count of the run would be off by one.
    std::set<std::string_view> seen;
    // The set holds views into the records' own strings, so `records` must not change while it is
    // in use.
    for (const Record& r : records) {
        if (!seen.insert(r.document).second) {
            error = path_.string() + "/results.jsonl records " + json::quoted(r.document) +
                    " twice, as two runs writing into the folder at once would";
            return std::nullopt;
        }
    }
    return records;
}

bool RunFolder::rewriteResults(const std::vector<Record>& records, std::string& error) {
    std::string all;
    for (const Record& r : records) {
        all += toJsonLine(r);
    }
    // The length must follow the new content. Had 900 bytes been valid and the kept records take
    // 600, a cut to the old length would pad the file with 300 zero bytes.
    validBytes_ = all.size();
    return replaceFile(path_ / "results.jsonl", all, error);
}

bool RunFolder::openResults(std::string& error) {
    const fs::path file = path_ / "results.jsonl";
    // This descriptor only creates the file if need be and sets its length. If 600 of 640 bytes
    // are valid, the last 40, a record cut short, go, so that the next record does not continue a
    // broken line.
    UniqueFd cut(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    if (!cut || ::ftruncate(cut.get(), static_cast<off_t>(validBytes_)) != 0) {
        error = systemError("cannot write '" + file.string() + "'");
        return false;
    }
    // Opened for appending only after the cut, so that each record lands at the end of the valid
    // ones.
    results_.reset(::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (!results_) {
        error = systemError("cannot write '" + file.string() + "'");
        return false;
    }
    return true;
}

// Needs a begin() that succeeded, since results_ is not open before it.
bool RunFolder::append(const Record& record, std::string& error) const {
    if (!protocol::writeAll(results_.get(), toJsonLine(record))) {
        error = systemError("cannot write the results");
        return false;
    }
    return true;
}

} // namespace corpus::run
