#pragma once

// The signals that stop a run, and the terminal's change of size, turned
// into bytes on a pipe that the run's poll loop watches. Installed for the
// life of the object; the handlers in place before come back afterwards.
//
// SIGINT asks once to stop politely (no new documents, the ones in flight
// finish) and a second time to stop now; SIGTERM and SIGHUP, which batch
// systems and closing terminals send, stop now.

#include "corpus/run/Fd.h"

#include <csignal>

namespace corpus::run {

enum class StopLevel { None, Finish, Now };

class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool ok() const { return static_cast<bool>(read_); }
    int fd() const { return read_.get(); } // readable when a signal came
    // Empties the pipe; true when the terminal's size changed since the last call.
    bool drain();
    StopLevel level() const;

private:
    UniqueFd read_;
    UniqueFd write_;
    struct sigaction previous_[5] = {};
};

} // namespace corpus::run
