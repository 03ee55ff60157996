#include "corpus/run/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>

namespace corpus::run {

namespace {

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#endif
    (void)pid;
    return -1;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (std::string& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

} // namespace

std::optional<ChildProcess> ChildProcess::spawn(const Launch& launch, std::string& error) {
    // Each source first lifted above every target, so that no dup2 writes
    // over a source that a later one still reads.
    int highest = 2;
    for (const auto& [child, parent] : launch.descriptors) {
        highest = std::max(highest, child);
    }
    std::vector<UniqueFd> lifted;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const auto& [child, parent] : launch.descriptors) {
        lifted.emplace_back(::fcntl(parent, F_DUPFD_CLOEXEC, highest + 1));
        if (!lifted.back()) {
            error = std::string("cannot pass a descriptor on: ") + std::strerror(errno);
            posix_spawn_file_actions_destroy(&actions);
            return std::nullopt;
        }
        posix_spawn_file_actions_adddup2(&actions, lifted.back().get(), child);
    }
    // Nothing else of this process's, close-on-exec or not (a descriptor
    // the runner itself inherited), reaches the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, highest + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own: Ctrl+C on the terminal reaches the runner only,
    // which decides what the workers do; and a kill reaches whatever the
    // child started.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGQUIT, SIGWINCH}) {
        sigaddset(&defaults, s);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> argv{launch.program};
    argv.insert(argv.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<std::string> envp = launch.environment;
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, launch.program.c_str(), &actions, &attributes,
                                   pointers(argv).data(), pointers(envp).data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        error = "cannot start " + launch.program + ": " + std::strerror(failed);
        return std::nullopt;
    }
    // The pid stays ours until it is reaped, so the pidfd cannot name
    // another process.
    return ChildProcess(pid, openPidfd(pid));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::move(other.pidfd_)),
      end_(std::move(other.end_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        release();
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::move(other.pidfd_);
        end_ = std::move(other.end_);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    release();
}

void ChildProcess::release() {
    if (pid_ <= 0 || end_) {
        return;
    }
    kill();
    // SIGKILL ends a process at once unless the kernel holds it in an
    // uninterruptible wait; a moment for that, then it is left to init.
    for (int i = 0; i < 100 && !tryReap(); ++i) {
        if (pidfd_) {
            pollfd p{pidfd_.get(), POLLIN, 0};
            ::poll(&p, 1, 10);
        } else {
            ::usleep(10000);
        }
    }
}

long ChildProcess::peakResidentKb() const {
    if (pid_ <= 0 || end_) {
        return 0;
    }
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string field;
    while (status >> field) {
        if (field == "VmHWM:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
    }
    return 0;
}

void ChildProcess::kill() {
    if (pid_ > 0 && !end_) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
    }
}

std::optional<ProcessEnd> ChildProcess::tryReap() {
    if (end_ || pid_ <= 0) {
        return end_;
    }
    // Still a zombie, so its group id cannot have been given to another
    // process yet: what the library left in the group goes first.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != pid_) {
        return std::nullopt;
    }
    ::kill(-pid_, SIGKILL);
    ProcessEnd end;
    struct rusage usage {};
    pid_t got = -1;
    do {
        got = ::wait4(pid_, &end.status, WNOHANG, &usage);
    } while (got < 0 && errno == EINTR);
    if (got != pid_) {
        return std::nullopt;
    }
    end.maxRssKb = usage.ru_maxrss;
    end_ = end;
    pidfd_.reset();
    return end_;
}

void becomeSubreaper() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

std::size_t killOrphans(const std::set<pid_t>& keep) {
    const pid_t self = ::getpid();
    std::ifstream children("/proc/self/task/" + std::to_string(self) + "/children");
    std::size_t found = 0;
    pid_t pid = 0;
    while (children >> pid) {
        if (keep.count(pid) != 0) {
            continue;
        }
        ++found;
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, WNOHANG);
    }
    return found;
}

} // namespace corpus::run
