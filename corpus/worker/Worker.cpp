// folivox-probe-worker: makes the library calls for the runner, one document
// at a time, in a process the library may crash, hang or fill. It binds
// libFolivox.so at load time, as the windows do, and calls it through the
// same binding and fault guard.
//
// It is built without sanitizers even in the sanitizer build: its memory
// limit is RLIMIT_AS, and AddressSanitizer reserves terabytes of address
// space for its shadow at start, which that limit counts. Its job is to be
// killed and replaced, not to be checked; the runner and the protocol code it
// shares with this file are checked under the sanitizers.
//
// The library's standard input is /dev/null and its standard output and error
// are the runner's capture of what it prints; the protocol runs on two
// descriptors of the worker's own, moved high at start so that a library
// closing the low ones it did not open cannot take the channel with them.
//
// A library built with a sanitizer is checked by it for real: see
// worker/Sanitizer.h.
//
// Usage (by the runner only): folivox-probe-worker PARENT_PID [MEMORY_LIMIT_MB [leaks]]

#include "corpus/store/Sha256.h"
#include "corpus/worker/Protocol.h"
#include "corpus/worker/Sanitizer.h"
#include "library/Binding.h"
#include "library/Folivox.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <utility>

#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using corpus::protocol::Outcome;

// The protocol's descriptors once moved out of the library's way.
int jobIn = corpus::protocol::kJobFd;
int answerOut = corpus::protocol::kAnswerFd;

constexpr std::size_t kTrimAbove = 1u << 20;

// A status line is a line: what a library returns beyond this under options
// 1 and 2 is its text's business, kept whole in the text file, not here.
constexpr std::size_t kReturnedLimit = 4096;

// A report is a few lines; one of megabytes would not fit in a frame.
constexpr std::size_t kMessageLimit = 64 * 1024;

// Above what a library opens or closes in a loop over "its" descriptors, and
// below the usual limit of 1024.
constexpr int kHighFd = 900;

int moveHigh(int fd) {
    struct rlimit files {};
    getrlimit(RLIMIT_NOFILE, &files);
    const int floor = files.rlim_cur > static_cast<rlim_t>(kHighFd + 16) ? kHighFd : 3;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, floor);
    if (moved < 0) {
        return fd;
    }
    ::close(fd);
    return moved;
}

// The runner cannot be told anything more: end so that it knows why.
[[noreturn]] void channelLost() {
    _exit(corpus::protocol::kChannelLostExit);
}

void send(const std::string& frame) {
    if (!corpus::protocol::writeAll(answerOut, frame)) {
        channelLost();
    }
}

volatile bool allocationFailed = false;
rlim_t memoryLimit = 0; // bytes of address space, 0: none

// Called by operator new when memory runs out: remember it, then fail as
// the default would.
void onOutOfMemory() {
    allocationFailed = true;
    std::set_new_handler(nullptr);
    throw std::bad_alloc();
}

// Field `name` of /proc/self/status in kB, or -1.
long statusKb(const char* name) {
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr) {
        return -1;
    }
    char line[256];
    long value = -1;
    const std::size_t length = std::strlen(name);
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
            value = std::strtol(line + length + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return value;
}

// The peak resident size (VmHWM) starts again from the current size, so that
// each document's peak is its own.
void resetPeak() {
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        corpus::protocol::writeAll(fd, "5");
        ::close(fd);
    }
}

void applyMemoryLimit(long megabytes) {
    if (megabytes <= 0) {
        return;
    }
    rlim_t limit = static_cast<rlim_t>(megabytes) * 1024 * 1024;
    // A sanitizer runtime brought in by a sanitized build of the library has
    // already reserved its shadow, which the limit would count; what the
    // library may take then comes on top of what is mapped now.
    if (!corpus::sanitizer::runtimes().empty() || dlsym(RTLD_DEFAULT, "__asan_init") != nullptr) {
        limit += static_cast<rlim_t>(statusKb("VmSize")) * 1024;
    }
    memoryLimit = limit;
    // The soft limit only: after a failed allocation the worker lifts it
    // again, so that it has the memory to report.
    struct rlimit r {};
    getrlimit(RLIMIT_AS, &r);
    r.rlim_cur = r.rlim_max == RLIM_INFINITY ? limit : std::min(limit, r.rlim_max);
    setrlimit(RLIMIT_AS, &r);
}

void liftMemoryLimit() {
    struct rlimit r {};
    getrlimit(RLIMIT_AS, &r);
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_AS, &r);
}

bool startsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

// The guard's reports of a fault have one form: "<what> at address 0x...
// in module '<name>'" (or "in an unknown module"); anything else it reports
// is the message of an exception.
bool readFaultReport(const std::string& message, corpus::protocol::Result& result) {
    struct Kind {
        const char* prefix;
        const char* signal;
    };
    static const Kind kinds[] = {{"Access violation at address ", "SIGSEGV"},
                                 {"Stack overflow at address ", "SIGSEGV"},
                                 {"Bus error at address ", "SIGBUS"},
                                 {"Division by zero at address ", "SIGFPE"},
                                 {"Integer overflow at address ", "SIGFPE"},
                                 {"Floating-point division by zero at address ", "SIGFPE"},
                                 {"Arithmetic fault at address ", "SIGFPE"},
                                 {"Illegal instruction at address ", "SIGILL"}};
    const bool hasModule = message.find(" in module '") != std::string::npos ||
                           message.find(" in an unknown module") != std::string::npos;
    if (!hasModule) {
        return false;
    }
    for (const Kind& kind : kinds) {
        if (startsWith(message, kind.prefix)) {
            result.signal = kind.signal;
            const std::size_t at = std::strlen(kind.prefix);
            result.address = message.substr(at, message.find(' ', at) - at);
            const std::size_t open = message.find(" in module '");
            if (open != std::string::npos) {
                const std::size_t start = open + std::strlen(" in module '");
                result.module = message.substr(start, message.find('\'', start) - start);
            }
            return true;
        }
    }
    return false;
}

// What a LibraryError means: a fault, memory running out (the limit was
// reached, or the library's own allocation failed and it said so), or an
// exception of the library's.
// `peakBefore`: VmPeak as the calls began. It never falls, so only a peak
// that this document raised near the limit says the limit was reached.
void classifyFailure(const std::string& message, long peakBefore,
                     corpus::protocol::Result& result) {
    result.message = message.substr(0, kMessageLimit);
    const long peakKb = statusKb("VmPeak");
    const bool nearLimit = memoryLimit > 0 && peakKb > peakBefore &&
                           static_cast<rlim_t>(peakKb) * 1024 >= memoryLimit / 100 * 95;
    if (allocationFailed || (memoryLimit > 0 && message == "std::bad_alloc") || nearLimit) {
        result.outcome = Outcome::OutOfMemory;
        return;
    }
    result.outcome = readFaultReport(message, result) ? Outcome::Fault : Outcome::Exception;
}

// What the library printed through stdio reaches the capture before the
// answer does, so that the runner files it under this document.
void flushLibraryOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
}

// Each document in a process of its own, and LeakSanitizer asked after it.
bool leaksMode = false;

// The document's result as far as it goes, for a report that ends the
// process before handle() returns.
corpus::protocol::Result* inFlight = nullptr;
std::chrono::steady_clock::time_point inFlightSince;

void takeFinding(const std::string& report, corpus::protocol::Result& result) {
    const corpus::sanitizer::Finding finding = corpus::sanitizer::readReport(report);
    result.outcome = Outcome::Sanitizer;
    result.kind = finding.kind;
    result.message = finding.headline.substr(0, kMessageLimit);
}

// Called by the runtime as its report ends the process: the report goes
// where the library's output goes, so that the document's log holds it, and
// the runner is told what it was before the process dies.
void onSanitizerDeath() {
    corpus::protocol::Result* result = std::exchange(inFlight, nullptr);
    const std::string report = corpus::sanitizer::takeReport();
    std::fflush(stdout);
    corpus::protocol::writeAll(STDERR_FILENO, report);
    if (result == nullptr) {
        return;
    }
    takeFinding(report, *result);
    result->seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - inFlightSince).count();
    send(corpus::protocol::encode(*result));
}

// A report that did not end the process (a runtime told to go on, or
// LeakSanitizer asked after the document) is the document's all the same.
void takeLeftReport(corpus::protocol::Result& result) {
    const bool failed = result.outcome != Outcome::Ok && result.outcome != Outcome::Null;
    if (leaksMode && !failed) {
        corpus::sanitizer::leaked(); // a leak is reported like the rest
    }
    const std::string report = corpus::sanitizer::takeReport();
    if (report.empty()) {
        return;
    }
    corpus::protocol::writeAll(STDERR_FILENO, report);
    if (!failed) {
        takeFinding(report, result);
    }
}

std::string writeText(const std::string& path, const std::string& text) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return std::string("cannot write the text to '") + path + "': " + std::strerror(errno);
    }
    bool written = corpus::protocol::writeAll(fd, text);
    int savedErrno = errno;
    // A full disk or quota may show only here, and such a text is not stored.
    if (::close(fd) != 0 && written) {
        written = false;
        savedErrno = errno;
    }
    if (!written) {
        return std::string("cannot write the text to '") + path + "': " + std::strerror(savedErrno);
    }
    return {};
}

// Option 1: the file the library was asked to write, which becomes the
// document's text; an error text returned instead is kept as other texts are.
void takeDelivered(const corpus::protocol::Job& job, const std::string& returned,
                   corpus::protocol::Result& result) {
    const std::string& target = job.request.targetPath;
    result.returned = returned.substr(0, kReturnedLimit);
    struct stat info {};
    const bool found = ::stat(target.c_str(), &info) == 0;
    const int statError = errno;
    if (!found || !S_ISREG(info.st_mode)) {
        if (result.errorText) {
            result.message = writeText(job.textPath, returned);
            result.length = returned.size();
            result.sha256 = corpus::sha256Hex(returned);
            return;
        }
        result.outcome = Outcome::Undelivered;
        result.message =
            "the library returned '" + returned.substr(0, 300) + "' but '" + target + "' " +
            (found                 ? std::string("is not a regular file")
             : statError == ENOENT ? std::string("was not written")
                                   : "cannot be read: " + std::string(std::strerror(statError)));
        return;
    }
    const auto sha = corpus::sha256OfFile(target);
    if (!sha) {
        result.outcome = Outcome::Undelivered;
        result.message = "cannot read the delivered file '" + target + "': " + std::strerror(errno);
        return;
    }
    result.delivered = true;
    result.sha256 = *sha;
    result.length = static_cast<std::uint64_t>(info.st_size);
}

corpus::protocol::Result handle(const corpus::protocol::Job& job) {
    corpus::protocol::Result result;
    result.id = job.id;
    result.pdfSha256 = corpus::sha256OfFile(job.request.pdfPath).value_or("");
    const bool toFile = job.request.option == folivox::ExtractionOption::TextFile;
    if (toFile) {
        // A file left by an earlier attempt must not pass for this one's.
        std::error_code ignored;
        std::filesystem::remove(job.request.targetPath, ignored);
        std::filesystem::create_directories(
            std::filesystem::path(job.request.targetPath).parent_path(), ignored);
    }
    allocationFailed = false;
    std::set_new_handler(onOutOfMemory);
    // What the previous document freed goes back to the system first, so
    // that the peak below is this document's own; a heap with little free
    // in it is left alone, so that small documents do not pay for it.
    if (mallinfo2().fordblks > kTrimAbove) {
        malloc_trim(0);
    }
    resetPeak();
    const long peakBefore = statusKb("VmPeak");
    const auto start = std::chrono::steady_clock::now();
    inFlight = &result;
    inFlightSince = start;
    const auto elapsed = [&start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    try {
        result.call = "GetPDFPageCount";
        result.pages = folivox::pageCount(job.request.pdfPath);
        result.pagesKnown = true;
        send(corpus::protocol::encode(
            corpus::protocol::Stage{job.id, result.pages, result.pdfSha256}));
        result.call = "GetFolivox";
        const std::optional<std::string> text = folivox::extractTextOrNull(job.request);
        result.seconds = elapsed();
        result.call.clear();
        flushLibraryOutput();
        if (!text) {
            result.outcome = Outcome::Null;
        } else {
            result.outcome = Outcome::Ok;
            result.errorText = startsWith(*text, "ERROR: ");
            if (toFile) {
                takeDelivered(job, *text, result);
            } else {
                if (job.request.option == folivox::ExtractionOption::Clipboard) {
                    result.returned = text->substr(0, kReturnedLimit);
                }
                result.length = text->size();
                result.sha256 = corpus::sha256Hex(*text);
                if (!job.textPath.empty()) {
                    result.message = writeText(job.textPath, *text);
                }
            }
            if (result.outcome == Outcome::Ok && !result.message.empty()) {
                result.outcome = Outcome::Unstored;
            }
        }
    } catch (const folivox::LibraryError& e) {
        result.seconds = elapsed();
        flushLibraryOutput();
        liftMemoryLimit();
        classifyFailure(e.what(), peakBefore, result);
    } catch (const std::bad_alloc&) {
        // Our own copy of the text did not fit.
        result.seconds = elapsed();
        liftMemoryLimit();
        result.outcome = Outcome::OutOfMemory;
        result.message = "the text did not fit in the memory limit";
    }
    std::set_new_handler(nullptr);
    inFlight = nullptr;
    takeLeftReport(result);
    result.peakKb = statusKb("VmHWM");
    return result;
}

// --leaks: each document in a process of its own, forked from this one
// with the library loaded and started and never called, so that what
// LeakSanitizer finds after the calls is that document's alone, without
// loading the library again for each. The child's end is this worker's: a
// crash or an exit reaches the runner as it would without --leaks.
void serveForked(const corpus::protocol::Job& job) {
    const pid_t child = ::fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        corpus::sanitizer::afterFork();
        send(corpus::protocol::encode(handle(job)));
        flushLibraryOutput();
        _exit(0);
    }
    if (child < 0) {
        // No process to be had: this one's, checked as the last document.
        send(corpus::protocol::encode(handle(job)));
        _exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return;
    }
    if (WIFSIGNALED(status)) {
        const int signo = WTERMSIG(status);
        signal(signo, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signo);
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::kill(::getpid(), signo);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

std::string boundLibrary() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&GetFolivox), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    std::error_code error;
    const auto resolved = std::filesystem::canonical(info.dli_fname, error);
    return error ? std::string(info.dli_fname) : resolved.string();
}

// Before the library's constructors, which run before main() since it is
// bound at load time: the worker goes with the runner from the first moment,
// its channel is out of the library's way before any library code runs, and
// what the library prints through stdio reaches the capture line by line,
// so that a crash keeps what came before it and both streams keep their order.
void beforeTheLibrary(int argc, char** argv, char** envp) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc < 2 || getppid() != static_cast<pid_t>(std::strtol(argv[1], nullptr, 10))) {
        return; // not started by a runner: main() says so
    }
    corpus::sanitizer::preloadIfNeeded(argv, envp, argc > 3 && std::strcmp(argv[3], "leaks") == 0);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    jobIn = moveHigh(corpus::protocol::kJobFd);
    answerOut = moveHigh(corpus::protocol::kAnswerFd);
}

__attribute__((section(".preinit_array"),
               used)) void (*const kBeforeTheLibrary)(int, char**, char**) = beforeTheLibrary;

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("folivox-probe-worker is started by folivox-probe, not by hand\n", stderr);
        return 2;
    }
    if (getppid() != static_cast<pid_t>(std::strtol(argv[1], nullptr, 10))) {
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);
    // Stopping is the runner's to decide, and it ends a worker with SIGKILL:
    // a batch system or a terminal signalling every process of a run must not
    // pass for the library's death.
    for (int s : {SIGTERM, SIGINT, SIGHUP}) {
        signal(s, SIG_IGN);
    }
    // A corpus may crash the library thousands of times; the runner records
    // each crash, and a core file for each would fill the disk.
    const struct rlimit noCore { 0, 0 };
    setrlimit(RLIMIT_CORE, &noCore);
    leaksMode = argc > 3 && std::strcmp(argv[3], "leaks") == 0;
    corpus::sanitizer::takeReports(onSanitizerDeath);
    if (argc > 2) {
        applyMemoryLimit(std::strtol(argv[2], nullptr, 10));
    }

    send(corpus::protocol::encode(corpus::protocol::Hello{
        boundLibrary(), corpus::sanitizer::runtimes(), corpus::sanitizer::canCheckLeaks()}));
    corpus::protocol::FrameReader reader;
    for (;;) {
        const auto payload = corpus::protocol::readFrame(jobIn, reader);
        if (!payload) {
            // The runner closed the jobs pipe: the run is over. A descriptor
            // that is no longer there was closed under us.
            if (fcntl(jobIn, F_GETFD) < 0) {
                channelLost();
            }
            // Without the exit handlers: what they do is no document's, and
            // a runtime preloaded for the library can hang in another
            // library's destructor, which would cost the run its grace.
            flushLibraryOutput();
            _exit(0);
        }
        const auto job = corpus::protocol::decodeJob(*payload);
        if (!job) {
            channelLost();
        }
        if (leaksMode) {
            serveForked(*job);
            continue;
        }
        const corpus::protocol::Result result = handle(*job);
        send(corpus::protocol::encode(result));
        // The library's state is no longer to be trusted; what the exit
        // handlers do is no document's.
        if (result.outcome != Outcome::Ok && result.outcome != Outcome::Null &&
            result.outcome != Outcome::Unstored && result.outcome != Outcome::Undelivered) {
            _exit(0);
        }
    }
}
