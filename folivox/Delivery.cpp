#include "Delivery.h"

#include "Failure.h"
#include "X11Clipboard.h"

#include <nettle/sha2.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace folivox::reference {

namespace {

std::string errnoText(int error) {
    return std::strerror(error);
}

// The umask cannot be read without setting it, which would race with other
// threads; the kernel reports it in /proc instead.
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    }
    return 022;
}

// Writes all of data to fd. With a deadline (a pipe to a tool) the write
// waits for room no later than that; ETIMEDOUT in error when the reader has
// not taken it all by then. Without one (a file) it simply blocks.
bool writeAll(int fd, const char* data, std::size_t size, int& error,
              std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) {
    using namespace std::chrono;
    if (deadline) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
            error = errno;
            return false;
        }
    }
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written >= 0) {
            data += written;
            size -= static_cast<std::size_t>(written);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (!deadline || errno != EAGAIN) {
            error = errno;
            return false;
        }
        const auto left = duration_cast<milliseconds>(*deadline - steady_clock::now()).count();
        if (left <= 0) {
            error = ETIMEDOUT;
            return false;
        }
        pollfd room{fd, POLLOUT, 0};
        if (::poll(&room, 1, static_cast<int>(left)) < 0 && errno != EINTR) {
            error = errno;
            return false;
        }
    }
    return true;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Writing to a tool that has died raises SIGPIPE, which would end the host
// process. It is blocked on this thread for the write, and one raised by it
// is taken off the queue before the old mask comes back.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&pipeOnly_);
        sigaddset(&pipeOnly_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeOnly_, &previous_);
    }
    ~SigpipeBlock() {
        if (!wasPending_) {
            const timespec noWait{};
            while (sigtimedwait(&pipeOnly_, nullptr, &noWait) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t pipeOnly_{};
    sigset_t previous_{};
    bool wasPending_ = false;
};

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

struct ClipboardTool {
    const char* name;
    std::vector<const char*> argv; // ends with nullptr
    bool x11;                      // serves X11's CLIPBOARD selection
};

enum class ToolOutcome { copied, notInstalled };

// The tools read their standard input to the end, then fork a child that
// serves the selection while the process started here exits. So it is waited
// for, but its output goes to /dev/null rather than to pipes nobody reads,
// and it inherits no descriptor of the host but the three standard ones.
ToolOutcome runClipboardTool(const ClipboardTool& tool, const std::string& text,
                             std::chrono::steady_clock::time_point deadline) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw Failure("cannot copy to the clipboard: no pipe to " + std::string(tool.name) + ": " +
                      errnoText(errno));
    SpawnActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

    pid_t pid = 0;
    const int spawnError = posix_spawnp(&pid, tool.name, actions.get(), nullptr,
                                        const_cast<char* const*>(tool.argv.data()), environ);
    ::close(fds[0]);
    if (spawnError != 0) {
        ::close(fds[1]);
        if (spawnError == ENOENT)
            return ToolOutcome::notInstalled;
        throw Failure("cannot copy to the clipboard: cannot start " + std::string(tool.name) +
                      ": " + errnoText(spawnError));
    }

    using namespace std::chrono;
    int writeError = 0;
    bool written = false;
    {
        // A tool that stops reading must not hold the caller forever: the
        // write waits no longer than the tool is given to finish.
        SigpipeBlock block;
        written = writeAll(fds[1], text.data(), text.size(), writeError, deadline);
        ::close(fds[1]);
    }
    if (!written && writeError == ETIMEDOUT) {
        ::kill(pid, SIGKILL);
        int ignored = 0;
        ::waitpid(pid, &ignored, 0);
        throw Failure("cannot copy to the clipboard: " + std::string(tool.name) +
                      " did not take the text within 10 s");
    }

    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno == ECHILD) {
            // The host reaps its children itself (SIGCHLD ignored): the exit
            // status is gone, and the write's outcome is all there is.
            status = 0;
            break;
        }
        if (done < 0 && errno != EINTR)
            throw Failure("cannot copy to the clipboard: lost " + std::string(tool.name) + ": " +
                          errnoText(errno));
        if (steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            throw Failure("cannot copy to the clipboard: " + std::string(tool.name) +
                          " did not finish within 10 s");
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw Failure("cannot copy to the clipboard: " + std::string(tool.name) +
                      " failed (is the display reachable?)");
    if (!written)
        throw Failure("cannot copy to the clipboard: " + std::string(tool.name) +
                      " did not take the text: " + errnoText(writeError));
    return ToolOutcome::copied;
}

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

} // namespace

void writeFileAtomically(const std::string& target, const std::string& text,
                         const std::string& sourcePdf) {
    const std::string what = "cannot write " + quoted(target) + ": ";
    if (target.find('\0') != std::string::npos)
        throw Failure(what + "the name holds a NUL byte");
    // Through a link the file it names is replaced, not the link itself, and
    // a file that exists keeps its permissions.
    std::string path = target;
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode)) {
        if (char* resolved = ::realpath(target.c_str(), nullptr)) {
            path = resolved;
            std::free(resolved);
        }
    }
    const bool replacing = ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    const mode_t mode = replacing ? existing.st_mode & 07777 : 0666 & ~currentUmask();

    const std::size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty())
        throw Failure(what + "it names a folder, not a file");
    if (sameFile(target, sourcePdf))
        throw Failure(what + "it is the PDF being read");

    std::string temporary = folder + "." + name + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        throw Failure(what + errnoText(errno));

    int error = 0;
    bool ok = ::fchmod(fd, mode) == 0 || (error = errno, false);
    ok = ok && writeAll(fd, text.data(), text.size(), error);
    ok = ok && (::fsync(fd) == 0 || (error = errno, false));
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    ok = ok && (::rename(temporary.c_str(), path.c_str()) == 0 || (error = errno, false));
    if (!ok) {
        ::unlink(temporary.c_str());
        throw Failure(what + errnoText(error));
    }
}

std::string copyToClipboard(const std::string& text) {
    const bool wayland = isSet("WAYLAND_DISPLAY");
    const bool x11 = isSet("DISPLAY");
    if (!wayland && !x11)
        throw Failure("cannot copy to the clipboard: there is no display (neither WAYLAND_DISPLAY "
                      "nor DISPLAY is set)");
    std::vector<ClipboardTool> tools;
    if (wayland)
        tools.push_back({"wl-copy", {"wl-copy", nullptr}, false});
    if (x11) {
        tools.push_back({"xclip", {"xclip", "-selection", "clipboard", "-in", nullptr}, true});
        tools.push_back({"xsel", {"xsel", "--clipboard", "--input", nullptr}, true});
    }
    // Who owns the selection before the tool runs, so that the call returns
    // only once the tool's child has taken it over: a paste right after the
    // call gets the new text, not the one before. A display that cannot be
    // reached is left to the tool to report.
    std::optional<X11Clipboard> clipboard;
    std::uint32_t ownerBefore = 0;
    if (x11) {
        clipboard.emplace();
        ownerBefore = clipboard->owner();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (const ClipboardTool& tool : tools) {
        if (runClipboardTool(tool, text, deadline) != ToolOutcome::copied)
            continue;
        if (tool.x11 && clipboard->connected() &&
            !clipboard->waitForOwnerOtherThan(ownerBefore, deadline))
            throw Failure("cannot copy to the clipboard: " + std::string(tool.name) +
                          " did not take the clipboard within 10 s");
        return tool.name;
    }
    throw Failure(wayland && !x11
                      ? "cannot copy to the clipboard: wl-copy is not installed (package "
                        "wl-clipboard)"
                      : "cannot copy to the clipboard: no clipboard tool is installed (xclip or "
                        "xsel, or wl-copy under Wayland)");
}

std::string sha256Hex(const std::string& text) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
    std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
    sha256_digest(&context, digest.size(), digest.data());
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t byte : digest) {
        out += hex[byte >> 4];
        out += hex[byte & 0xf];
    }
    return out;
}

} // namespace folivox::reference
