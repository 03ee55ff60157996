// The reader of PDFs' descriptions: qpdf in a child process (the program
// folivox-pdf-reader, or a fork of this one), one PDF after another over a
// pair of pipes, so that qpdf's faults on a hostile PDF stay
// in the child. The parent waits for each answer with a deadline and starts
// a fresh child when one dies or hangs.

#include "corpus/report/Composition.h"

#include "corpus/run/Fd.h"
#include "corpus/store/Json.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unordered_map>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corpus {

namespace {

std::string textMember(QPDFObjectHandle dictionary, const char* key) {
    if (!dictionary.isDictionary()) {
        return {};
    }
    QPDFObjectHandle value = dictionary.getKey(key);
    return value.isString() ? value.getUTF8Value() : std::string();
}

// The file's bytes, mapped: qpdf reading a file seeks before nearly every
// read it makes, two system calls a token, which cost more than the
// parsing. A file truncated while mapped faults the child that reads it,
// which costs that PDF's description like any other crash.
class MappedFile {
public:
    explicit MappedFile(const std::string& path) {
        const run::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat st {};
        if (!fd || ::fstat(fd.get(), &st) != 0) {
            error_ = "open " + path + ": " + std::strerror(errno);
            return;
        }
        if (!S_ISREG(st.st_mode)) {
            error_ = path + ": not a regular file";
            return;
        }
        size_ = static_cast<std::size_t>(st.st_size);
        if (size_ == 0) {
            return;
        }
        void* at = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (at == MAP_FAILED) {
            error_ = "mmap " + path + ": " + std::strerror(errno);
            size_ = 0;
            return;
        }
        data_ = static_cast<const char*>(at);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile() {
        if (data_ != nullptr) {
            ::munmap(const_cast<char*>(data_), size_);
        }
    }

    const std::string& error() const { return error_; }
    const char* data() const { return data_ != nullptr ? data_ : ""; }
    std::size_t size() const { return size_; }

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    std::string error_;
};

PdfDescription readPdf(const std::string& path) {
    PdfDescription d;
    const MappedFile file(path);
    if (!file.error().empty()) {
        d.error = file.error();
        return d;
    }
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile(path.c_str(), file.data(), file.size(), "");
        d.version = pdf.getPDFVersion();
        d.encrypted = pdf.isEncrypted();
        QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
        d.producer = textMember(info, "/Producer");
        d.creator = textMember(info, "/Creator");
        QPDFObjectHandle mark = pdf.getRoot().getKey("/MarkInfo");
        d.tagged = mark.isDictionary() && mark.getKey("/Marked").isBool() &&
                   mark.getKey("/Marked").getBoolValue();
        d.pages = static_cast<long long>(QPDFPageDocumentHelper(pdf).getAllPages().size());
    } catch (const std::exception& e) {
        d.error = e.what();
        // qpdf says so when the user password is what is missing.
        if (d.error.find("password") != std::string::npos) {
            d.encrypted = true;
        }
    }
    return d;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool readAll(int fd, char* out, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, out, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        out += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The reader: a path's length (4 bytes) and bytes in, a JSON line out,
// until its input ends.
[[noreturn]] void serve(int in, int out) {
    for (;;) {
        std::uint32_t length = 0;
        if (!readAll(in, reinterpret_cast<char*>(&length), sizeof length)) {
            ::_exit(0);
        }
        std::string path(length, '\0');
        if (!readAll(in, path.data(), length)) {
            ::_exit(0);
        }
        if (!writeAll(out, descriptionLine({}, readPdf(path)) + "\n")) {
            ::_exit(1);
        }
    }
}

PdfDescription fromJson(const json::Value& v) {
    PdfDescription d;
    d.producer = v.stringOr("producer");
    d.creator = v.stringOr("creator");
    d.version = v.stringOr("version");
    if (const json::Value* pages = v.find("pages"); pages && !pages->isNull()) {
        d.pages = pages->integer<long long>();
    }
    d.encrypted = v.boolOr("encrypted", false);
    d.tagged = v.boolOr("tagged", false);
    d.error = v.stringOr("error");
    return d;
}

// The reader program beside this one (or in ../libexec when installed);
// "" when there is none, and the reader is then a fork of this process.
std::string findReader() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return {};
    }
    for (const std::filesystem::path& candidate :
         {self.parent_path() / "folivox-pdf-reader",
          self.parent_path() / ".." / "libexec" / "folivox-pdf-reader"}) {
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.lexically_normal().string();
        }
    }
    return {};
}

// The reader as a program of its own, its pipes for standard input and
// output. A fork would do the same work at twice the cost: qpdf allocates
// much, and in a copy of this process every allocation lands in a heap
// the report has left full of holes. The fresh process also starts with no
// handler of the parent's, the pipe's signal included.
pid_t spawnReader(const std::string& reader, int in, int out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string program = reader;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, reader.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return spawned == 0 ? pid : -1;
}

// A child reading PDFs, fed ahead of its answers: a few paths are in
// flight at once, so that it never waits on the parent, and it answers in
// order, so that the first path not answered is the one it was reading
// when it died or hung.
class Lane {
public:
    Lane(const std::vector<PdfToDescribe>& pdfs, std::vector<PdfDescription>& out,
         std::chrono::milliseconds timeout)
        : pdfs_(pdfs), out_(out), timeout_(timeout) {}
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;
    ~Lane() { stop(); }

    void add(std::size_t index) { queue_.push_back(index); }
    bool done() const { return queue_.empty() && inFlight_.empty(); }

    // Fills the pipe; false when no child could be started, and every PDF
    // left is then said to be unread.
    bool feed() {
        if (pid_ <= 0 && !start()) {
            for (std::size_t i : inFlight_) {
                out_[i].error = "the reader could not be started";
            }
            for (std::size_t i : queue_) {
                out_[i].error = "the reader could not be started";
            }
            inFlight_.clear();
            queue_.clear();
            return false;
        }
        while (inFlight_.size() < kInFlight && !queue_.empty()) {
            const std::string& path = pdfs_[queue_.front()].path;
            const auto length = static_cast<std::uint32_t>(path.size());
            outgoing_.append(reinterpret_cast<const char*>(&length), sizeof length);
            outgoing_ += path;
            inFlight_.push_back(queue_.front());
            queue_.pop_front();
        }
        return true;
    }

    pollfd readable() const { return {from_.get(), POLLIN, 0}; }
    pollfd writable() const { return {outgoing_.empty() ? -1 : to_.get(), POLLOUT, 0}; }

    // After poll(): what the pipes allow, written and read.
    void step(const pollfd& in, const pollfd& out) {
        if (out.revents != 0 && !outgoing_.empty()) {
            const ssize_t n = ::write(to_.get(), outgoing_.data(), outgoing_.size());
            if (n > 0) {
                outgoing_.erase(0, static_cast<std::size_t>(n));
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                lost("the reader crashed on it");
                return;
            }
        }
        if (in.revents == 0) {
            return;
        }
        char buffer[16384];
        const ssize_t n = ::read(from_.get(), buffer, sizeof buffer);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
        }
        if (n <= 0) {
            lost("the reader crashed on it");
            return;
        }
        lastAnswer_ = Clock::now();
        pending_.append(buffer, static_cast<std::size_t>(n));
        std::size_t from = 0;
        for (std::size_t end; (end = pending_.find('\n', from)) != std::string::npos;
             from = end + 1) {
            const auto v = json::parse(std::string_view(pending_).substr(from, end - from));
            if (!v || inFlight_.empty()) {
                pending_.erase(0, end + 1);
                lost("the reader's answer was garbled");
                return;
            }
            out_[inFlight_.front()] = fromJson(*v);
            inFlight_.pop_front();
        }
        pending_.erase(0, from);
    }

    // A child that answered nothing for too long is given up on.
    void checkDeadline() {
        if (!inFlight_.empty() && Clock::now() - lastAnswer_ > timeout_) {
            lost("the reader took longer than " + std::to_string(timeout_.count()) + " ms on it");
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kInFlight = 32;

    // The child is gone: the PDF it was reading costs its description, the
    // others in flight go to a fresh child.
    void lost(const std::string& why) {
        stop();
        if (!inFlight_.empty()) {
            out_[inFlight_.front()].error = why;
            inFlight_.pop_front();
        }
        queue_.insert(queue_.begin(), inFlight_.begin(), inFlight_.end());
        inFlight_.clear();
    }

    bool start() {
        static const std::string reader = findReader();
        int down[2];
        int up[2];
        if (::pipe2(down, O_CLOEXEC) != 0) {
            return false;
        }
        if (::pipe2(up, O_CLOEXEC) != 0) {
            ::close(down[0]);
            ::close(down[1]);
            return false;
        }
        const pid_t pid = reader.empty() ? ::fork() : spawnReader(reader, down[0], up[1]);
        if (pid < 0) {
            for (int fd : {down[0], down[1], up[0], up[1]}) {
                ::close(fd);
            }
            return false;
        }
        if (pid == 0) {
            ::close(down[1]);
            ::close(up[0]);
            // A fault dies at once, whatever handler the parent set: the
            // parent's crash reporting or cleanup is not the reader's.
            for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGINT, SIGTERM}) {
                ::signal(signal, SIG_DFL);
            }
            serve(down[0], up[1]);
        }
        ::close(down[0]);
        ::close(up[1]);
        ::fcntl(down[1], F_SETFL, O_NONBLOCK);
        ::fcntl(up[0], F_SETFL, O_NONBLOCK);
        to_.reset(down[1]);
        from_.reset(up[0]);
        pid_ = pid;
        pending_.clear();
        outgoing_.clear();
        lastAnswer_ = Clock::now();
        return true;
    }

    void stop() {
        if (pid_ <= 0) {
            return;
        }
        to_.reset();
        from_.reset();
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

    const std::vector<PdfToDescribe>& pdfs_;
    std::vector<PdfDescription>& out_;
    std::chrono::milliseconds timeout_;
    std::deque<std::size_t> queue_;
    std::deque<std::size_t> inFlight_;
    pid_t pid_ = -1;
    run::UniqueFd to_;
    run::UniqueFd from_;
    std::string outgoing_;
    std::string pending_;
    Clock::time_point lastAnswer_;
};

// Every PDF of `todo` described into `out`, by as many children as there
// are cores (at most 8).
void describeAll(const std::vector<PdfToDescribe>& pdfs, const std::vector<std::size_t>& todo,
                 std::vector<PdfDescription>& out, std::chrono::milliseconds timeout) {
    if (todo.empty()) {
        return;
    }
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    const std::size_t count =
        std::min<std::size_t>({todo.size(), static_cast<std::size_t>(std::clamp(cores, 1L, 8L))});
    std::vector<std::unique_ptr<Lane>> lanes;
    for (std::size_t k = 0; k < count; ++k) {
        lanes.push_back(std::make_unique<Lane>(pdfs, out, timeout));
    }
    for (std::size_t k = 0; k < todo.size(); ++k) {
        lanes[k % count]->add(todo[k]);
    }
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<Lane*> active;
        for (const auto& lane : lanes) {
            if (!lane->done() && lane->feed() && !lane->done()) {
                active.push_back(lane.get());
                fds.push_back(lane->readable());
                fds.push_back(lane->writable());
            }
        }
        if (active.empty()) {
            return;
        }
        const auto wait = std::min<long long>(timeout.count(), 1000);
        if (::poll(fds.data(), fds.size(), static_cast<int>(wait)) < 0 && errno != EINTR) {
            return;
        }
        for (std::size_t k = 0; k < active.size(); ++k) {
            active[k]->step(fds[2 * k], fds[2 * k + 1]);
            active[k]->checkDeadline();
        }
    }
}

} // namespace

void servePdfDescriptions(int in, int out) {
    serve(in, out);
}

std::string descriptionLine(const std::string& sha256, const PdfDescription& d) {
    std::string out;
    json::Writer w(out);
    w.beginObject();
    if (!sha256.empty()) {
        w.member("sha256", sha256);
    }
    w.member("producer", d.producer)
        .member("creator", d.creator)
        .member("version", d.version)
        .member("pages", d.pages)
        .member("encrypted", d.encrypted)
        .member("tagged", d.tagged)
        .member("error", d.error)
        .endObject();
    return out;
}

std::vector<PdfDescription> describePdfs(const std::vector<PdfToDescribe>& pdfs,
                                         const std::string& cacheFile,
                                         std::chrono::milliseconds timeout) {
    std::unordered_map<std::string, PdfDescription> cached;
    if (!cacheFile.empty()) {
        std::ifstream in(cacheFile, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            if (const auto v = json::parse(line)) {
                const std::string sha = v->stringOr("sha256");
                if (!sha.empty()) {
                    cached[sha] = fromJson(*v);
                }
            }
        }
    }
    std::vector<PdfDescription> out(pdfs.size());
    std::vector<std::size_t> todo;
    std::unordered_map<std::string, std::size_t> first; // a SHA-256 read once
    std::vector<std::pair<std::size_t, std::size_t>> copies;
    for (std::size_t i = 0; i < pdfs.size(); ++i) {
        const PdfToDescribe& pdf = pdfs[i];
        if (pdf.path.empty()) {
            out[i].error = "no path recorded";
        } else if (pdf.sha256.empty()) {
            todo.push_back(i);
        } else if (const auto it = cached.find(pdf.sha256); it != cached.end()) {
            out[i] = it->second;
        } else if (const auto [at, added] = first.try_emplace(pdf.sha256, i); !added) {
            copies.emplace_back(i, at->second);
        } else {
            todo.push_back(i);
        }
    }
    // A child that died leaves its pipe to write into: that is an answer
    // to read, not a signal that ends the report.
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &before);
    describeAll(pdfs, todo, out, timeout);
    ::sigaction(SIGPIPE, &before, nullptr);
    for (const auto& [copy, original] : copies) {
        out[copy] = out[original];
    }
    if (!cacheFile.empty() && !todo.empty()) {
        // Only what the reader answered is kept: a crash or a hang may be
        // the machine's, and is tried again next time.
        std::ofstream cache(cacheFile, std::ios::binary | std::ios::app);
        for (std::size_t i : todo) {
            if (!pdfs[i].sha256.empty() && out[i].error.rfind("the reader ", 0) != 0) {
                cache << descriptionLine(pdfs[i].sha256, out[i]) << '\n';
            }
        }
    }
    return out;
}

} // namespace corpus
