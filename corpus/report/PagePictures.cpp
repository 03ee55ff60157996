/*
 * Draws single PDF pages to PNG files by running one pdftoppm process per picture, with a bounded
 * number alive at a time. One loop on the calling thread fills free slots, sleeps in poll until a
 * child ends or the nearest deadline passes, then reaps what is done. Results go back into the
 * caller's vector: a picture ends up either marked drawn or with an error text, so one failure
 * does not stop the others.
 */
#include "corpus/report/PagePictures.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corpus {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRenderTimeout = std::chrono::seconds(30);

// A running child. `job` is its index in the caller's vector, and `pidfd` is negative when the
// kernel gave none.
struct Drawing {
    std::size_t job;
    pid_t pid;
    int pidfd;
    Clock::time_point deadline;
    bool killed = false;
};

// pdftoppm started on the picture's page; -1 when it cannot be.
pid_t spawn(const PagePicture& picture) {
    // pdftoppm adds ".png" to the prefix it is given.
    std::string prefix = picture.png;
    // With "out/p3.png" the prefix becomes "out/p3", and -singlefile keeps pdftoppm from adding a
    // page number, so the file lands exactly at `picture.png`.
    if (prefix.size() > 4 && prefix.compare(prefix.size() - 4, 4, ".png") == 0) {
        prefix.resize(prefix.size() - 4);
    }
    const std::string number = std::to_string(picture.page);
    // 110 dpi: a page's body text is read without zooming, and a page is a
    // few hundred kilobytes.
    std::vector<std::string> args{"pdftoppm", "-f",   number, "-l",          number,      "-r",
                                  "110",      "-png", "-q",   "-singlefile", picture.pdf, prefix};
    std::vector<char*> argv;
    // By reference, because argv must point into the strings `args` owns; `args` must not change
    // until the spawn has returned.
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 makes the child leader of a new group whose id is its own pid, which is what lets
    // the timeout kill address `-d.pid`.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "pdftoppm", &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return spawned == 0 ? pid : -1;
}

// Reaps the child, blocking until it has ended, and settles the picture's outcome.
void finish(Drawing& d, PagePicture& picture) {
    int status = 0;
    while (::waitpid(d.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (d.pidfd >= 0) {
        ::close(d.pidfd);
    }
    std::error_code ec;
    // Tested before the exit status, since a child killed at its deadline also ends by a signal
    // and would be reported as a crash.
    if (d.killed) {
        picture.error = "pdftoppm took longer than " +
                        std::to_string(std::chrono::seconds(kRenderTimeout).count()) + " s";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        picture.error = WIFSIGNALED(status) ? "pdftoppm crashed on the page"
                                            : "pdftoppm could not draw the page";
    } else if (!fs::is_regular_file(picture.png, ec)) {
        picture.error = "pdftoppm drew nothing";
    } else {
        picture.drawn = true;
        return;
    }
    // Every failure comes here, so no partial PNG stays behind; with `ec` a file that was never
    // made raises nothing.
    fs::remove(picture.png, ec);
}

} // namespace

void renderPages(std::vector<PagePicture>& pictures, int parallel) {
    std::vector<Drawing> drawing;
    std::size_t next = 0;
    while (next < pictures.size() || !drawing.empty()) {
        // At least one slot, as with `parallel` 0 or less nothing would start and the outer loop
        // would never end.
        while (next < pictures.size() && static_cast<int>(drawing.size()) < std::max(parallel, 1)) {
            const std::size_t job = next++;
            const pid_t pid = spawn(pictures[job]);
            if (pid < 0) {
                pictures[job].error =
                    "pdftoppm could not be started (poppler-utils is needed for page pictures)";
                continue;
            }
            drawing.push_back({job, pid, static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)),
                               Clock::now() + kRenderTimeout});
        }
        // Reached when the last spawns all failed: `next` is then at the end, and `front()` below
        // needs an element.
        if (drawing.empty()) {
            continue;
        }
        std::vector<pollfd> fds;
        auto wake = drawing.front().deadline;
        for (const Drawing& d : drawing) {
            fds.push_back({d.pidfd, POLLIN, 0});
            wake = std::min(wake, d.deadline);
        }
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now());
        // A child without its pidfd (an old kernel) is waited for in turn.
        const bool pidfds =
            std::any_of(fds.begin(), fds.end(), [](const pollfd& p) { return p.fd >= 0; });
        // The cast drops fractions, so 0.4 ms left becomes 0; the added 1 ms keeps poll from
        // returning just short of the deadline and spinning.
        if (pidfds &&
            ::poll(fds.data(), fds.size(),
                   static_cast<int>(std::max<long long>(wait.count(), 0) + 1)) < 0 &&
            errno != EINTR) {
            break;
        }
        const auto now = Clock::now();
        // Backwards, so that an erase shifts only entries already handled and `fds[k]` still
        // belongs to `drawing[k]`.
        for (std::size_t k = drawing.size(); k-- > 0;) {
            Drawing& d = drawing[k];
            const bool ended = d.pidfd < 0 || (fds[k].revents & POLLIN) != 0;
            if (!ended && now >= d.deadline) {
                ::kill(-d.pid, SIGKILL);
                d.killed = true;
            }
            if (ended || d.killed) {
                finish(d, pictures[d.job]);
                drawing.erase(drawing.begin() + static_cast<std::ptrdiff_t>(k));
            }
        }
    }
}

} // namespace corpus
