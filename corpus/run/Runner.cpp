// The run: documents handed to a pool of workers, each answer recorded the
// moment it arrives.
//
// One thread and one poll() loop over every worker's answer pipe and a
// self-pipe for signals. A worker's deadline is the only clock that ends a
// call; nothing here waits on a worker that might not answer. Records are
// appended with one write() each to a file opened O_APPEND and never
// buffered, so a runner killed at any moment leaves whole lines (and at
// worst the start of one, which is cut off when the run continues).

#include "corpus/run/Runner.h"

#include "corpus/run/Corpus.h"
#include "corpus/store/Json.h"
#include "corpus/store/Records.h"
#include "corpus/store/Sha256.h"
#include "corpus/worker/Protocol.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#ifndef FOLIVOX_PROBE_VERSION
#define FOLIVOX_PROBE_VERSION "0"
#endif

namespace corpus {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string requestJson(const folivox::ExtractionRequest& r) {
    std::string out = "{\"option\":" + std::to_string(static_cast<int>(r.option));
    const auto flag = [&out](const char* name, std::int32_t value) {
        out += ",\"";
        out += name;
        out += "\":";
        out += value != 0 ? "true" : "false";
    };
    flag("hash", r.hashAsResult);
    flag("fast", r.fastWay);
    out += ",\"target\":" + json::quoted(r.targetPath);
    flag("no_leading_spaces", r.noLeadingSpaces);
    out += ",\"prefix\":" + json::quoted(r.pagePrefix);
    flag("positions", r.withPositions);
    out += ",\"page\":" + std::to_string(r.pageNumber);
    flag("sandclock", r.sandclock);
    flag("no_multiple_spaces", r.noMultipleSpaces);
    out += ",\"time_limit\":" + std::to_string(r.timeLimitSeconds);
    flag("word_list", r.wordList);
    out += "}";
    return out;
}

namespace {

volatile sig_atomic_t stopRequests = 0;
int signalPipe[2] = {-1, -1};

extern "C" void onStopSignal(int) {
    stopRequests = stopRequests + 1;
    const int saved = errno;
    const char byte = 's';
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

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
    return std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)) > 0
               ? static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN))
               : 1;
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
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return {};
    }
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::size_t>(in.tellg());
    in.seekg(static_cast<std::streamoff>(size > bytes ? size - bytes : 0));
    std::string tail((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) {
        tail.pop_back();
    }
    return tail;
}

bool writeFileAtomically(const fs::path& path, const std::string& content) {
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out.flush()) {
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    return !ec;
}

std::string formatDuration(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) {
        return "?";
    }
    const long s = std::lround(seconds);
    char buffer[32];
    if (s >= 3600) {
        std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(buffer, sizeof buffer, "%ld:%02ld", s / 60, s % 60);
    }
    return buffer;
}

// Standard error: a bar redrawn in place on a terminal, a plain line every
// few seconds elsewhere, nothing when quiet.
class Progress {
public:
    Progress(bool quiet, std::size_t total, std::size_t doneBefore)
        : quiet_(quiet), terminal_(isatty(STDERR_FILENO) == 1), total_(total),
          doneBefore_(doneBefore), start_(Clock::now()), last_(start_) {}

    bool terminal() const { return terminal_; }

    void say(const std::string& line) {
        if (quiet_) {
            return;
        }
        clearBar();
        std::fprintf(stderr, "folivox-probe: %s\n", line.c_str());
    }

    void update(const std::map<Status, std::size_t>& counts, std::size_t done, bool force) {
        if (quiet_) {
            return;
        }
        const auto now = Clock::now();
        const auto interval = terminal_ ? std::chrono::milliseconds(100) : std::chrono::seconds(5);
        if (!force && now - last_ < interval) {
            return;
        }
        last_ = now;
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        const std::size_t doneNow = done - doneBefore_;
        const double rate = elapsed > 0 ? static_cast<double>(doneNow) / elapsed : 0;
        const double left =
            rate > 0 ? static_cast<double>(total_ - done) / rate : (done == total_ ? 0 : NAN);
        char figures[128];
        std::snprintf(figures, sizeof figures, "%zu/%zu  %.1f/s  %s left", done, total_, rate,
                      formatDuration(left).c_str());
        std::string failures;
        for (const auto& [status, count] : counts) {
            if (status != Status::Ok && count > 0) {
                failures += "  " + std::string(statusName(status)) + " " + std::to_string(count);
            }
        }
        if (terminal_) {
            constexpr int width = 24;
            const int filled =
                total_ == 0 ? width
                            : static_cast<int>(width * done / std::max<std::size_t>(total_, 1));
            std::string bar(static_cast<std::size_t>(filled), '#');
            bar.resize(width, '.');
            std::fprintf(stderr, "\r\033[K[%s] %s%s", bar.c_str(), figures, failures.c_str());
            barShown_ = true;
        } else {
            std::fprintf(stderr, "folivox-probe: %s%s\n", figures, failures.c_str());
        }
        std::fflush(stderr);
    }

    void finish() { clearBar(); }

private:
    void clearBar() {
        if (barShown_) {
            std::fputs("\r\033[K", stderr);
            barShown_ = false;
        }
    }

    bool quiet_;
    bool terminal_;
    std::size_t total_;
    std::size_t doneBefore_;
    Clock::time_point start_;
    Clock::time_point last_;
    bool barShown_ = false;
};

struct InFlight {
    std::size_t document = 0; // index into the pending list
    std::uint64_t id = 0;
    Clock::time_point start;
    Clock::time_point deadline;
    std::optional<std::int32_t> pages;
};

struct Worker {
    pid_t pid = -1;
    int toWorker = -1;
    int fromWorker = -1;
    protocol::FrameReader reader;
    bool ready = false; // Hello received
    std::optional<InFlight> job;
};

class Pool {
public:
    Pool(std::string program, std::vector<std::string> environment, long memoryLimitMb, int logFd)
        : program_(std::move(program)), environment_(std::move(environment)),
          memoryLimitMb_(memoryLimitMb), logFd_(logFd) {}

    // A started worker, not yet ready; nullopt with `error` set when the
    // process cannot be made.
    std::optional<Worker> spawn(std::string& error) {
        int jobs[2];
        int answers[2];
        if (pipe2(jobs, O_CLOEXEC) != 0) {
            error = std::string("cannot make a pipe: ") + std::strerror(errno);
            return std::nullopt;
        }
        if (pipe2(answers, O_CLOEXEC) != 0) {
            error = std::string("cannot make a pipe: ") + std::strerror(errno);
            ::close(jobs[0]);
            ::close(jobs[1]);
            return std::nullopt;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, jobs[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, answers[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, logFd_, STDERR_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // A group of its own: Ctrl+C on the terminal reaches the runner only,
        // which decides what the workers do; and a kill reaches whatever the
        // library started.
        posix_spawnattr_setpgroup(&attributes, 0);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGQUIT}) {
            sigaddset(&defaults, s);
        }
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                  POSIX_SPAWN_SETSIGDEF);
        const std::string parent = std::to_string(getpid());
        const std::string limit = std::to_string(memoryLimitMb_);
        std::vector<char*> argv{const_cast<char*>(program_.c_str()),
                                const_cast<char*>(parent.c_str()), const_cast<char*>(limit.c_str()),
                                nullptr};
        std::vector<char*> envp;
        for (std::string& entry : environment_) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        pid_t pid = -1;
        const int failed =
            posix_spawn(&pid, program_.c_str(), &actions, &attributes, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(jobs[0]);
        ::close(answers[1]);
        if (failed != 0) {
            error = "cannot start the worker " + program_ + ": " + std::strerror(failed);
            ::close(jobs[1]);
            ::close(answers[0]);
            return std::nullopt;
        }
        fcntl(answers[0], F_SETFL, fcntl(answers[0], F_GETFL) | O_NONBLOCK);
        Worker w;
        w.pid = pid;
        w.toWorker = jobs[1];
        w.fromWorker = answers[0];
        return w;
    }

private:
    std::string program_;
    std::vector<std::string> environment_;
    long memoryLimitMb_;
    int logFd_;
};

// Ends a worker for good, whatever it is doing, and says how it ended.
struct Ending {
    int status = 0;
    std::int64_t maxRssKb = 0;
};

Ending reap(Worker& w, bool kill) {
    if (w.toWorker >= 0) {
        ::close(w.toWorker);
        w.toWorker = -1;
    }
    if (w.fromWorker >= 0) {
        ::close(w.fromWorker);
        w.fromWorker = -1;
    }
    Ending ending;
    if (w.pid > 0) {
        if (kill) {
            ::kill(-w.pid, SIGKILL);
            ::kill(w.pid, SIGKILL);
        }
        struct rusage usage {};
        while (wait4(w.pid, &ending.status, 0, &usage) < 0 && errno == EINTR) {
        }
        // Whatever the library left in the worker's group goes with it.
        ::kill(-w.pid, SIGKILL);
        ending.maxRssKb = usage.ru_maxrss;
        w.pid = -1;
    }
    return ending;
}

// The library the run uses, made the first one its workers find.
struct LibraryChoice {
    std::string searchFolder;  // put first in LD_LIBRARY_PATH; empty: none
    std::string stagingFolder; // ours to remove afterwards
};

std::optional<LibraryChoice> chooseLibrary(const std::string& library, std::string& error) {
    LibraryChoice choice;
    if (library.empty()) {
        return choice;
    }
    std::error_code ec;
    const fs::path given = fs::absolute(library, ec);
    if (fs::is_directory(given, ec)) {
        if (!fs::exists(given / "libFolivox.so", ec)) {
            error = "--library: the folder '" + library + "' holds no libFolivox.so";
            return std::nullopt;
        }
        choice.searchFolder = given.string();
        return choice;
    }
    if (!fs::is_regular_file(given, ec)) {
        error = "--library: '" + library + "' is neither a file nor a folder";
        return std::nullopt;
    }
    // A build of any name: the loader looks for libFolivox.so, so it is
    // given that name in a folder of our own.
    std::string folder = (fs::temp_directory_path(ec) / "folivox-probe-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        error = "cannot make a folder for the library: " + std::string(std::strerror(errno));
        return std::nullopt;
    }
    fs::create_symlink(fs::canonical(given, ec), fs::path(folder) / "libFolivox.so", ec);
    if (ec) {
        error = "cannot stage the library: " + ec.message();
        fs::remove_all(folder, ec);
        return std::nullopt;
    }
    choice.searchFolder = folder;
    choice.stagingFolder = folder;
    return choice;
}

std::vector<std::string> workerEnvironment(const LibraryChoice& choice) {
    std::vector<std::string> environment;
    std::string previous;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("LD_LIBRARY_PATH=", 0) == 0) {
            previous = entry.substr(std::strlen("LD_LIBRARY_PATH="));
            continue;
        }
        environment.push_back(entry);
    }
    std::string path = choice.searchFolder;
    if (!previous.empty()) {
        path += (path.empty() ? "" : ":") + previous;
    }
    if (!path.empty()) {
        environment.push_back("LD_LIBRARY_PATH=" + path);
    }
    return environment;
}

class CorpusRun {
public:
    explicit CorpusRun(const RunOptions& options) : options_(options) {}

    int execute();

private:
    int usage(const std::string& message) {
        std::fprintf(stderr, "folivox-probe run: %s\n", message.c_str());
        return 2;
    }
    bool prepareFolder(std::string& error);
    bool startFirstWorker(std::string& error);
    bool checkIdentity(std::string& error);
    void writeInfo(bool finished);
    void record(Record record);
    void dispatch(Worker& w);
    void onFrame(Worker& w, const std::string& payload);
    void onWorkerGone(Worker& w);
    void onTimeout(Worker& w);
    Record baseRecord(const InFlight& job) const;
    bool refill(std::string& error);
    int loop();

    const RunOptions& options_;
    fs::path dir_;
    std::vector<Document> pending_;
    std::size_t next_ = 0;
    std::size_t total_ = 0;
    std::size_t done_ = 0;
    std::size_t doneBefore_ = 0;
    std::map<Status, std::size_t> counts_;
    std::optional<json::Value> previousInfo_;
    std::string started_;
    std::string libraryPath_;
    std::string librarySha_;
    std::string libraryBuildId_;
    LibraryChoice choice_;
    std::unique_ptr<Pool> pool_;
    std::vector<Worker> workers_;
    std::optional<Progress> progress_;
    int resultsFd_ = -1;
    int logFd_ = -1;
    std::uint64_t nextId_ = 1;
    int jobs_ = 1;
    int startFailures_ = 0;
    bool everReady_ = false;
    std::string fatal_;
};

bool CorpusRun::prepareFolder(std::string& error) {
    dir_ = options_.runDir;
    std::error_code ec;
    const bool hasInfo = fs::exists(dir_ / "run.json", ec);
    if (!hasInfo && fs::exists(dir_, ec) && !fs::is_empty(dir_, ec)) {
        error = "'" + options_.runDir + "' is not empty and holds no run (no run.json)";
        return false;
    }
    if (hasInfo && options_.restart) {
        for (const char* name : {"run.json", "results.jsonl", "worker.log"}) {
            fs::remove(dir_ / name, ec);
        }
        fs::remove_all(dir_ / "text", ec);
    } else if (hasInfo) {
        std::ifstream in(dir_ / "run.json", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        previousInfo_ = json::parse(text);
        if (!previousInfo_ || previousInfo_->type != json::Value::Type::Object) {
            error = options_.runDir + "/run.json cannot be read; give --restart to start again";
            return false;
        }
        const json::Value* request = previousInfo_->find("request");
        const std::string wanted = requestJson(options_.request);
        if (request == nullptr || json::serialize(*request) != wanted) {
            error = "'" + options_.runDir + "' holds a run with another request (" +
                    (request ? json::serialize(*request) : std::string("none")) + ", now " +
                    wanted + "); give --restart to start it again, or another -o";
            return false;
        }
        const std::string shard = previousInfo_->stringOr("shard", "1/1");
        const std::string now =
            std::to_string(options_.shardIndex) + "/" + std::to_string(options_.shardCount);
        if (shard != now) {
            error = "'" + options_.runDir + "' holds shard " + shard + ", not " + now +
                    "; give --restart to start it again, or another -o";
            return false;
        }
    }
    fs::create_directories(dir_ / "text", ec);
    if (ec) {
        error = "cannot make '" + (dir_ / "text").string() + "': " + ec.message();
        return false;
    }
    logFd_ = ::open((dir_ / "worker.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (logFd_ < 0) {
        error = "cannot write in '" + options_.runDir + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

bool CorpusRun::checkIdentity(std::string& error) {
    if (!previousInfo_) {
        return true;
    }
    const json::Value* library = previousInfo_->find("library");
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

void CorpusRun::writeInfo(bool finished) {
    std::string out = "{\n  \"tool\": {\"name\": \"folivox-probe\", \"version\": " +
                      json::quoted(FOLIVOX_PROBE_VERSION) + "},\n";
    out += "  \"library\": {\"path\": " + json::quoted(libraryPath_) +
           ", \"sha256\": " + json::quoted(librarySha_) + ", \"build_id\": " +
           (libraryBuildId_.empty() ? std::string("null") : json::quoted(libraryBuildId_)) + "},\n";
    out += "  \"request\": " + requestJson(options_.request) + ",\n";
    out += "  \"shard\": " +
           json::quoted(std::to_string(options_.shardIndex) + "/" +
                        std::to_string(options_.shardCount)) +
           ",\n";
    out += "  \"inputs\": [";
    for (std::size_t i = 0; i < options_.inputs.size(); ++i) {
        out += i ? ", " : "";
        out += json::quoted(options_.inputs[i]);
    }
    out += "],\n";
    out += "  \"jobs\": " + std::to_string(jobs_) + ",\n";
    out += "  \"timeout\": " + json::number(options_.timeout) + ",\n";
    out += "  \"memory_limit_mb\": " +
           (options_.memoryLimitMb > 0 ? std::to_string(options_.memoryLimitMb) : "null") + ",\n";
    out += "  \"host\": " + json::quoted(hostName()) + ",\n";
    out += "  \"start\": " + json::quoted(started_) + ",\n";
    out += "  \"end\": " + (finished ? json::quoted(isoNow()) : std::string("null")) + ",\n";
    out += "  \"documents\": " + std::to_string(total_) + ",\n";
    out += "  \"done\": " + std::to_string(done_) + "\n}\n";
    writeFileAtomically(dir_ / "run.json", out);
}

void CorpusRun::record(Record r) {
    const std::string line = toJsonLine(r);
    if (!protocol::writeAll(resultsFd_, line)) {
        fatal_ = "cannot write the results: " + std::string(std::strerror(errno));
    }
    ++counts_[r.status];
    ++done_;
    progress_->update(counts_, done_, false);
}

Record CorpusRun::baseRecord(const InFlight& job) const {
    const Document& d = pending_[job.document];
    Record r;
    r.document = d.key;
    r.path = d.path;
    r.size = d.size;
    r.pages = job.pages;
    r.seconds = std::chrono::duration<double>(Clock::now() - job.start).count();
    r.call = job.pages ? "GetFolivox" : "GetPDFPageCount";
    return r;
}

void CorpusRun::dispatch(Worker& w) {
    const std::size_t index = next_++;
    const Document& d = pending_[index];
    protocol::Job job;
    job.id = nextId_++;
    job.textPath = (dir_ / "text" / (d.key + ".txt")).string();
    job.request = options_.request;
    job.request.pdfPath = d.path;
    InFlight flight;
    flight.document = index;
    flight.id = job.id;
    flight.start = Clock::now();
    flight.deadline = flight.start + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(options_.timeout));
    w.job = flight;
    if (!protocol::writeAll(w.toWorker, protocol::encode(job))) {
        // Gone before it could take the job: its end is seen on its answer
        // pipe and the document is recorded then.
    }
}

void CorpusRun::onFrame(Worker& w, const std::string& payload) {
    const auto kind = protocol::kindOf(payload);
    if (kind == protocol::Kind::Hello) {
        const auto hello = protocol::decodeHello(payload);
        w.ready = true;
        everReady_ = true;
        startFailures_ = 0;
        if (hello && libraryPath_.empty()) {
            libraryPath_ = hello->libraryPath;
        }
        return;
    }
    if (kind == protocol::Kind::Stage) {
        if (const auto stage = protocol::decodeStage(payload);
            stage && w.job && stage->id == w.job->id) {
            w.job->pages = stage->pages;
        }
        return;
    }
    const auto result =
        kind == protocol::Kind::Result ? protocol::decodeResult(payload) : std::nullopt;
    if (!result || !w.job || result->id != w.job->id) {
        fatal_ = "a worker sent an answer that makes no sense; the protocol is broken";
        return;
    }
    Record r = baseRecord(*w.job);
    r.seconds = result->seconds;
    r.peakKb = result->peakKb;
    r.pages = result->pagesKnown ? std::optional(result->pages) : std::nullopt;
    r.call = result->call;
    r.message = result->message;
    const Document& d = pending_[w.job->document];
    switch (result->outcome) {
    case protocol::Outcome::Ok:
        r.status = Status::Ok;
        r.length = result->length;
        r.sha256 = result->sha256;
        r.errorText = result->errorText;
        if (result->message.empty()) {
            r.text = "text/" + d.key + ".txt";
        }
        break;
    case protocol::Outcome::Null:
        r.status = Status::Null;
        break;
    case protocol::Outcome::Fault:
        r.status = Status::Fault;
        r.signal = result->signal;
        r.address = result->address;
        r.module = result->module;
        break;
    case protocol::Outcome::Exception:
        r.status = Status::Exception;
        break;
    case protocol::Outcome::OutOfMemory:
        r.status = Status::OutOfMemory;
        r.memoryLimitMb = options_.memoryLimitMb;
        break;
    }
    w.job.reset();
    const bool keep = r.status == Status::Ok || r.status == Status::Null;
    record(std::move(r));
    if (!keep) {
        reap(w, true); // it exits by itself; no need to wait for that
    }
}

void CorpusRun::onWorkerGone(Worker& w) {
    const std::optional<InFlight> job = w.job;
    const Ending ending = reap(w, false);
    if (!job) {
        if (!w.ready) {
            ++startFailures_;
            if (!everReady_ || startFailures_ >= 3) {
                std::string why;
                if (WIFEXITED(ending.status)) {
                    why = "exit code " + std::to_string(WEXITSTATUS(ending.status));
                } else if (WIFSIGNALED(ending.status)) {
                    why = signalName(WTERMSIG(ending.status));
                }
                const std::string log = readTail(dir_ / "worker.log", 600);
                fatal_ = "the worker ended before it was ready (" + why + ")" +
                         (log.empty() ? std::string() : ": " + log);
            }
        }
        return;
    }
    Record r = baseRecord(*job);
    r.peakKb = ending.maxRssKb;
    if (WIFSIGNALED(ending.status)) {
        r.status = Status::Killed;
        r.signalNumber = WTERMSIG(ending.status);
        r.signal = signalName(r.signalNumber);
    } else {
        r.status = Status::Exited;
        r.exitCode = WIFEXITED(ending.status) ? WEXITSTATUS(ending.status) : -1;
    }
    w.job.reset();
    record(std::move(r));
}

void CorpusRun::onTimeout(Worker& w) {
    Record r = baseRecord(*w.job);
    r.status = Status::Timeout;
    r.timeout = options_.timeout;
    r.seconds = options_.timeout;
    w.job.reset();
    r.peakKb = reap(w, true).maxRssKb;
    record(std::move(r));
}

// Keeps `jobs_` workers alive while there is work for them.
bool CorpusRun::refill(std::string& error) {
    const std::size_t wanted = std::min<std::size_t>(
        static_cast<std::size_t>(jobs_), pending_.size() - next_ + [this] {
            std::size_t busy = 0;
            for (const Worker& w : workers_) {
                busy += w.job ? 1 : 0;
            }
            return busy;
        }());
    workers_.erase(
        std::remove_if(workers_.begin(), workers_.end(), [](const Worker& w) { return w.pid < 0; }),
        workers_.end());
    while (workers_.size() < wanted) {
        auto w = pool_->spawn(error);
        if (!w) {
            return false;
        }
        workers_.push_back(std::move(*w));
    }
    return true;
}

int CorpusRun::loop() {
    std::vector<pollfd> fds;
    for (;;) {
        if (!fatal_.empty()) {
            break;
        }
        const bool stopping = stopRequests > 0;
        if (stopRequests > 1) {
            break; // a second request: stop now, in-flight documents are done again later
        }
        if (!stopping) {
            std::string error;
            if (!refill(error)) {
                fatal_ = error;
                break;
            }
            for (Worker& w : workers_) {
                if (w.ready && !w.job && next_ < pending_.size()) {
                    dispatch(w);
                }
            }
        }
        const bool busy = std::any_of(workers_.begin(), workers_.end(),
                                      [](const Worker& w) { return w.job.has_value(); });
        if (!busy && (stopping || next_ >= pending_.size())) {
            break;
        }

        fds.clear();
        fds.push_back({signalPipe[0], POLLIN, 0});
        auto wake = Clock::now() + std::chrono::milliseconds(progress_->terminal() ? 100 : 1000);
        for (const Worker& w : workers_) {
            fds.push_back({w.fromWorker, POLLIN, 0});
            if (w.job) {
                wake = std::min(wake, w.job->deadline);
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
            char drain[64];
            while (::read(signalPipe[0], drain, sizeof drain) > 0) {
            }
        }
        for (std::size_t i = 0; i < workers_.size(); ++i) {
            Worker& w = workers_[i];
            if (w.pid < 0 || (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            bool gone = false;
            for (;;) {
                char chunk[16 * 1024];
                const ssize_t n = ::read(w.fromWorker, chunk, sizeof chunk);
                if (n > 0) {
                    w.reader.append(chunk, static_cast<std::size_t>(n));
                    continue;
                }
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                gone = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                break;
            }
            while (w.pid >= 0) {
                const auto payload = w.reader.next();
                if (!payload) {
                    break;
                }
                onFrame(w, *payload);
            }
            if (w.reader.broken() && w.pid >= 0) {
                fatal_ = "a worker sent a frame beyond the protocol's limit";
            }
            if (gone && w.pid >= 0) {
                onWorkerGone(w);
            }
        }
        const auto now = Clock::now();
        for (Worker& w : workers_) {
            if (w.pid >= 0 && w.job && now >= w.job->deadline) {
                onTimeout(w);
            }
        }
        progress_->update(counts_, done_, false);
    }
    for (Worker& w : workers_) {
        if (w.pid >= 0) {
            reap(w, true);
        }
    }
    workers_.clear();
    return 0;
}

int CorpusRun::execute() {
    std::string error;
    auto documents = collect(options_.inputs, error);
    if (!documents) {
        return usage(error);
    }
    std::vector<Document> shard;
    for (Document& d : *documents) {
        if (inShard(d.key, options_.shardIndex, options_.shardCount)) {
            shard.push_back(std::move(d));
        }
    }
    if (!prepareFolder(error)) {
        return usage(error);
    }
    const auto library = chooseLibrary(options_.library, error);
    if (!library) {
        return usage(error);
    }
    choice_ = *library;
    const std::string worker = findWorker();
    if (worker.empty()) {
        return usage("folivox-probe-worker is missing beside the program and in ../libexec");
    }

    std::uint64_t validBytes = 0;
    const std::vector<Record> earlier =
        previousInfo_ ? readResults(dir_.string(), &validBytes, error) : std::vector<Record>();
    if (!error.empty()) {
        return usage(error + "; give --restart to start again");
    }
    started_ = previousInfo_ ? previousInfo_->stringOr("start", isoNow()) : isoNow();
    std::set<std::string> recorded;
    for (const Record& r : earlier) {
        recorded.insert(r.document);
    }
    for (Document& d : shard) {
        if (recorded.count(d.key) == 0) {
            pending_.push_back(std::move(d));
        }
    }
    for (const Record& r : earlier) {
        ++counts_[r.status];
    }
    total_ = pending_.size() + earlier.size();
    done_ = doneBefore_ = earlier.size();

    resultsFd_ = ::open((dir_ / "results.jsonl").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (resultsFd_ < 0 || ftruncate(resultsFd_, static_cast<off_t>(validBytes)) != 0) {
        return usage("cannot write " + (dir_ / "results.jsonl").string() + ": " +
                     std::strerror(errno));
    }
    ::close(resultsFd_);
    resultsFd_ = ::open((dir_ / "results.jsonl").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);

    jobs_ = options_.jobs > 0 ? options_.jobs : cores();
    pool_ =
        std::make_unique<Pool>(worker, workerEnvironment(choice_), options_.memoryLimitMb, logFd_);
    progress_.emplace(options_.quiet, total_, doneBefore_);

    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return usage(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction previousInt {
    }, previousTerm{}, previousPipe{};
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previousPipe);

    int code = 0;
    // One worker first: it says which library the loader bound, which the
    // run is recorded with and checked against before any document is done.
    {
        auto first = pool_->spawn(error);
        if (!first) {
            fatal_ = error;
        } else {
            workers_.push_back(std::move(*first));
            Worker& w = workers_.back();
            const auto deadline = Clock::now() + std::chrono::seconds(60);
            while (!w.ready && fatal_.empty() && w.pid >= 0 && stopRequests == 0) {
                pollfd p{w.fromWorker, POLLIN, 0};
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0) {
                    fatal_ = "the worker did not start within 60 s";
                    break;
                }
                if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                    continue;
                }
                char chunk[4096];
                const ssize_t n = ::read(w.fromWorker, chunk, sizeof chunk);
                if (n > 0) {
                    w.reader.append(chunk, static_cast<std::size_t>(n));
                    if (const auto payload = w.reader.next()) {
                        onFrame(w, *payload);
                    }
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    onWorkerGone(w);
                    if (fatal_.empty()) {
                        fatal_ = "the worker ended before it was ready";
                    }
                }
            }
        }
    }
    if (fatal_.empty() && stopRequests == 0) {
        librarySha_ = sha256OfFile(libraryPath_).value_or("");
        libraryBuildId_ = buildIdOf(libraryPath_);
        if (!checkIdentity(error)) {
            fatal_ = error;
        } else {
            writeInfo(false);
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
    for (Worker& w : workers_) {
        if (w.pid >= 0) {
            reap(w, true);
        }
    }
    progress_->finish();
    const bool interrupted = stopRequests > 0;
    if (!fatal_.empty()) {
        std::fprintf(stderr, "folivox-probe run: %s\n", fatal_.c_str());
        code = 2;
    } else {
        writeInfo(!interrupted && done_ == total_);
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
        const bool allOk = counts_.size() == 0 ||
                           std::all_of(counts_.begin(), counts_.end(), [](const auto& entry) {
                               return entry.first == Status::Ok || entry.second == 0;
                           });
        code = interrupted ? 130 : (allOk ? 0 : 1);
    }
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
    sigaction(SIGPIPE, &previousPipe, nullptr);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    ::close(resultsFd_);
    ::close(logFd_);
    if (!choice_.stagingFolder.empty()) {
        std::error_code ec;
        fs::remove_all(choice_.stagingFolder, ec);
    }
    return code;
}

} // namespace

int runCorpus(const RunOptions& options) {
    CorpusRun run(options);
    return run.execute();
}

} // namespace corpus
