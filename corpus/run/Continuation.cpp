// A run folder's previous run: whether this run may continue it (the same
// request, shard, inputs and library), which documents are still to do
// (those without a record, and those whose PDF changed since), and run.json.

#include "corpus/run/CorpusRun.h"

#include "corpus/store/Json.h"
#include "corpus/store/Request.h"
#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#ifndef FOLIVOX_PROBE_VERSION
// Stands in when the build defines no version; infoJson writes it as the tool's version.
#define FOLIVOX_PROBE_VERSION "0"
#endif

namespace corpus::run {

namespace fs = std::filesystem;

// UTC to the whole second. gmtime_r fills the caller's own struct rather than a shared static one,
// and the 20 characters of the result plus the terminator fit the buffer.
std::string isoNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

// The buffer starts zeroed and its last byte is never offered to gethostname, so a name cut short
// still ends in a null; if the call fails, the result is an empty string.
std::string hostName() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// stat follows links, so the stamp is that of the file a link leads to. A file that cannot be
// looked at gives a default stamp instead of an error.
FileStamp stampOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return {};
    }
    // Seconds are widened to 64 bits before they are scaled to nanoseconds: 2 s and 5 ns become
    // 2000000005.
    return {static_cast<std::int64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// True when there is no previous run or when request, shard and inputs all agree with it; the
// first that differs fills `error`. The library is compared apart, in checkIdentity.
bool CorpusRun::checkPrevious(std::string& error) const {
    const auto& previous = folder_->previousInfo();
    if (!previous) {
        return true;
    }
    const std::string& dir = options_.runDir;
    const json::Value* request = previous->find("request");
    const auto before = request ? requestFrom(*request) : std::nullopt;
    // A run.json without a request and one whose request cannot be read back are refused just like
    // one with a different request.
    if (!before || !(*before == options_.request)) {
        error = "'" + dir + "' holds a run with another request (" +
                (request ? json::serialize(*request) : std::string("none")) + ", now " +
                requestJson(options_.request) +
                "); give --restart to start it again, or another -o";
        return false;
    }
    // A run.json that names no shard counts as a run over the whole corpus, 1/1.
    const std::string shard = previous->stringOr("shard", "1/1");
    const std::string now =
        std::to_string(options_.shardIndex) + "/" + std::to_string(options_.shardCount);
    if (shard != now) {
        error = "'" + dir + "' holds shard " + shard + ", not " + now +
                "; give --restart to start it again, or another -o";
        return false;
    }
    // Earlier versions wrote the inputs as given, relative to where the run
    // was started: those are taken as they resolve now.
    std::vector<std::string> inputs;
    if (const json::Value* given = previous->find("inputs")) {
        for (const json::Value& item : given->items) {
            std::error_code ec;
            const fs::path resolved = fs::weakly_canonical(fs::absolute(item.str, ec), ec);
            inputs.push_back(ec ? item.str : resolved.string());
        }
    }
    // Order counts: the same folders given in another order are other inputs.
    if (inputs != inputs_) {
        std::string listed;
        for (const std::string& input : inputs) {
            listed += (listed.empty() ? "" : ", ") + input;
        }
        error = "'" + dir + "' holds a run over other inputs (" + listed +
                "); give --restart to start it again, or another -o";
        return false;
    }
    return true;
}

// The library is told by its hash, not its path: the same bytes at another path may continue the
// run, while a rebuilt library at the old path may not. The paths serve the message only.
bool CorpusRun::checkIdentity(std::string& error) const {
    const auto& previous = folder_->previousInfo();
    if (!previous) {
        return true;
    }
    const json::Value* library = previous->find("library");
    const std::string sha = library ? library->stringOr("sha256") : std::string();
    if (sha != librarySha_) {
        error = "'" + options_.runDir + "' holds a run of another library (" +
                (library ? library->stringOr("path") : std::string("?")) + ", sha256 " + sha +
                "; now " + libraryPath_ + ", sha256 " + librarySha_ +
                "); give --restart to start it again, or another -o";
        return false;
    }
    return true;
}

// What is left to do: the shard's documents without a record, those whose
// bytes changed since theirs was made, and those whose text could not be
// stored (a full disk says nothing of the library).
bool CorpusRun::planDocuments(std::vector<Document> shard, std::string& error) {
    auto earlier = folder_->readEarlier(error);
    if (!earlier) {
        error += "; give --restart to start again";
        return false;
    }
    // Points into `shard`, so its documents must stay put until the last lookup; they are moved
    // out only in the loop over `shard` further down.
    std::map<std::string, const Document*, std::less<>> byKey;
    for (const Document& d : shard) {
        byKey.emplace(d.key, &d);
    }
    std::vector<Record> kept;
    std::vector<std::string> changed;
    std::vector<std::string> gone;
    std::vector<std::string> unstored;
    for (Record& r : *earlier) {
        const auto it = byKey.find(r.document);
        if (it == byKey.end()) {
            // In a folder that cannot be read now, it may well be there
            // still: its record stays.
            const bool hidden = std::any_of(
                unreadable_.begin(), unreadable_.end(), [&r](const std::string& folder) {
                    // The slash after the prefix keeps siblings apart: an unreadable /c/a covers
                    // /c/a/x.pdf but not /c/ab/x.pdf.
                    return r.path.size() > folder.size() &&
                           r.path.compare(0, folder.size(), folder) == 0 &&
                           r.path[folder.size()] == '/';
                });
            if (hidden) {
                kept.push_back(std::move(r));
            } else {
                gone.push_back(r.document);
            }
            continue;
        }
        if (r.status == Status::Unstored) {
            unstored.push_back(r.document);
            continue;
        }
        const FileStamp now = stampOf(it->second->path);
        // The stamp spares hashing PDFs that look untouched. Where it differs the bytes decide, so
        // a file merely copied or touched keeps its record, old stamp included, and is hashed
        // again at the next continuation.
        if (now.size != r.size || now.mtimeNs != r.pdfMtimeNs) {
            // A PDF that yields no hash, for instance because it has vanished since the scan,
            // counts as changed and is done again.
            const auto sha = hashOfRegularFile(it->second->path, kHashLimit);
            if (!sha || *sha != r.pdfSha256) {
                changed.push_back(r.document);
                continue;
            }
        }
        kept.push_back(std::move(r));
    }

    // At most five names: six give "a, b, c, d, e, ...".
    const auto listed = [](const std::vector<std::string>& names) {
        std::string out;
        for (std::size_t i = 0; i < names.size() && i < 5; ++i) {
            out += (i ? ", " : "") + names[i];
        }
        return names.size() > 5 ? out + ", ..." : out;
    };
    if (!changed.empty()) {
        progress_->say(std::to_string(changed.size()) +
                       (changed.size() == 1 ? " document has" : " documents have") +
                       " changed since recorded and will be done again: " + listed(changed));
    }
    if (!unstored.empty()) {
        progress_->say(std::to_string(unstored.size()) +
                       (unstored.size() == 1 ? " document's text" : " documents' texts") +
                       " could not be stored and will be done again: " + listed(unstored));
    }
    if (!gone.empty()) {
        progress_->say(std::to_string(gone.size()) +
                       (gone.size() == 1 ? " recorded document is" : " recorded documents are") +
                       " no longer in the corpus; their records are dropped: " + listed(gone));
    }
    // Kept records enter the tallies here, so that the counts cover the whole folder and not just
    // this run's share.
    std::set<std::string, std::less<>> recorded;
    for (const Record& r : kept) {
        recorded.insert(r.document);
        ++counts_[r.status];
        errorTexts_ += r.status == Status::Ok && r.errorText ? 1 : 0;
    }
    // Changed and unstored documents have no entry in `recorded`, so they become pending here
    // along with those never done.
    for (Document& d : shard) {
        if (recorded.count(d.key) == 0) {
            pending_.push_back(std::move(d));
        }
    }
    // With 10 documents in the shard and 6 records kept, 4 are pending, the total is 10 and 6 are
    // done. A record kept for an unreadable folder adds one to both total and done, though the
    // shard lacks its document.
    total_ = pending_.size() + kept.size();
    done_ = doneBefore_ = kept.size();
    // Dropped from results.jsonl only once the run starts for good.
    if (!changed.empty() || !gone.empty() || !unstored.empty()) {
        // Must follow the counts above, since the move empties `kept`. When no record was dropped,
        // keptRecords_ is left as it was.
        keptRecords_ = std::move(kept);
    }
    return true;
}

// checkPrevious and checkIdentity read "request", "shard", "inputs" and "library" back from this
// text in a later run, so a key renamed or a form changed here must change there too.
std::string CorpusRun::infoJson(const char* state) const {
    std::string out;
    json::Writer w(out, true);
    w.beginObject();
    w.key("tool").beginObject();
    w.member("name", "folivox-probe").member("version", FOLIVOX_PROBE_VERSION).endObject();
    w.key("library").beginObject();
    w.member("path", libraryPath_).member("sha256", librarySha_);
    w.key("build_id");
    libraryBuildId_.empty() ? w.null() : w.value(libraryBuildId_);
    w.endObject();
    w.key("request");
    writeRequest(w, options_.request);
    w.key("inputs").beginArray();
    for (const std::string& input : inputs_) {
        w.value(input);
    }
    w.endArray();
    // The same index/count form that checkPrevious builds, as the two are compared as strings.
    w.member("shard",
             std::to_string(options_.shardIndex) + "/" + std::to_string(options_.shardCount));
    w.member("jobs", jobs_).member("timeout", options_.timeout);
    w.key("memory_limit_mb");
    // A limit of zero or less is written as null.
    options_.memoryLimitMb > 0 ? w.value(options_.memoryLimitMb) : w.null();
    w.member("output_limit", static_cast<unsigned long long>(options_.outputLimit));
    w.member("host", hostName()).member("start", started_);
    w.key("end");
    // Only the state "finished" gets an end time; with any other, "end" is null.
    std::strcmp(state, "finished") == 0 ? w.value(isoNow()) : w.null();
    w.member("state", state);
    w.member("documents", static_cast<unsigned long long>(total_));
    w.member("done", static_cast<unsigned long long>(done_));
    // Folders of the corpus the scan could not read: the run is not over
    // all of it.
    w.key("unreadable").beginArray();
    for (const std::string& folder : unreadable_) {
        w.value(folder);
    }
    w.endArray();
    w.endObject();
    out += '\n';
    return out;
}

// Returns nothing: a failed write shows only in fatal_.
void CorpusRun::writeInfo(const char* state) {
    // The records first: run.json's count must never be ahead of them on
    // disk, or a crash would leave a folder that says more than it holds.
    if (done_ > 0) {
        // done_ starts at the number of kept records, so a continued run syncs here even before
        // its first new document.
        folder_->syncResults();
    }
    std::string error;
    // The write is tried even when fatal_ is already set, but an earlier error is not overwritten
    // by a later one.
    if (!folder_->writeInfo(infoJson(state), error) && fatal_.empty()) {
        fatal_ = error;
    }
}

} // namespace corpus::run
