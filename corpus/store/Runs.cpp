#include "corpus/store/Runs.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace corpus {

namespace fs = std::filesystem;

std::string_view stateName(RunState state) {
    switch (state) {
    case RunState::Finished:
        return "finished";
    case RunState::Interrupted:
        return "interrupted";
    case RunState::InProgress:
        return "in progress";
    }
    return "?";
}

const Record* Run::find(std::string_view document) const {
    const auto it = index.find(document);
    return it == index.end() ? nullptr : &records[it->second];
}

std::string Run::stateText() const {
    std::string out(stateName(state));
    if (state != RunState::Finished) {
        // The records are the truth of what is done; run.json's count may
        // lag behind them.
        long long documents = 0;
        std::size_t done = 0;
        bool counted = true;
        for (const RunPart& part : parts) {
            counted = counted && part.documents;
            documents += part.documents.value_or(0);
            done += part.recorded;
        }
        if (counted) {
            out += (state == RunState::InProgress ? ", " : " after ") + std::to_string(done) +
                   " of " + std::to_string(documents) + " documents" +
                   (state == RunState::InProgress ? " done" : "");
        }
    }
    if (!missingShards.empty()) {
        out += missingShards.size() == 1 ? "; shard " : "; shards ";
        for (std::size_t i = 0; i < missingShards.size(); ++i) {
            out += i == 0 ? "" : i + 1 == missingShards.size() ? " and " : ", ";
            out += std::to_string(missingShards[i]) + "/" + std::to_string(shardCount);
        }
        out += " missing";
    }
    return out;
}

namespace {

enum class Hold { Free, Held, Unknown };

// Whether someone holds an exclusive flock on `path`: a shared one is taken
// and let go at once.
Hold holdOn(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) {
        return errno == ENOENT ? Hold::Free : Hold::Unknown;
    }
    Hold hold = Hold::Free;
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        hold = errno == EWOULDBLOCK ? Hold::Held : Hold::Unknown;
    }
    ::close(fd); // releases the shared lock, if taken
    return hold;
}

} // namespace

RunState stateOf(const std::string& folder, const json::Value& info) {
    // The folder's own lock holds when run.lock has been deleted; run.lock
    // is what runners of earlier versions, and file systems that lock no
    // folders, have.
    const Hold onFolder = holdOn(folder, O_DIRECTORY);
    const Hold onFile = holdOn(fs::path(folder) / "run.lock", 0);
    if (onFolder == Hold::Held || onFile == Hold::Held) {
        // A runner is at work in it now, whatever run.json says yet.
        return RunState::InProgress;
    }
    const std::string state = info.stringOr("state");
    if (state.empty()) {
        // Written before run.json said so: a finished run has its end.
        const json::Value* end = info.find("end");
        return end != nullptr && !end->isNull() ? RunState::Finished : RunState::Interrupted;
    }
    if (state == "finished") {
        return RunState::Finished;
    }
    // "in progress" with no runner holding the folder: the runner died.
    // With no way to tell, run.json is believed.
    const bool unknown = onFolder == Hold::Unknown && onFile == Hold::Unknown;
    return state == "in progress" && unknown ? RunState::InProgress : RunState::Interrupted;
}

namespace {

std::optional<json::Value> readInfo(const fs::path& folder, std::string& why) {
    std::ifstream in(folder / "run.json", std::ios::binary);
    if (!in) {
        why = "cannot be opened";
        return std::nullopt;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto value = json::parse(text, &why);
    if (value && value->type != json::Value::Type::Object) {
        why = "holds no object";
        return std::nullopt;
    }
    return value;
}

// Shards of one run share the request and the library; the inputs may lie
// elsewhere on each machine.
bool sameRun(const json::Value& a, const json::Value& b) {
    const json::Value* requestA = a.find("request");
    const json::Value* requestB = b.find("request");
    const json::Value* libraryA = a.find("library");
    const json::Value* libraryB = b.find("library");
    const auto sha = [](const json::Value* library) {
        return library != nullptr ? library->stringOr("sha256") : std::string();
    };
    return (requestA == nullptr) == (requestB == nullptr) &&
           (requestA == nullptr || json::equal(*requestA, *requestB)) &&
           sha(libraryA) == sha(libraryB);
}

// "K/N" with 1 <= K <= N.
bool parseShard(const std::string& text, int& k, int& n) {
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) {
        return false;
    }
    const char* end = text.data() + text.size();
    const auto a = std::from_chars(text.data(), text.data() + slash, k);
    const auto b = std::from_chars(text.data() + slash + 1, end, n);
    return a.ec == std::errc() && a.ptr == text.data() + slash && b.ec == std::errc() &&
           b.ptr == end && k >= 1 && k <= n;
}

std::optional<long long> count(const json::Value& info, std::string_view key) {
    const json::Value* v = info.find(key);
    return v != nullptr ? v->integer<long long>() : std::nullopt;
}

// A relative path with no empty, "." or ".." component.
bool plainRelative(std::string_view name) {
    if (name.empty() || name.front() == '/') {
        return false;
    }
    for (std::size_t start = 0;;) {
        const std::size_t slash = name.find('/', start);
        const std::string_view part = name.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        start = slash + 1;
    }
}

// What in a run folder's records contradicts the folder itself: run.json's
// counts, a record cut short in a run said to be finished, a document
// recorded twice. Empty when nothing does. A run in progress is read as it
// stands: its runner writes run.json's counts at its end.
std::string damageOf(const RunPart& part, const std::vector<Record>& records, bool cutShort) {
    std::set<std::string_view> seen;
    for (const Record& r : records) {
        // A document's name is a path below a corpus root, and readers join
        // it to folders of their own (score's references): it may not leave.
        if (!plainRelative(r.document)) {
            return "results.jsonl records a document named " + json::quoted(r.document) +
                   ", which no corpus has";
        }
        if (!seen.insert(r.document).second) {
            // A runner refuses a folder in use, and one holding this.
            return "results.jsonl records " + json::quoted(r.document) +
                   " twice, as two runs writing into it at once would";
        }
    }
    if (part.state == RunState::InProgress) {
        return {};
    }
    const std::string holds = "results.jsonl holds " + std::to_string(part.recorded) +
                              (part.recorded == 1 ? " record" : " records");
    if (part.state == RunState::Finished && cutShort) {
        return "its last record is cut short, though run.json says the run finished";
    }
    if (part.state == RunState::Finished && part.documents &&
        static_cast<long long>(part.recorded) != *part.documents) {
        return "run.json says the run finished its " + std::to_string(*part.documents) +
               " documents, " + holds;
    }
    if (part.done && static_cast<long long>(part.recorded) < *part.done) {
        return "run.json says " + std::to_string(*part.done) + " documents were done, " + holds;
    }
    if (part.documents && static_cast<long long>(part.recorded) > *part.documents) {
        return "run.json says the run has " + std::to_string(*part.documents) + " documents, " +
               holds;
    }
    return {};
}

} // namespace

std::optional<Run> loadRun(const std::vector<std::string>& arguments, std::string& error) {
    Run run;
    // The folder of runs each folder was found in, "" for one named itself:
    // two runs of one such folder that are no shards of one run were never
    // meant to be read as one.
    std::vector<std::string> foundIn;
    for (const std::string& argument : arguments) {
        std::error_code ec;
        if (fs::exists(fs::path(argument) / "run.json", ec)) {
            run.folders.push_back(argument);
            foundIn.emplace_back();
            continue;
        }
        if (!fs::exists(fs::symlink_status(argument, ec))) {
            error = "'" + argument + "' does not exist";
            return std::nullopt;
        }
        if (!fs::is_directory(argument, ec)) {
            error = "'" + argument + "' is no run folder (no run.json)";
            return std::nullopt;
        }
        std::vector<std::string> inner;
        fs::directory_iterator it(argument, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code entryError;
            if (it->is_directory(entryError) && fs::exists(it->path() / "run.json", entryError)) {
                inner.push_back(it->path().string());
            }
        }
        if (ec) {
            error = "'" + argument + "' cannot be read: " + ec.message();
            return std::nullopt;
        }
        if (inner.empty()) {
            error = "'" + argument + "' holds neither run.json nor run folders";
            return std::nullopt;
        }
        std::sort(inner.begin(), inner.end());
        run.folders.insert(run.folders.end(), inner.begin(), inner.end());
        foundIn.resize(run.folders.size(), argument);
    }
    std::map<int, std::string> shards; // K: its folder
    for (std::size_t i = 0; i < run.folders.size(); ++i) {
        const std::string& folder = run.folders[i];
        std::string why;
        auto info = readInfo(folder, why);
        if (!info) {
            error = folder + "/run.json cannot be read: " + why;
            return std::nullopt;
        }
        RunPart part;
        part.folder = folder;
        part.state = stateOf(folder, *info);
        const std::string shard = info->stringOr("shard", "1/1");
        if (!parseShard(shard, part.shardIndex, part.shardCount)) {
            error = folder + "/run.json: the shard '" + shard + "' is no K/N";
            return std::nullopt;
        }
        part.documents = count(*info, "documents");
        part.done = count(*info, "done");
        // Two runs of one folder that are both whole (1/1) are two runs, not
        // shards of one: the folder was named where one of them was meant.
        const std::string& holder = foundIn[i];
        if (i > 0 && !holder.empty() && holder == foundIn[0] && part.shardCount == 1 &&
            shards.contains(1)) {
            error =
                "'" + holder + "' holds several runs (" + shards[1] + ", " + folder + "); name one";
            return std::nullopt;
        }
        if (i == 0) {
            run.info = *info;
            run.shardCount = part.shardCount;
        } else if (!sameRun(*info, run.info)) {
            error = folder + " is a run of another request or library than " + run.folders[0] +
                    "; they cannot be read as one run";
            return std::nullopt;
        } else if (part.shardCount != run.shardCount) {
            error = folder + " is shard " + shard + ", " + run.folders[0] + " one of " +
                    std::to_string(run.shardCount) + "; they cannot be read as one run";
            return std::nullopt;
        }
        if (const auto [at, fresh] = shards.emplace(part.shardIndex, folder); !fresh) {
            error = folder + " and " + at->second + " are both shard " + shard;
            return std::nullopt;
        }
        part.info = std::move(*info);
        bool cutShort = false;
        std::vector<Record> records = readResults(folder, nullptr, error, &cutShort);
        if (!error.empty()) {
            return std::nullopt;
        }
        part.recorded = records.size();
        if (const std::string damage = damageOf(part, records, cutShort); !damage.empty()) {
            error = folder + " is damaged: " + damage +
                    "; run it again with the same -o to do again what is missing, or with "
                    "--restart";
            return std::nullopt;
        }
        for (Record& record : records) {
            run.records.push_back(std::move(record));
        }
        run.state = std::max(run.state, part.state);
        run.parts.push_back(std::move(part));
    }
    for (int k = 1; k <= run.shardCount; ++k) {
        if (!shards.contains(k)) {
            run.missingShards.push_back(k);
        }
    }
    std::stable_sort(run.records.begin(), run.records.end(),
                     [](const Record& a, const Record& b) { return a.document < b.document; });
    for (std::size_t i = 0; i < run.records.size(); ++i) {
        const Record& r = run.records[i];
        if (!run.index.emplace(r.document, i).second) {
            error = "'" + r.document + "' is recorded twice (in " + r.folder + " and " +
                    run.records[run.index[r.document]].folder + ")";
            return std::nullopt;
        }
    }
    // Reduced files of a PDF that has changed since are not this run's.
    for (const RunPart& part : run.parts) {
        for (auto& [document, reduced] : readReduced(part.folder)) {
            const Record* r = run.find(document);
            if (r != nullptr && r->folder == part.folder &&
                (r->pdfSha256.empty() || r->pdfSha256 == reduced.pdfSha256)) {
                run.reduced.insert_or_assign(document, std::move(reduced));
            }
        }
    }
    return run;
}

} // namespace corpus
