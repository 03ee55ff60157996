/*
 * Hashes files on one background thread and hands the results back by ticket. add() queues a path,
 * work() hashes it with the mutex released, and take() collects what is done. Each result also
 * raises the eventfd, so a polling loop can wait for it beside its other descriptors.
 */
#include "corpus/run/PdfHashes.h"

#include "corpus/store/Sha256.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>

namespace corpus::run {

std::optional<std::string> hashOfRegularFile(const std::string& path, std::int64_t limit,
                                             const std::atomic<bool>* stop) {
    // Without waiting: a FIFO's open would wait for a writer.
    UniqueFd in(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    // The checks are made on the open descriptor, so they hold for the file that is read even if
    // the path is replaced meanwhile.
    if (!in || ::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > limit) {
        return std::nullopt;
    }
    Sha256 h;
    std::int64_t total = 0;
    char buffer[64 * 1024];
    for (;;) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
            return std::nullopt;
        }
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        // A file that grows while it is read is bounded all the same.
        total += n;
        if (total > limit) {
            return std::nullopt;
        }
        h.add(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    return h.hex();
}

PdfHashes::PdfHashes() : ready_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PdfHashes::~PdfHashes() {
    {
        // Setting stop_ as well makes a hash in progress give up before its next chunk, so join()
        // does not wait for a whole file.
        const std::lock_guard lock(mutex_);
        quit_ = true;
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void PdfHashes::add(std::uint64_t ticket, std::string path) {
    {
        const std::lock_guard lock(mutex_);
        todo_.emplace_back(ticket, std::move(path));
    }
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { work(); });
    }
    wake_.notify_one();
}

std::vector<std::pair<std::uint64_t, std::string>> PdfHashes::take() {
    std::uint64_t count = 0;
    // The counter is cleared before done_ is taken: a result finished in between costs at worst a
    // wake-up with nothing to take. The other way round, its wake-up could be erased and the
    // result lie unnoticed.
    [[maybe_unused]] const ssize_t n = ::read(ready_.get(), &count, sizeof count);
    const std::lock_guard lock(mutex_);
    return std::exchange(done_, {});
}

void PdfHashes::stop() {
    const std::lock_guard lock(mutex_);
    stop_ = true;
    todo_.clear();
}

void PdfHashes::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || (!todo_.empty() && !stop_); });
        if (quit_) {
            return;
        }
        auto [ticket, path] = std::move(todo_.front());
        todo_.pop_front();
        lock.unlock();
        // A hash that failed or was stopped still gives an entry, with an empty string, so the
        // record waiting on its ticket can be released.
        std::string sha = hashOfRegularFile(path, kHashLimit, &stop_).value_or("");
        lock.lock();
        done_.emplace_back(ticket, std::move(sha));
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(ready_.get(), &one, sizeof one);
    }
}

} // namespace corpus::run
