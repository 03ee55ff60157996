/*
 * Counts stop signals in globals and wakes the poll loop through a pipe. The constructor opens the
 * pipe and installs the handlers; after a wake-up the loop calls drain() to empty it and level()
 * to learn how urgent the stop is. As the handler reaches its state through globals, one object at
 * a time can be in use.
 */
#include "corpus/run/StopSignals.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace corpus::run {

namespace {

constexpr int kSignals[5] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGWINCH};

volatile sig_atomic_t interrupts = 0;
volatile sig_atomic_t terminations = 0;
volatile sig_atomic_t resized = 0;
int wakeFd = -1;

extern "C" void onSignal(int signal) {
    // The write below may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    if (signal == SIGINT) {
        interrupts = interrupts + 1;
    } else if (signal == SIGWINCH) {
        resized = 1;
    } else {
        terminations = terminations + 1;
    }
    const char byte = 's';
    [[maybe_unused]] const ssize_t n = ::write(wakeFd, &byte, 1);
    errno = saved;
}

} // namespace

StopSignals::StopSignals() {
    int fds[2];
    // Non-blocking, so that a full pipe cannot hang the handler and drain() ends once the pipe is
    // empty.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    read_.reset(fds[0]);
    write_.reset(fds[1]);
    // Set before any handler is installed, since a signal may arrive at once.
    wakeFd = fds[1];
    interrupts = 0;
    terminations = 0;
    resized = 0;
    for (int i = 0; i < 5; ++i) {
        struct sigaction action {};
        // A worker gone while the runner writes to it is an EPIPE, not a death.
        action.sa_handler = kSignals[i] == SIGPIPE ? SIG_IGN : onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(kSignals[i], &action, &previous_[i]);
    }
}

StopSignals::~StopSignals() {
    if (!read_) {
        return;
    }
    // The old handlers return before wakeFd is cleared and the pipe closes.
    for (int i = 0; i < 5; ++i) {
        sigaction(kSignals[i], &previous_[i], nullptr);
    }
    wakeFd = -1;
}

bool StopSignals::drain() {
    char bytes[64];
    while (::read(read_.get(), bytes, sizeof bytes) > 0) {
    }
    const bool changed = resized != 0;
    resized = 0;
    return changed;
}

StopLevel StopSignals::level() const {
    if (terminations > 0 || interrupts > 1) {
        return StopLevel::Now;
    }
    return interrupts > 0 ? StopLevel::Finish : StopLevel::None;
}

} // namespace corpus::run
