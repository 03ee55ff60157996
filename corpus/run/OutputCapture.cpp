/*
 * Drains a worker's output pipe and sorts the bytes by whether a document is in flight.
 * beginDocument opens a span and endDocument closes it, draining the pipe first; in between,
 * readAvailable hands each chunk to file(), which logs up to the limit and counts the rest.
 * Outside a span chunks go to the stray descriptor, so beginDocument has to come before the
 * document's output is read.
 */
#include "corpus/run/OutputCapture.h"

#include "corpus/worker/Protocol.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace corpus::run {

namespace {

// Between documents nothing is asked of the library; what it prints then is
// kept up to this, in the run's worker.log.
constexpr std::uint64_t kStrayLimit = 4u << 20;

} // namespace

OutputCapture::OutputCapture(UniqueFd pipe, int stray, std::uint64_t limit)
    : pipe_(std::move(pipe)), stray_(stray), limit_(limit) {}

void OutputCapture::beginDocument(std::string path, std::string relative) {
    inDocument_ = true;
    path_ = std::move(path);
    current_ = CapturedOutput{};
    current_.file = std::move(relative);
    log_.reset();
}

void OutputCapture::file(const char* data, std::size_t size) {
    if (!inDocument_) {
        if (stray_ >= 0 && strayBytes_ < kStrayLimit) {
            const std::size_t keep =
                static_cast<std::size_t>(std::min<std::uint64_t>(size, kStrayLimit - strayBytes_));
            protocol::writeAll(stray_, std::string_view(data, keep));
        }
        strayBytes_ += size;
        return;
    }
    const std::uint64_t before = current_.bytes;
    current_.bytes += size;
    // Past the limit, or after a write error, bytes are only counted. Output of exactly the limit
    // is not cut: the flag is set once a further byte arrives.
    if (before >= limit_ || !current_.error.empty()) {
        current_.cut = current_.cut || before >= limit_;
        return;
    }
    if (!log_) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
        log_.reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!log_) {
            current_.errorNumber = errno;
            current_.error = "cannot write '" + path_ + "': " + std::strerror(errno);
            return;
        }
    }
    // With a limit of 100, 90 bytes before and a chunk of 30, keep is 10 and cut becomes true;
    // bytes already stands at 120.
    const std::size_t keep =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, limit_ - before));
    current_.cut = keep < size;
    if (!protocol::writeAll(log_.get(), std::string_view(data, keep))) {
        current_.errorNumber = errno;
        current_.error = "cannot write '" + path_ + "': " + std::strerror(errno);
    }
}

void OutputCapture::readAvailable(std::size_t budget) {
    char chunk[64 * 1024];
    std::size_t taken = 0;
    // The budget is checked before each read, so the total can pass it by less than one chunk. The
    // pipe has to be non-blocking: EAGAIN is what ends the loop once it is empty.
    while (pipe_ && taken < budget) {
        const ssize_t n = ::read(pipe_.get(), chunk, sizeof chunk);
        if (n > 0) {
            file(chunk, static_cast<std::size_t>(n));
            taken += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            pipe_.reset();
        }
        break;
    }
}

CapturedOutput OutputCapture::endDocument() {
    // What is in the pipe was printed before the answer came; a library
    // thread that never stops printing is cut off after a generous share.
    readAvailable(16u << 20);
    CapturedOutput done = std::move(current_);
    if (done.cut && log_) {
        // A set cut implies bytes > limit_, so the subtraction cannot wrap.
        const std::string note = "\n[folivox-probe: " + std::to_string(done.bytes - limit_) +
                                 " more bytes were printed and not kept; the limit is " +
                                 std::to_string(limit_) + " bytes a document]\n";
        protocol::writeAll(log_.get(), note);
    }
    // A limit of 0 opens no log, so the name is cleared while bytes and cut still tell of the
    // output.
    if (done.bytes == 0 || (!log_ && done.error.empty())) {
        done.file.clear();
    }
    log_.reset();
    inDocument_ = false;
    current_ = CapturedOutput{};
    return done;
}

} // namespace corpus::run
