/*
 * Formats a run's counts, rate and time left into one line and writes it to standard error.
 * update() stores the latest counts, drops the call if the last line is too recent and it is not
 * forced, then derives the figures and has progressLine() choose the most detailed version that
 * fits. shown_ says that an unfinished line stands on the terminal, so say() clears it before
 * writing a line that stays, and resized() redraws it from the stored counts.
 */
#include "corpus/run/Progress.h"

#include "corpus/store/Visible.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <sys/ioctl.h>
#include <unistd.h>

namespace corpus::run {

namespace {

// Hours appear from 3600 s on: 3725 gives "1:02:05", 125 gives "2:05". A negative time means
// unknown and gives "?", as do infinity and NaN.
std::string duration(double seconds) {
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

std::string rateText(double rate) {
    // Tenths without the locale's decimal mark.
    const long tenths = std::lround(std::max(0.0, rate) * 10);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "/s";
}

} // namespace

std::string progressLine(const ProgressFigures& f, int columns, bool withBar) {
    // At least 1, so that a width of 0 or 1 cannot wrap round to a huge unsigned number.
    const std::size_t room = static_cast<std::size_t>(std::max(columns - 1, 1));
    std::string failures;
    std::size_t failed = 0;
    for (const auto& [status, count] : f.counts) {
        if (status != Status::Ok && count > 0) {
            failures += "  " + std::string(statusName(status)) + " " + std::to_string(count);
            failed += count;
        }
    }
    const std::string shortFailures = failed > 0 ? "  " + std::to_string(failed) + " failed" : "";
    const std::string count = std::to_string(f.done) + "/" + std::to_string(f.total);
    const std::string rate = "  " + rateText(f.rate);
    const std::string left = "  " + duration(f.secondsLeft) + " left";
    // The fill is rounded down: 5 of 20 at width 10 is 2.5, so two '#' and eight dots. A total of
    // 0 draws a full bar instead of dividing by zero.
    const auto bar = [&f](int width) {
        const auto filled =
            static_cast<std::size_t>(f.total == 0 ? width
                                                  : static_cast<int>(static_cast<double>(width) *
                                                                     static_cast<double>(f.done) /
                                                                     static_cast<double>(f.total)));
        std::string b(std::min<std::size_t>(filled, static_cast<std::size_t>(width)), '#');
        b.resize(static_cast<std::size_t>(width), '.');
        return "[" + b + "] ";
    };
    // From the whole line down to the count alone, the first that fits.
    const std::string candidates[] = {
        bar(24) + count + rate + left + failures,
        bar(10) + count + rate + left + failures,
        count + rate + left + failures,
        count + rate + left + shortFailures,
        count + left + shortFailures,
        count + shortFailures,
        count,
    };
    for (const std::string& line : candidates) {
        if (line.size() <= room && (withBar || line[0] != '[')) {
            return line;
        }
    }
    // Even the count is too wide, so its start is kept: "1234/5678" on 6 columns gives "1234/".
    return count.substr(0, room);
}

Progress::Progress(bool quiet, std::size_t total, std::size_t doneBefore)
    : quiet_(quiet), terminal_(::isatty(STDERR_FILENO) == 1), total_(total),
      doneBefore_(doneBefore), start_(Clock::now()), last_(start_) {
    columns_ = columns();
}

int Progress::columns() const {
    winsize size{};
    if (terminal_ && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

void Progress::say(const std::string& line) {
    if (quiet_) {
        return;
    }
    clear();
    std::fprintf(stderr, "folivox-probe: %s\n", visible(line).c_str());
    std::fflush(stderr);
}

void Progress::resized() {
    columns_ = columns();
    if (shown_) {
        update(counts_, done_, true);
    }
}

void Progress::update(const std::map<Status, std::size_t>& counts, std::size_t done, bool force) {
    if (quiet_) {
        return;
    }
    // Stored before the interval check, so that a redraw after a change of size shows the latest
    // counts even if their own line was dropped.
    counts_ = counts;
    done_ = done;
    const auto now = Clock::now();
    const auto interval = terminal_ ? std::chrono::milliseconds(100) : std::chrono::seconds(5);
    if (!force && now - last_ < interval) {
        return;
    }
    last_ = now;
    ProgressFigures f;
    f.done = done;
    f.total = total_;
    f.counts = counts;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // Documents done by an earlier run are left out of the rate: 100 before and 150 now, after 25
    // s, is 2 a second.
    f.rate = elapsed > 0 ? static_cast<double>(done - doneBefore_) / elapsed : 0;
    f.secondsLeft =
        f.rate > 0 ? static_cast<double>(total_ - done) / f.rate : (done == total_ ? 0 : -1);
    if (terminal_) {
        // Back to the first column and erase to the end of the line, or a shorter line would leave
        // the tail of a longer one.
        std::fprintf(stderr, "\r\033[K%s", progressLine(f, columns_).c_str());
        shown_ = true;
    } else {
        // The width of 1 << 20 leaves room for the full list of failures, as nothing is redrawn
        // here.
        std::fprintf(stderr, "folivox-probe: %s\n", progressLine(f, 1 << 20, false).c_str());
    }
    std::fflush(stderr);
}

void Progress::clear() {
    if (shown_) {
        std::fputs("\r\033[K", stderr);
        shown_ = false;
    }
}

} // namespace corpus::run
