// The run: documents handed to a pool of workers, each answer recorded the
// moment it arrives.
//
// One thread and one poll() loop over every worker's answer pipe, output
// capture and pidfd, and the stop signals' pipe. A worker's deadline is the
// only clock that ends a call, and it runs until the worker is gone: nothing
// here waits on a worker, whatever the library does in it.

#include "corpus/run/CorpusRun.h"

#include "corpus/store/Sha256.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace corpus::run {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// How long a worker whose channel closed may take to end on its own before
// it counts as broken: an exit closes the channel a moment before the
// kernel reports the end.
constexpr auto kChannelGrace = 500ms;

int cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return std::max(1, CPU_COUNT(&set));
    }
    return static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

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

// Each worker holds a few of the runner's descriptors (and more while it is
// started): many workers at once may need more than the soft default. Only
// then is it raised, since the workers, and so the library, inherit it.
void raiseDescriptorLimit(int jobs) {
    struct rlimit files {};
    const auto needed = static_cast<rlim_t>(jobs) * 12 + 64;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < needed) {
        files.rlim_cur = std::min(files.rlim_max, needed);
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

} // namespace

std::optional<Worker> CorpusRun::spawn(std::string& error) {
    int jobs[2], answers[2], output[2];
    if (pipe2(jobs, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return std::nullopt;
    }
    UniqueFd jobRead(jobs[0]), jobWrite(jobs[1]);
    if (pipe2(answers, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return std::nullopt;
    }
    UniqueFd answerRead(answers[0]), answerWrite(answers[1]);
    if (pipe2(output, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return std::nullopt;
    }
    UniqueFd outputRead(output[0]), outputWrite(output[1]);
    Launch launch;
    launch.program = workerProgram_;
    launch.arguments = {std::to_string(getpid()), std::to_string(options_.memoryLimitMb)};
    if (options_.leaks) {
        launch.arguments.push_back("leaks");
    }
    launch.environment = workerEnvironment_;
    launch.descriptors = {{STDIN_FILENO, devNull_.get()},
                          {STDOUT_FILENO, outputWrite.get()},
                          {STDERR_FILENO, outputWrite.get()},
                          {protocol::kJobFd, jobRead.get()},
                          {protocol::kAnswerFd, answerWrite.get()}};
    auto process = ChildProcess::spawn(launch, error);
    if (!process) {
        return std::nullopt;
    }
    fcntl(answerRead.get(), F_SETFL, fcntl(answerRead.get(), F_GETFL) | O_NONBLOCK);
    // A job never waits for room: a worker that does not take its jobs (a
    // library's thread has stopped it) must not hold the runner. Room for
    // the largest job a command line makes.
    fcntl(jobWrite.get(), F_SETPIPE_SZ, 1 << 20);
    fcntl(jobWrite.get(), F_SETFL, fcntl(jobWrite.get(), F_GETFL) | O_NONBLOCK);
    fcntl(outputRead.get(), F_SETFL, fcntl(outputRead.get(), F_GETFL) | O_NONBLOCK);
    return Worker(std::move(*process), std::move(jobWrite), std::move(answerRead),
                  OutputCapture(std::move(outputRead), folder_->workerLog(), options_.outputLimit));
}

void CorpusRun::dispatch(Worker& w) {
    const std::size_t index = next_++;
    const Document& d = pending_[index];
    const fs::path& dir = folder_->path();
    protocol::Job job;
    job.id = nextId_++;
    const std::string stored = storedName(d.key, ".txt");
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
    const std::string log = storedName(d.key, ".log");
    // What came since the last document belongs to none.
    w.output.readAvailable();
    w.output.beginDocument((dir / "output" / log).string(), "output/" + log);
    if (!protocol::writeAll(w.toWorker.get(), protocol::encode(job))) {
        // Gone, or not taking jobs: the document goes to another worker.
        w.output.endDocument();
        w.job.reset();
        --next_;
        w.process.kill();
        w.dying = true;
        w.dyingSince = Clock::now();
    }
}

void CorpusRun::read(Worker& w) {
    // Bounded, so that something flooding the channel cannot hold the loop;
    // the next poll comes back for the rest.
    for (int reads = 0; reads < 64; ++reads) {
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
    while (alive < wanted && Clock::now() >= nextSpawn_) {
        auto w = spawn(error);
        if (!w) {
            // Processes or descriptors may run short for a while (a library
            // that forks a lot): tried again shortly while others work.
            if (alive == 0 && ++spawnFailures_ >= 20) {
                return false;
            }
            nextSpawn_ = Clock::now() + 100ms;
            error.clear();
            return true;
        }
        spawnFailures_ = 0;
        workers_.push_back(std::move(*w));
        ++alive;
    }
    return true;
}

void CorpusRun::loop() {
    std::vector<pollfd> fds;
    std::vector<std::pair<Worker*, int>> owners; // per pollfd past the second: whose, which
    auto lastOrphanCheck = Clock::now();
    for (;;) {
        if (!fatal_.empty()) {
            break;
        }
        const StopLevel level = signals_->level();
        if (level == StopLevel::Now) {
            break;
        }
        std::size_t inFlight = 0;
        for (const Worker& w : workers_) {
            inFlight += w.job ? 1 : 0;
        }
        if (level == StopLevel::Finish && !stopAnnounced_) {
            stopAnnounced_ = true;
            if (inFlight > 0) {
                progress_->say("stopping: " + std::to_string(inFlight) +
                               (inFlight == 1 ? " document is" : " documents are") +
                               " still in flight and will finish; press Ctrl+C again to stop "
                               "them now (they are done again when the run continues)");
            }
        }
        if (level == StopLevel::None) {
            std::string error;
            if (!refill(error)) {
                fatal_ = error;
                break;
            }
            for (Worker& w : workers_) {
                if (w.ready && !w.job && !w.dying && (!w.fromWorker || w.channelClosedAt)) {
                    // Its channel closed between documents: of no more use.
                    w.process.kill();
                    w.dying = true;
                    w.dyingSince = Clock::now();
                    continue;
                }
                if (w.ready && !w.job && !w.dying && next_ < pending_.size()) {
                    dispatch(w);
                    inFlight += w.job ? 1 : 0;
                }
            }
        }
        const bool anyDying =
            std::any_of(workers_.begin(), workers_.end(), [](const Worker& w) { return w.dying; });
        if (inFlight == 0 && (level != StopLevel::None || next_ >= pending_.size()) && !anyDying &&
            awaiting_.empty()) {
            break;
        }

        fds.clear();
        owners.clear();
        fds.push_back({signals_->fd(), POLLIN, 0});
        fds.push_back({hashes_.fd(), POLLIN, 0});
        auto wake = Clock::now() + (progress_->terminal() ? 100ms : 200ms);
        if (nextSpawn_ > Clock::now()) {
            wake = std::min(wake, nextSpawn_);
        }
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
            // Stopped now: what the signal did to the workers is not theirs
            // to be recorded for.
            if (signals_->level() == StopLevel::Now) {
                break;
            }
        }
        if (fds[1].revents & POLLIN) {
            takeHashes();
        }
        std::set<const Worker*> ended;
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            Worker& w = *owners[i - 2].first;
            switch (owners[i - 2].second) {
            case 0:
                if (w.fromWorker) {
                    read(w);
                }
                break;
            case 1:
                w.output.readAvailable();
                break;
            default:
                ended.insert(&w); // its end is looked at below
                break;
            }
        }
        const auto now = Clock::now();
        for (Worker& w : workers_) {
            // Its end is looked for only when its pidfd says so, or on a
            // kernel without pidfds.
            const bool mayHaveEnded = w.process.pidfd() < 0 || ended.count(&w) != 0;
            if (const auto end = mayHaveEnded ? w.process.tryReap() : std::nullopt) {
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
            killOrphans(workerPids());
            for (Worker& w : workers_) {
                if (w.job) {
                    w.job->peakKb = std::max(w.job->peakKb, w.process.peakResidentKb());
                }
            }
        }
        // A killed worker the kernel holds in an uninterruptible wait is
        // left to init after a while, rather than holding the run.
        workers_.remove_if(
            [now](const Worker& w) { return w.dying && w.dyingSince && now - *w.dyingSince > 5s; });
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
    for (int i = 0; i < 100 && killOrphans({}) > 0; ++i) {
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
    while (!w.ready && fatal_.empty() && signals_->level() == StopLevel::None) {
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
        } else if (w.dying && !w.ready) {
            fatal_ = "the worker broke the protocol before it was ready";
        } else if (!w.fromWorker && !w.ready) {
            w.process.kill();
        }
    }
    return w.ready && fatal_.empty();
}

int CorpusRun::execute() {
    std::string error;
    auto scan = collect(options_.inputs, error);
    if (!scan) {
        return usage(error);
    }
    scanNotes_ = std::move(scan->notes);
    // Absolute, as the records' paths are, which a continued run holds
    // against them.
    for (const std::string& folder : scan->unreadable) {
        std::error_code ec;
        const fs::path absolute = fs::absolute(folder, ec);
        unreadable_.push_back(ec ? folder : absolute.lexically_normal().string());
    }
    for (const std::string& input : options_.inputs) {
        std::error_code ec;
        const fs::path resolved = fs::weakly_canonical(fs::absolute(input, ec), ec);
        inputs_.push_back(ec ? input : resolved.string());
    }
    std::vector<Document> shard;
    for (Document& d : scan->documents) {
        if (inShard(d.key, options_.shardIndex, options_.shardCount)) {
            // Absolute, so that a library changing its working directory
            // cannot lose the documents after it.
            std::error_code ec;
            const fs::path absolute = fs::absolute(d.path, ec);
            d.path = ec ? d.path : absolute.lexically_normal().string();
            shard.push_back(std::move(d));
        }
    }
    // What can be refused without a run folder is, before one is made.
    library_ = StagedLibrary::stage(options_.library, error);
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
    folder_ = RunFolder::open(options_.runDir, options_.restart, error);
    if (!folder_) {
        return usage(error);
    }
    if (!checkPrevious(error)) {
        return usage(error);
    }
    progress_.emplace(options_.quiet, 0, 0);
    if (!planDocuments(std::move(shard), error)) {
        return usage(error);
    }
    const auto& previous = folder_->previousInfo();
    started_ = previous ? previous->stringOr("start", isoNow()) : isoNow();
    jobs_ = options_.jobs > 0 ? options_.jobs : cores();
    // A worker more than there are documents would start only to be ended.
    jobs_ = static_cast<int>(std::clamp<std::size_t>(pending_.size(), 1, jobs_));
    raiseDescriptorLimit(jobs_);
    progress_.emplace(options_.quiet, total_, doneBefore_);
    signals_.emplace();
    if (!signals_->ok() || !hashes_.ok()) {
        return usage(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    becomeSubreaper();

    // One worker first: it says which library the loader bound, which the
    // run is recorded with and checked against before any document is done.
    if (startFirstWorker()) {
        // The bytes the workers load, under the name the user gave them.
        librarySha_ = sha256OfFile(libraryPath_).value_or("");
        libraryBuildId_ = buildIdOf(libraryPath_);
        libraryPath_ = library_->givenPath(libraryPath_);
        if (libraryPath_.empty()) {
            fatal_ = "the worker cannot tell which library its loader bound";
        } else if (options_.leaks && !leakCheck_) {
            fatal_ = "--leaks: " + libraryPath_ +
                     " carries no LeakSanitizer (build it with -fsanitize=address or "
                     "-fsanitize=leak)";
        } else if (!checkIdentity(error) || !folder_->begin(keptRecords_, error)) {
            fatal_ = error;
        } else {
            writeInfo("in progress");
            infoWritten_ = true;
            if (!options_.librarySha256.empty() && options_.librarySha256 != librarySha_) {
                progress_->say("note: " + visible(libraryPath_) +
                               " has changed since it was recorded (sha256 " +
                               options_.librarySha256 + ", now " + librarySha_ +
                               "); it is run as it is now");
            }
            sayScan();
            progress_->say(std::to_string(total_) + (total_ == 1 ? " document" : " documents") +
                           (doneBefore_ > 0 ? " (" + std::to_string(doneBefore_) + " done before)"
                                            : std::string()) +
                           ", " + std::to_string(jobs_) + (jobs_ == 1 ? " worker" : " workers") +
                           ", library " + libraryPath_ +
                           (sanitizers_.empty() ? std::string()
                                                : ", checked by " + sanitizers_ +
                                                      (options_.leaks ? " with leaks" : "")));
            if (progress_->terminal()) {
                progress_->update(counts_, done_, true);
            }
            loop();
        }
    }
    const StopLevel stop = signals_->level();
    endWorkers();
    settleHashes();
    progress_->finish();
    const bool interrupted = stop != StopLevel::None && done_ < total_;
    if (!fatal_.empty()) {
        if (infoWritten_) {
            writeInfo("interrupted");
        }
        std::fprintf(stderr, "folivox-probe run: %s\n", visible(fatal_).c_str());
        return 2;
    }
    if (!infoWritten_) {
        // Stopped before the first worker was ready: nothing was done.
        return 130;
    }
    const bool finished = done_ == total_;
    folder_->syncResults();
    writeInfo(finished ? "finished" : "interrupted");
    std::string line = interrupted ? "stopped, " : "done, ";
    line += std::to_string(done_) + " of " + std::to_string(total_) +
            (total_ == 1 ? " document" : " documents");
    for (const auto& [status, count] : counts_) {
        if (count > 0) {
            line += ", " + std::string(statusName(status)) + " " + std::to_string(count);
        }
        // An answer of status ok whose text is no text of the PDF.
        if (status == Status::Ok && errorTexts_ > 0) {
            line += " (" + std::to_string(errorTexts_) + " with an error text)";
        }
    }
    if (!unreadable_.empty()) {
        line += "; " + std::to_string(unreadable_.size()) +
                (unreadable_.size() == 1 ? " folder" : " folders") +
                " of the corpus could not be read (see above)";
    }
    if (interrupted) {
        line += "; run the same command again to continue";
    }
    progress_->say(line);
    if (!fatal_.empty()) {
        std::fprintf(stderr, "folivox-probe run: %s\n", visible(fatal_).c_str());
        return 2;
    }
    const bool allOk = std::all_of(counts_.begin(), counts_.end(), [](const auto& entry) {
        return entry.first == Status::Ok || entry.second == 0;
    });
    const bool failedOnText = options_.failOnErrorText && errorTexts_ > 0;
    return interrupted ? 130 : (allOk && !failedOnText && unreadable_.empty() ? 0 : 1);
}

void CorpusRun::sayScan() {
    // A few, and how many more: a corpus beside a folder of sockets should
    // not bury the run's own lines.
    constexpr std::size_t kShown = 20;
    for (std::size_t i = 0; i < scanNotes_.size() && i < kShown; ++i) {
        progress_->say(scanNotes_[i]);
    }
    if (scanNotes_.size() > kShown) {
        progress_->say("and " + std::to_string(scanNotes_.size() - kShown) +
                       " more left out of the scan");
    }
}

} // namespace corpus::run

namespace corpus {

int runCorpus(const RunOptions& options) {
    run::CorpusRun run(options);
    return run.execute();
}

} // namespace corpus
