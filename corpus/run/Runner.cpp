// The run: documents handed to a pool of workers, each answer recorded the
// moment it arrives.
//
// One thread and one poll() loop over every worker's answer pipe, output
// capture and pidfd, and the stop signals' pipe. A worker's deadline is the
// only clock that ends a call, and it runs until the worker is gone: nothing
// here waits on a worker, whatever the library does in it. Records are
// appended with one write() each to a file opened O_APPEND and never
// buffered, so a runner killed at any moment leaves whole lines (and at
// worst the start of one, which is cut off when the run continues).

#include "corpus/run/Runner.h"

#include "corpus/run/ChildProcess.h"
#include "corpus/run/Corpus.h"
#include "corpus/run/OutputCapture.h"
#include "corpus/run/Progress.h"
#include "corpus/run/RunFolder.h"
#include "corpus/run/StagedLibrary.h"
#include "corpus/run/StopSignals.h"
#include "corpus/store/Json.h"
#include "corpus/store/Records.h"
#include "corpus/store/Request.h"
#include "corpus/store/Sha256.h"
#include "corpus/worker/Protocol.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef FOLIVOX_PROBE_VERSION
#define FOLIVOX_PROBE_VERSION "0"
#endif

namespace corpus {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// How long a worker whose channel closed may take to end on its own before
// it counts as broken: an exit closes the channel a moment before the
// kernel reports the end.
constexpr auto kChannelGrace = 500ms;

std::string isoNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

std::string hostName() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

int cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return std::max(1, CPU_COUNT(&set));
    }
    return static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

std::string signalName(int signo) {
    if (const char* abbrev = sigabbrev_np(signo)) {
        return std::string("SIG") + abbrev;
    }
    return "signal " + std::to_string(signo);
}

// The worker lies beside the runner in the build tree, and in libexec when
// installed; FOLIVOX_PROBE_WORKER names another.
std::string findWorker() {
    if (const char* given = std::getenv("FOLIVOX_PROBE_WORKER"); given && *given) {
        return given;
    }
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return {};
    }
    for (const fs::path& candidate :
         {self.parent_path() / "folivox-probe-worker",
          self.parent_path() / ".." / "libexec" / "folivox-probe-worker"}) {
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate.lexically_normal().string();
        }
    }
    return {};
}

std::string readTail(const fs::path& file, std::size_t bytes) {
    std::FILE* in = std::fopen(file.c_str(), "rbe");
    if (in == nullptr) {
        return {};
    }
    std::fseek(in, 0, SEEK_END);
    const long size = std::ftell(in);
    std::fseek(in, size > static_cast<long>(bytes) ? size - static_cast<long>(bytes) : 0, SEEK_SET);
    std::string tail(bytes, '\0');
    tail.resize(std::fread(tail.data(), 1, bytes, in));
    std::fclose(in);
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) {
        tail.pop_back();
    }
    return tail;
}

// A document's size and modification time, which tell cheaply whether its
// bytes may have changed since it was recorded.
struct FileStamp {
    std::int64_t size = -1;
    std::int64_t mtimeNs = 0;
};

FileStamp stampOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return {};
    }
    return {static_cast<std::int64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

struct InFlight {
    std::size_t document = 0; // index into the pending list
    std::uint64_t id = 0;
    Clock::time_point start;
    Clock::time_point deadline;
    std::optional<std::int32_t> pages;
    std::string pdfSha256;
    FileStamp stamp;
};

// A worker as the run sees it: the process, its two protocol pipes and the
// capture of its output, and the document it has.
struct Worker {
    Worker(run::ChildProcess p, run::UniqueFd to, run::UniqueFd from, run::OutputCapture out)
        : process(std::move(p)), toWorker(std::move(to)), fromWorker(std::move(from)),
          output(std::move(out)) {}

    run::ChildProcess process;
    run::UniqueFd toWorker;
    run::UniqueFd fromWorker;
    run::OutputCapture output;
    protocol::FrameReader reader;
    bool ready = false; // Hello received
    std::optional<InFlight> job;
    // Killed, its document recorded: only its end is still to be seen.
    bool dying = false;
    std::optional<Clock::time_point> channelClosedAt;
};

class CorpusRun {
public:
    explicit CorpusRun(const RunOptions& options) : options_(options) {}

    int execute();

private:
    int usage(const std::string& message) {
        std::fprintf(stderr, "folivox-probe run: %s\n", message.c_str());
        return 2;
    }
    bool checkPrevious(std::string& error) const;
    bool checkIdentity(std::string& error) const;
    bool planDocuments(std::vector<Document> shard, std::string& error);
    std::string infoJson(const char* state) const;
    void writeInfo(const char* state);
    std::optional<Worker> spawn(std::string& error);
    bool startFirstWorker();
    void record(Record record);
    void dispatch(Worker& w);
    void read(Worker& w);
    void onFrame(Worker& w, const std::string& payload);
    void onResult(Worker& w, const protocol::Result& result);
    void onBroken(Worker& w, const std::string& what);
    void onWorkerGone(Worker& w, const run::ProcessEnd& end);
    void onTimeout(Worker& w);
    Record baseRecord(Worker& w);
    std::set<pid_t> workerPids() const;
    bool refill(std::string& error);
    void loop();
    void endWorkers();

    const RunOptions& options_;
    std::optional<run::RunFolder> folder_;
    std::optional<run::StagedLibrary> library_;
    std::optional<run::StopSignals> signals_;
    std::optional<run::Progress> progress_;
    std::vector<std::string> inputs_; // absolute, as run.json holds them
    std::vector<Document> pending_;
    std::size_t next_ = 0;
    std::size_t total_ = 0;
    std::size_t done_ = 0;
    std::size_t doneBefore_ = 0;
    std::map<Status, std::size_t> counts_;
    std::string started_;
    std::string workerProgram_;
    std::vector<std::string> workerEnvironment_;
    run::UniqueFd devNull_;
    std::string libraryPath_;
    std::string librarySha_;
    std::string libraryBuildId_;
    std::list<Worker> workers_;
    std::uint64_t nextId_ = 1;
    int jobs_ = 1;
    int startFailures_ = 0;
    bool everReady_ = false;
    bool stopAnnounced_ = false;
    bool infoWritten_ = false; // run.json is this run's
    std::string fatal_;
};

bool CorpusRun::checkPrevious(std::string& error) const {
    const auto& previous = folder_->previousInfo();
    if (!previous) {
        return true;
    }
    const std::string& dir = options_.runDir;
    const json::Value* request = previous->find("request");
    const auto before = request ? requestFrom(*request) : std::nullopt;
    if (!before || !(*before == options_.request)) {
        error = "'" + dir + "' holds a run with another request (" +
                (request ? json::serialize(*request) : std::string("none")) + ", now " +
                requestJson(options_.request) +
                "); give --restart to start it again, or another -o";
        return false;
    }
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

// What is left to do: the shard's documents without a record, and those
// whose bytes changed since theirs was made.
bool CorpusRun::planDocuments(std::vector<Document> shard, std::string& error) {
    auto earlier = folder_->readEarlier(error);
    if (!earlier) {
        error += "; give --restart to start again";
        return false;
    }
    std::map<std::string, const Document*, std::less<>> byKey;
    for (const Document& d : shard) {
        byKey.emplace(d.key, &d);
    }
    std::vector<Record> kept;
    std::vector<std::string> changed;
    std::vector<std::string> gone;
    for (Record& r : *earlier) {
        const auto it = byKey.find(r.document);
        if (it == byKey.end()) {
            gone.push_back(r.document);
            continue;
        }
        const FileStamp now = stampOf(it->second->path);
        if (now.size != r.size || now.mtimeNs != r.pdfMtimeNs) {
            const auto sha = sha256OfFile(it->second->path);
            if (!sha || *sha != r.pdfSha256) {
                changed.push_back(r.document);
                continue;
            }
        }
        kept.push_back(std::move(r));
    }
    if ((!changed.empty() || !gone.empty()) && !folder_->rewriteResults(kept, error)) {
        return false;
    }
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
    if (!gone.empty()) {
        progress_->say(std::to_string(gone.size()) +
                       (gone.size() == 1 ? " recorded document is" : " recorded documents are") +
                       " no longer in the corpus; their records are dropped: " + listed(gone));
    }
    std::set<std::string, std::less<>> recorded;
    for (const Record& r : kept) {
        recorded.insert(r.document);
        ++counts_[r.status];
    }
    for (Document& d : shard) {
        if (recorded.count(d.key) == 0) {
            pending_.push_back(std::move(d));
        }
    }
    total_ = pending_.size() + kept.size();
    done_ = doneBefore_ = kept.size();
    return folder_->openResults(error);
}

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
    w.member("shard",
             std::to_string(options_.shardIndex) + "/" + std::to_string(options_.shardCount));
    w.member("jobs", jobs_).member("timeout", options_.timeout);
    w.key("memory_limit_mb");
    options_.memoryLimitMb > 0 ? w.value(options_.memoryLimitMb) : w.null();
    w.member("output_limit", static_cast<unsigned long long>(options_.outputLimit));
    w.member("host", hostName()).member("start", started_);
    w.key("end");
    std::strcmp(state, "finished") == 0 ? w.value(isoNow()) : w.null();
    w.member("state", state);
    w.member("documents", static_cast<unsigned long long>(total_));
    w.member("done", static_cast<unsigned long long>(done_));
    w.endObject();
    out += '\n';
    return out;
}

void CorpusRun::writeInfo(const char* state) {
    std::string error;
    if (!folder_->writeInfo(infoJson(state), error) && fatal_.empty()) {
        fatal_ = error;
    }
}

std::optional<Worker> CorpusRun::spawn(std::string& error) {
    int jobs[2], answers[2], output[2];
    if (pipe2(jobs, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return std::nullopt;
    }
    run::UniqueFd jobRead(jobs[0]), jobWrite(jobs[1]);
    if (pipe2(answers, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return std::nullopt;
    }
    run::UniqueFd answerRead(answers[0]), answerWrite(answers[1]);
    if (pipe2(output, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return std::nullopt;
    }
    run::UniqueFd outputRead(output[0]), outputWrite(output[1]);
    run::SpawnSpec spec;
    spec.program = workerProgram_;
    spec.arguments = {std::to_string(getpid()), std::to_string(options_.memoryLimitMb)};
    spec.environment = workerEnvironment_;
    spec.descriptors = {{STDIN_FILENO, devNull_.get()},
                        {STDOUT_FILENO, outputWrite.get()},
                        {STDERR_FILENO, outputWrite.get()},
                        {protocol::kJobFd, jobRead.get()},
                        {protocol::kAnswerFd, answerWrite.get()}};
    auto process = run::ChildProcess::spawn(spec, error);
    if (!process) {
        return std::nullopt;
    }
    fcntl(answerRead.get(), F_SETFL, fcntl(answerRead.get(), F_GETFL) | O_NONBLOCK);
    fcntl(outputRead.get(), F_SETFL, fcntl(outputRead.get(), F_GETFL) | O_NONBLOCK);
    return Worker(
        std::move(*process), std::move(jobWrite), std::move(answerRead),
        run::OutputCapture(std::move(outputRead), folder_->workerLog(), options_.outputLimit));
}

void CorpusRun::record(Record r) {
    std::string error;
    if (!folder_->append(r, error) && fatal_.empty()) {
        fatal_ = error;
    }
    ++counts_[r.status];
    ++done_;
    progress_->update(counts_, done_, false);
}

Record CorpusRun::baseRecord(Worker& w) {
    const InFlight& job = *w.job;
    const Document& d = pending_[job.document];
    Record r;
    r.document = d.key;
    r.path = d.path;
    r.size = job.stamp.size >= 0 ? job.stamp.size : d.size;
    r.pdfMtimeNs = job.stamp.mtimeNs;
    r.pdfSha256 = job.pdfSha256;
    r.pages = job.pages;
    r.seconds = std::chrono::duration<double>(Clock::now() - job.start).count();
    r.call = job.pages ? "GetFolivox" : "GetPDFPageCount";
    const run::CapturedOutput printed = w.output.endDocument();
    r.outputBytes = printed.bytes;
    r.outputCut = printed.cut;
    r.output = printed.file;
    if (!printed.error.empty()) {
        r.message = printed.error;
    }
    return r;
}

void CorpusRun::dispatch(Worker& w) {
    const std::size_t index = next_++;
    const Document& d = pending_[index];
    const fs::path& dir = folder_->path();
    protocol::Job job;
    job.id = nextId_++;
    const std::string stored = run::storedName(d.key, ".txt");
    job.textPath = (dir / "text" / stored).string();
    job.request = options_.request;
    job.request.pdfPath = d.path;
    if (job.request.option == folivox::ExtractionOption::TextFile) {
        job.request.targetPath = (dir / "delivered" / stored).string();
    }
    InFlight flight;
    flight.document = index;
    flight.id = job.id;
    flight.stamp = stampOf(d.path);
    flight.start = Clock::now();
    flight.deadline = flight.start + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(options_.timeout));
    w.job = flight;
    const std::string log = run::storedName(d.key, ".log");
    w.output.beginDocument((dir / "output" / log).string(), "output/" + log);
    // A worker gone before it could take the job is seen through its pidfd,
    // and the document recorded then.
    protocol::writeAll(w.toWorker.get(), protocol::encode(job));
}

void CorpusRun::onBroken(Worker& w, const std::string& what) {
    const long peakKb = w.process.peakResidentKb();
    w.process.kill();
    w.dying = true;
    w.fromWorker.reset();
    if (!w.job) {
        return;
    }
    Record r = baseRecord(w);
    r.peakKb = peakKb;
    r.status = Status::Broken;
    r.message = what + " (in " + r.call + ")";
    w.job.reset();
    record(std::move(r));
}

void CorpusRun::onResult(Worker& w, const protocol::Result& result) {
    Record r = baseRecord(w);
    const Document& d = pending_[w.job->document];
    r.seconds = result.seconds;
    r.peakKb = result.peakKb;
    r.pages = result.pagesKnown ? std::optional(result.pages) : std::nullopt;
    r.call = result.call;
    if (!result.message.empty()) {
        r.message = result.message;
    }
    r.returned = result.returned;
    switch (result.outcome) {
    case protocol::Outcome::Ok:
        r.status = Status::Ok;
        r.length = result.length;
        r.sha256 = result.sha256;
        r.errorText = result.errorText;
        r.text = (result.delivered ? "delivered/" : "text/") + run::storedName(d.key, ".txt");
        break;
    case protocol::Outcome::Null:
        r.status = Status::Null;
        break;
    case protocol::Outcome::Fault:
        r.status = Status::Fault;
        r.signal = result.signal;
        r.address = result.address;
        r.module = result.module;
        break;
    case protocol::Outcome::Exception:
        r.status = Status::Exception;
        break;
    case protocol::Outcome::OutOfMemory:
        r.status = Status::OutOfMemory;
        r.memoryLimitMb = options_.memoryLimitMb;
        break;
    case protocol::Outcome::Unstored:
        r.status = Status::Unstored;
        break;
    case protocol::Outcome::Undelivered:
        r.status = Status::Undelivered;
        break;
    }
    w.job.reset();
    const Status status = r.status;
    record(std::move(r));
    if (status != Status::Ok && status != Status::Null && status != Status::Unstored &&
        status != Status::Undelivered) {
        // It ends by itself, its state no longer to be trusted.
        w.process.kill();
        w.dying = true;
    }
}

void CorpusRun::onFrame(Worker& w, const std::string& payload) {
    const auto kind = protocol::kindOf(payload);
    if (kind == protocol::Kind::Hello) {
        if (const auto hello = protocol::decodeHello(payload)) {
            w.ready = true;
            everReady_ = true;
            startFailures_ = 0;
            if (libraryPath_.empty()) {
                libraryPath_ = hello->libraryPath;
            }
            return;
        }
    } else if (kind == protocol::Kind::Begin) {
        if (const auto begin = protocol::decodeBegin(payload); begin && w.job) {
            if (begin->id == w.job->id) {
                w.job->pdfSha256 = begin->pdfSha256;
                return;
            }
        }
    } else if (kind == protocol::Kind::Stage) {
        if (const auto stage = protocol::decodeStage(payload); stage && w.job) {
            if (stage->id == w.job->id) {
                w.job->pages = stage->pages;
                return;
            }
        }
    } else if (kind == protocol::Kind::Result) {
        if (const auto result = protocol::decodeResult(payload); result && w.job) {
            if (result->id == w.job->id) {
                onResult(w, *result);
                return;
            }
        }
    }
    onBroken(w, "the worker sent a message that is not the protocol's (" +
                    std::to_string(payload.size()) + " bytes, kind " +
                    std::to_string(payload.empty() ? -1 : static_cast<unsigned char>(payload[0])) +
                    ")");
}

void CorpusRun::read(Worker& w) {
    for (;;) {
        char chunk[16 * 1024];
        const ssize_t n = ::read(w.fromWorker.get(), chunk, sizeof chunk);
        if (n > 0) {
            w.reader.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            w.fromWorker.reset();
            w.channelClosedAt = Clock::now();
        }
        break;
    }
    while (!w.dying) {
        const auto payload = w.reader.next();
        if (!payload) {
            break;
        }
        onFrame(w, *payload);
    }
    if (w.reader.broken() && !w.dying) {
        onBroken(w, "the worker sent a frame beyond the protocol's limit");
    }
}

void CorpusRun::onWorkerGone(Worker& w, const run::ProcessEnd& end) {
    w.output.readAvailable();
    if (w.dying) {
        return;
    }
    if (!w.job) {
        if (!w.ready) {
            ++startFailures_;
            if (!everReady_ || startFailures_ >= 3) {
                std::string why;
                if (WIFEXITED(end.status)) {
                    why = "exit code " + std::to_string(WEXITSTATUS(end.status));
                } else if (WIFSIGNALED(end.status)) {
                    why = signalName(WTERMSIG(end.status));
                }
                const std::string log = readTail(folder_->path() / "worker.log", 600);
                fatal_ = "the worker ended before it was ready (" + why + ")" +
                         (log.empty() ? std::string() : ": " + log);
            }
        }
        return;
    }
    Record r = baseRecord(w);
    r.peakKb = end.maxRssKb;
    if (WIFSIGNALED(end.status)) {
        r.status = Status::Killed;
        r.signalNumber = WTERMSIG(end.status);
        r.signal = signalName(r.signalNumber);
    } else if (WIFEXITED(end.status) && WEXITSTATUS(end.status) == protocol::kChannelLostExit) {
        r.status = Status::Broken;
        r.message = "the worker lost its channel to the runner in " + r.call +
                    ": the library closed or replaced descriptors it did not open";
    } else {
        r.status = Status::Exited;
        r.exitCode = WIFEXITED(end.status) ? WEXITSTATUS(end.status) : -1;
    }
    w.job.reset();
    record(std::move(r));
}

void CorpusRun::onTimeout(Worker& w) {
    // The worker starts each document's peak afresh, so what it shows now is
    // this document's.
    const long peakKb = w.process.peakResidentKb();
    w.process.kill();
    Record r = baseRecord(w);
    r.peakKb = peakKb;
    r.status = Status::Timeout;
    r.timeout = options_.timeout;
    r.seconds = options_.timeout;
    w.job.reset();
    w.dying = true;
    record(std::move(r));
}

std::set<pid_t> CorpusRun::workerPids() const {
    std::set<pid_t> pids;
    for (const Worker& w : workers_) {
        if (!w.process.reaped()) {
            pids.insert(w.process.pid());
        }
    }
    return pids;
}

// Keeps `jobs_` workers alive while there is work for them.
bool CorpusRun::refill(std::string& error) {
    std::size_t alive = 0;
    std::size_t busy = 0;
    for (const Worker& w : workers_) {
        alive += w.dying ? 0 : 1;
        busy += w.job ? 1 : 0;
    }
    const std::size_t wanted =
        std::min<std::size_t>(static_cast<std::size_t>(jobs_), pending_.size() - next_ + busy);
    while (alive < wanted) {
        auto w = spawn(error);
        if (!w) {
            return false;
        }
        workers_.push_back(std::move(*w));
        ++alive;
    }
    return true;
}

void CorpusRun::loop() {
    std::vector<pollfd> fds;
    std::vector<std::pair<Worker*, int>> owners; // per pollfd past the first: whose, which
    auto lastOrphanCheck = Clock::now();
    for (;;) {
        if (!fatal_.empty()) {
            break;
        }
        const run::StopLevel level = signals_->level();
        if (level == run::StopLevel::Now) {
            break;
        }
        std::size_t inFlight = 0;
        for (const Worker& w : workers_) {
            inFlight += w.job ? 1 : 0;
        }
        if (level == run::StopLevel::Finish && !stopAnnounced_) {
            stopAnnounced_ = true;
            if (inFlight > 0) {
                progress_->say("stopping: " + std::to_string(inFlight) +
                               (inFlight == 1 ? " document is" : " documents are") +
                               " still in flight and will finish; press Ctrl+C again to stop "
                               "them now (they are done again when the run continues)");
            }
        }
        if (level == run::StopLevel::None) {
            std::string error;
            if (!refill(error)) {
                fatal_ = error;
                break;
            }
            for (Worker& w : workers_) {
                if (w.ready && !w.job && !w.dying && next_ < pending_.size()) {
                    dispatch(w);
                    ++inFlight;
                }
            }
        }
        const bool anyDying =
            std::any_of(workers_.begin(), workers_.end(), [](const Worker& w) { return w.dying; });
        if (inFlight == 0 && (level != run::StopLevel::None || next_ >= pending_.size()) &&
            !anyDying) {
            break;
        }

        fds.clear();
        owners.clear();
        fds.push_back({signals_->fd(), POLLIN, 0});
        auto wake = Clock::now() + (progress_->terminal() ? 100ms : 1000ms);
        for (Worker& w : workers_) {
            if (w.fromWorker) {
                fds.push_back({w.fromWorker.get(), POLLIN, 0});
                owners.emplace_back(&w, 0);
            }
            if (w.output.open()) {
                fds.push_back({w.output.fd(), POLLIN, 0});
                owners.emplace_back(&w, 1);
            }
            if (w.process.pidfd() >= 0) {
                fds.push_back({w.process.pidfd(), POLLIN, 0});
                owners.emplace_back(&w, 2);
            } else {
                wake = std::min(wake, Clock::now() + 20ms);
            }
            if (w.job) {
                wake = std::min(wake, w.job->deadline);
            }
            if (w.channelClosedAt && w.job) {
                wake = std::min(wake, *w.channelClosedAt + kChannelGrace);
            }
        }
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now());
        const int ready =
            ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long>(0, wait.count() + 1)));
        if (ready < 0 && errno != EINTR) {
            fatal_ = std::string("poll: ") + std::strerror(errno);
            break;
        }
        if (fds[0].revents & POLLIN) {
            if (signals_->drain()) {
                progress_->resized();
            }
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            Worker& w = *owners[i - 1].first;
            switch (owners[i - 1].second) {
            case 0:
                if (w.fromWorker) {
                    read(w);
                }
                break;
            case 1:
                w.output.readAvailable();
                break;
            default:
                break; // its end is looked at below
            }
        }
        const auto now = Clock::now();
        for (Worker& w : workers_) {
            if (const auto end = w.process.tryReap()) {
                // Answers sent before the end count.
                if (w.fromWorker) {
                    read(w);
                }
                onWorkerGone(w, *end);
                continue;
            }
            if (w.job && now >= w.job->deadline) {
                onTimeout(w);
            } else if (w.job && w.channelClosedAt && now >= *w.channelClosedAt + kChannelGrace) {
                onBroken(w, "the worker's channel to the runner closed while it was alive: the "
                            "library closed descriptors it did not open");
            }
        }
        workers_.remove_if([](const Worker& w) { return w.process.reaped(); });
        if (now - lastOrphanCheck >= 200ms) {
            lastOrphanCheck = now;
            run::killOrphans(workerPids());
        }
        progress_->update(counts_, done_, false);
    }
}

void CorpusRun::endWorkers() {
    // A worker between documents ends when its jobs pipe closes; one that
    // does not (a library's thread, a destructor that hangs) is killed.
    for (Worker& w : workers_) {
        w.toWorker.reset();
        if (w.job || !w.ready) {
            w.process.kill();
        }
    }
    const auto deadline = Clock::now() + 1s;
    while (Clock::now() < deadline && std::any_of(workers_.begin(), workers_.end(),
                                                  [](Worker& w) { return !w.process.tryReap(); })) {
        ::usleep(5000);
    }
    workers_.clear(); // kills and reaps what is left
    // What the library left behind, daemonised out of the workers' groups.
    for (int i = 0; i < 100 && run::killOrphans({}) > 0; ++i) {
        ::usleep(10000);
    }
}

bool CorpusRun::startFirstWorker() {
    std::string error;
    auto first = spawn(error);
    if (!first) {
        fatal_ = error;
        return false;
    }
    workers_.push_back(std::move(*first));
    Worker& w = workers_.back();
    const auto deadline = Clock::now() + 60s;
    while (!w.ready && fatal_.empty() && signals_->level() == run::StopLevel::None) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            fatal_ = "the worker did not start within 60 s";
            break;
        }
        pollfd p[2] = {{w.fromWorker.get(), POLLIN, 0}, {w.output.fd(), POLLIN, 0}};
        ::poll(p, w.output.open() ? 2 : 1, static_cast<int>(std::min<long>(left.count(), 50)));
        w.output.readAvailable();
        if (w.fromWorker) {
            read(w);
        }
        if (const auto end = w.process.tryReap()) {
            onWorkerGone(w, *end);
            if (fatal_.empty()) {
                fatal_ = "the worker ended before it was ready";
            }
        } else if (!w.fromWorker && !w.ready) {
            w.process.kill();
        }
    }
    return w.ready && fatal_.empty();
}

int CorpusRun::execute() {
    std::string error;
    auto documents = collect(options_.inputs, error);
    if (!documents) {
        return usage(error);
    }
    for (const std::string& input : options_.inputs) {
        std::error_code ec;
        const fs::path resolved = fs::weakly_canonical(fs::absolute(input, ec), ec);
        inputs_.push_back(ec ? input : resolved.string());
    }
    std::vector<Document> shard;
    for (Document& d : *documents) {
        if (inShard(d.key, options_.shardIndex, options_.shardCount)) {
            // Absolute, so that a library changing its working directory
            // cannot lose the documents after it.
            std::error_code ec;
            const fs::path absolute = fs::absolute(d.path, ec);
            d.path = ec ? d.path : absolute.lexically_normal().string();
            shard.push_back(std::move(d));
        }
    }
    folder_ = run::RunFolder::open(options_.runDir, options_.restart, error);
    if (!folder_) {
        return usage(error);
    }
    if (!checkPrevious(error)) {
        return usage(error);
    }
    library_ = run::StagedLibrary::stage(options_.library, error);
    if (!library_) {
        return usage(error);
    }
    workerProgram_ = findWorker();
    if (workerProgram_.empty()) {
        return usage("folivox-probe-worker is missing beside the program and in ../libexec");
    }
    workerEnvironment_ = library_->workerEnvironment();
    devNull_.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!devNull_) {
        return usage(std::string("cannot open /dev/null: ") + std::strerror(errno));
    }
    progress_.emplace(options_.quiet, 0, 0);
    if (!planDocuments(std::move(shard), error)) {
        return usage(error);
    }
    const auto& previous = folder_->previousInfo();
    started_ = previous ? previous->stringOr("start", isoNow()) : isoNow();
    jobs_ = options_.jobs > 0 ? options_.jobs : cores();
    progress_.emplace(options_.quiet, total_, doneBefore_);
    signals_.emplace();
    if (!signals_->ok()) {
        return usage(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    run::becomeSubreaper();

    // One worker first: it says which library the loader bound, which the
    // run is recorded with and checked against before any document is done.
    if (startFirstWorker()) {
        librarySha_ = sha256OfFile(libraryPath_).value_or("");
        libraryBuildId_ = buildIdOf(libraryPath_);
        if (!checkIdentity(error)) {
            fatal_ = error;
        } else {
            writeInfo("in progress");
            infoWritten_ = true;
            progress_->say(std::to_string(total_) + " documents" +
                           (doneBefore_ > 0 ? " (" + std::to_string(doneBefore_) + " done before)"
                                            : std::string()) +
                           ", " + std::to_string(jobs_) + (jobs_ == 1 ? " worker" : " workers") +
                           ", library " + libraryPath_);
            if (progress_->terminal()) {
                progress_->update(counts_, done_, true);
            }
            loop();
        }
    }
    const run::StopLevel stop = signals_->level();
    endWorkers();
    progress_->finish();
    const bool interrupted = stop != run::StopLevel::None;
    const bool identityKnown = !librarySha_.empty() || !libraryPath_.empty();
    if (!fatal_.empty()) {
        if (infoWritten_) {
            writeInfo("interrupted");
        }
        std::fprintf(stderr, "folivox-probe run: %s\n", fatal_.c_str());
        return 2;
    }
    if (!identityKnown) {
        // Stopped before the first worker was ready: nothing was done.
        return 130;
    }
    const bool finished = !interrupted && done_ == total_;
    writeInfo(finished ? "finished" : "interrupted");
    std::string line = interrupted ? "stopped, " : "done, ";
    line += std::to_string(done_) + " of " + std::to_string(total_) + " documents";
    for (const auto& [status, count] : counts_) {
        if (count > 0) {
            line += ", " + std::string(statusName(status)) + " " + std::to_string(count);
        }
    }
    if (interrupted) {
        line += "; run the same command again to continue";
    }
    progress_->say(line);
    if (!fatal_.empty()) {
        std::fprintf(stderr, "folivox-probe run: %s\n", fatal_.c_str());
        return 2;
    }
    const bool allOk = std::all_of(counts_.begin(), counts_.end(), [](const auto& entry) {
        return entry.first == Status::Ok || entry.second == 0;
    });
    return interrupted ? 130 : (allOk ? 0 : 1);
}

} // namespace

int runCorpus(const RunOptions& options) {
    CorpusRun run(options);
    return run.execute();
}

} // namespace corpus
