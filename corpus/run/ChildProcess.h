#pragma once

// A child process owned whole: its pid, a pidfd to poll for its end, and its
// process group, which it leads, so that whatever it started goes with it.
// The owner never blocks on it: its end is polled for and reaped without
// waiting, and letting go of it kills what is left.

#include "corpus/run/Fd.h"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace corpus::run {

struct Launch {
    std::string program;
    std::vector<std::string> arguments; // after argv[0], which is the program
    std::vector<std::string> environment;
    std::vector<std::pair<int, int>> descriptors; // the child's fd <- the parent's fd
};

struct ProcessEnd {
    int status = 0; // as waitpid gives it
    long maxRssKb = 0;
};

class ChildProcess {
public:
    // Nullopt with `error` set when the process cannot be made.
    static std::optional<ChildProcess> spawn(const Launch& launch, std::string& error);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills the group and reaps the process if it is still there; waits at
    // most a moment for a process the kernel has not yet ended.
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // Readable once the process has ended; -1 where the kernel has no pidfds
    // (the owner then polls tryReap() on a timer).
    int pidfd() const { return pidfd_.get(); }
    bool reaped() const { return end_.has_value(); }

    // The process's peak resident size so far (VmHWM), in kB; 0 once gone.
    long peakResidentKb() const;
    // SIGKILL to the process and its group; nothing else a process does
    // (ignoring or blocking signals, stopping itself) withstands it.
    void kill();
    // The end once the process is gone, without waiting; whatever is left in
    // its group is killed before the pid is given up.
    std::optional<ProcessEnd> tryReap();

private:
    ChildProcess(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
    void release();

    pid_t pid_ = -1;
    UniqueFd pidfd_;
    std::optional<ProcessEnd> end_;
};

// Makes this process the reaper of its descendants' orphans, so that a
// library's daemonised child (a new session, out of the worker's group) is
// still found, and killed, by killOrphans.
void becomeSubreaper();

// Kills and reaps every child of this process that is not in `keep`.
// Returns how many there were.
std::size_t killOrphans(const std::set<pid_t>& keep);

} // namespace corpus::run
