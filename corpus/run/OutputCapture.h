#pragma once

// What the library writes to its standard output and error, read from the
// worker's capture pipe as it comes and filed under the document in flight:
// up to a limit in its own log file, counted beyond it. Read without
// waiting, so that a library printing at full speed costs the run what
// writing it costs and no more, and one that never stops cannot hold it.

#include "corpus/run/Fd.h"

#include <cstdint>
#include <string>

namespace corpus::run {

struct CapturedOutput {
    std::uint64_t bytes = 0; // all that was printed
    bool cut = false;        // the log holds only the first `limit` bytes
    std::string file;        // the log, relative to the run folder; empty: nothing printed
    std::string error;       // why the log could not be written, if it could not
    int errorNumber = 0;     // and its errno
};

class OutputCapture {
public:
    // `stray` receives what comes while no document is in flight (the
    // worker's own start, a library thread printing between documents).
    OutputCapture(UniqueFd pipe, int stray, std::uint64_t limit);

    int fd() const { return pipe_.get(); }
    bool open() const { return static_cast<bool>(pipe_); }

    // Files what comes from now on under `path` (`relative` to the run
    // folder), created at the first byte.
    void beginDocument(std::string path, std::string relative);
    // Reads what is in the pipe now, at most about `budget` bytes; closes the
    // pipe at its end.
    void readAvailable(std::size_t budget = 1 << 20);
    // Everything the pipe holds is taken first: the worker flushes the
    // library's output before it answers.
    CapturedOutput endDocument();

private:
    void file(const char* data, std::size_t size);

    UniqueFd pipe_;
    int stray_;
    std::uint64_t limit_;
    std::uint64_t strayBytes_ = 0;
    bool inDocument_ = false;
    std::string path_;
    CapturedOutput current_;
    UniqueFd log_;
};

} // namespace corpus::run
