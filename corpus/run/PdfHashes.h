#pragma once

// The hashes of PDFs the runner takes itself, for documents whose worker
// ended before it told the hash: on a thread of their own, since a PDF may
// be huge, on a slow disk, or replaced by a FIFO since the scan, and the
// run's loop waits on nothing. Each is bounded in size.

#include "corpus/run/Fd.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corpus::run {

// Beyond this a PDF is not hashed by the runner: it would cost more than a
// document's failure is worth (1 GiB is a second or two).
inline constexpr std::int64_t kHashLimit = std::int64_t{1} << 30;

// The SHA-256 of the regular file at `path` of at most `limit` bytes;
// nullopt for anything else (a FIFO or device is never opened for long, a
// larger file never read), for a file that cannot be read, and when `stop`
// is set meanwhile.
std::optional<std::string> hashOfRegularFile(const std::string& path, std::int64_t limit,
                                             const std::atomic<bool>* stop = nullptr);

class PdfHashes {
public:
    PdfHashes();
    ~PdfHashes();
    PdfHashes(const PdfHashes&) = delete;
    PdfHashes& operator=(const PdfHashes&) = delete;

    bool ok() const { return static_cast<bool>(ready_); }
    // Readable when hashes are done.
    int fd() const { return ready_.get(); }
    void add(std::uint64_t ticket, std::string path);
    // The hashes done since the last call, by ticket; empty where the file
    // could not be hashed.
    std::vector<std::pair<std::uint64_t, std::string>> take();
    // The hash under way is given up and those waiting are not started.
    void stop();

private:
    void work();

    UniqueFd ready_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<std::uint64_t, std::string>> todo_;
    std::vector<std::pair<std::uint64_t, std::string>> done_;
    std::atomic<bool> stop_{false};
    bool quit_ = false;
    std::thread thread_; // started with the first hash asked for
};

} // namespace corpus::run
