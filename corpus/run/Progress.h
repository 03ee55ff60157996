#pragma once

// What a run says on standard error while it works: a line redrawn in place
// on a terminal, never wider than the terminal (it sheds detail as the width
// shrinks, and follows a change of size), a plain line every few seconds
// elsewhere, nothing when quiet.

#include "corpus/store/Records.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

namespace corpus::run {

struct ProgressFigures {
    std::size_t done = 0;
    std::size_t total = 0;
    double rate = 0;         // documents a second
    double secondsLeft = -1; // < 0: unknown
    std::map<Status, std::size_t> counts;
};

// The in-place line for a terminal `columns` wide: at most columns - 1
// characters, so that the cursor never wraps.
std::string progressLine(const ProgressFigures& figures, int columns, bool withBar = true);

class Progress {
public:
    Progress(bool quiet, std::size_t total, std::size_t doneBefore);

    bool terminal() const { return terminal_; }
    // A line of its own, the redrawn one cleared first; shown as `visible`
    // shows names, since it may hold a name or a message of any bytes.
    void say(const std::string& line);
    void update(const std::map<Status, std::size_t>& counts, std::size_t done, bool force);
    // The terminal's size changed: measure it again and redraw.
    void resized();
    void finish() { clear(); }

private:
    void clear();
    int columns() const;

    using Clock = std::chrono::steady_clock;
    bool quiet_;
    bool terminal_;
    int columns_ = 80;
    std::size_t total_;
    std::size_t doneBefore_;
    Clock::time_point start_;
    Clock::time_point last_;
    bool shown_ = false;
    std::map<Status, std::size_t> counts_;
    std::size_t done_ = 0;
};

} // namespace corpus::run
