#include "corpus/report/PagePictures.h"

#include <cerrno>
#include <filesystem>
#include <vector>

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

constexpr int kRenderTimeoutMs = 30000;

} // namespace

bool renderPage(const std::string& pdf, int page, const std::string& png, std::string& error) {
    // pdftoppm adds ".png" to the prefix it is given.
    std::string prefix = png;
    if (prefix.size() > 4 && prefix.compare(prefix.size() - 4, 4, ".png") == 0) {
        prefix.resize(prefix.size() - 4);
    }
    const std::string number = std::to_string(page);
    // 110 dpi: a page's body text is read without zooming, and a page is a
    // few hundred kilobytes.
    std::vector<std::string> args{"pdftoppm", "-f",   number,        "-l", number, "-r",
                                  "110",      "-png", "-singlefile", "-q", pdf,    prefix};
    std::vector<char*> argv;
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
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "pdftoppm", &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        error = "pdftoppm could not be started (poppler-utils is needed for page pictures)";
        return false;
    }
    // The child's end, or the deadline, whichever comes first.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        int ready;
        while ((ready = ::poll(&p, 1, kRenderTimeoutMs)) < 0 && errno == EINTR) {
        }
        ::close(pidfd);
        if (ready == 0) {
            ::kill(-pid, SIGKILL);
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
        error = "pdftoppm took longer than " + std::to_string(kRenderTimeoutMs / 1000) + " s";
        return false;
    }
    std::error_code ec;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !fs::is_regular_file(png, ec)) {
        error = WIFSIGNALED(status) ? "pdftoppm crashed on the page"
                                    : "pdftoppm could not draw the page";
        fs::remove(png, ec);
        return false;
    }
    return true;
}

} // namespace corpus
