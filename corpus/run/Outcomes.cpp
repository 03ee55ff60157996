// What each worker's answer, or its end, makes of its document's record:
// the outcome it reported, or what the runner saw (a death, a timeout, a
// channel closed or garbled), with what the library printed meanwhile.

#include "corpus/run/CorpusRun.h"

#include "corpus/store/Sha256.h"
#include "corpus/worker/SanitizerReport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include <sys/wait.h>

namespace corpus::run {

namespace fs = std::filesystem;

namespace {

std::string readTail(const fs::path& file, std::size_t bytes) {
    std::FILE* in = std::fopen(file.c_str(), "rbe");
    if (in == nullptr) {
        return {};
    }
    std::fseek(in, 0, SEEK_END);
    const long size = std::ftell(in);
    std::fseek(in, size > static_cast<long>(bytes) ? size - static_cast<long>(bytes) : 0, SEEK_SET);
    std::string tail(bytes, '\0');
    tail.resize(std::fread(tail.data(), 1, bytes, in));
    std::fclose(in);
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) {
        tail.pop_back();
    }
    return tail;
}

bool endsWith(const std::string& text, const char* end) {
    const std::size_t n = std::strlen(end);
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

std::string signalName(int signo) {
    if (const char* abbrev = sigabbrev_np(signo)) {
        return std::string("SIG") + abbrev;
    }
    return "signal " + std::to_string(signo);
}

// The worker lies beside the runner in the build tree, and in libexec when
// installed; FOLIVOX_PROBE_WORKER names another.
} // namespace

void CorpusRun::diskFull(const std::string& what) {
    recordLost_ = true;
    if (fatal_.empty()) {
        fatal_ = "the disk is full (" + what +
                 "); the run stops: run the same command again to continue once there is room";
    }
}

void CorpusRun::record(Record r) {
    // On a full disk nothing is the library's doing: the document is left
    // to be done when the run continues.
    if (std::exchange(recordLost_, false)) {
        return;
    }
    // A worker that answered hashed the PDF itself; for one that did not,
    // the runner does, so that every record says which bytes it was about.
    // Off the loop: the record waits, the run does not.
    if (r.pdfSha256.empty() && hashes_.ok()) {
        const std::uint64_t ticket = nextTicket_++;
        hashes_.add(ticket, r.path);
        awaiting_.emplace(ticket, std::move(r));
        return;
    }
    store(std::move(r));
}

void CorpusRun::store(Record r) {
    std::string error;
    if (!folder_->append(r, error) && fatal_.empty()) {
        fatal_ = error;
    }
    ++counts_[r.status];
    errorTexts_ += r.status == Status::Ok && r.errorText ? 1 : 0;
    ++done_;
    progress_->update(counts_, done_, false);
}

void CorpusRun::takeHashes() {
    for (auto& [ticket, sha] : hashes_.take()) {
        if (auto waiting = awaiting_.extract(ticket)) {
            waiting.mapped().pdfSha256 = std::move(sha);
            store(std::move(waiting.mapped()));
        }
    }
}

// At the end: the hashes done are kept, the rest given up, and every
// record written.
void CorpusRun::settleHashes() {
    hashes_.stop();
    takeHashes();
    for (auto& [ticket, r] : awaiting_) {
        store(std::move(r));
    }
    awaiting_.clear();
}

Record CorpusRun::baseRecord(Worker& w) {
    const InFlight& job = *w.job;
    const Document& d = pending_[job.document];
    Record r;
    r.document = d.key;
    r.path = d.path;
    r.size = job.stamp.size >= 0 ? job.stamp.size : d.size;
    r.pdfMtimeNs = job.stamp.mtimeNs;
    r.pages = job.pages;
    r.pdfSha256 = job.pdfSha256;
    r.peakKb = job.peakKb;
    r.seconds = std::chrono::duration<double>(Clock::now() - job.start).count();
    r.call = job.pages ? "GetFolivox" : "GetPDFPageCount";
    const CapturedOutput printed = w.output.endDocument();
    if (printed.errorNumber == ENOSPC || printed.errorNumber == EDQUOT) {
        diskFull(printed.error);
    }
    r.outputBytes = printed.bytes;
    r.outputCut = printed.cut;
    r.output = printed.file;
    if (!printed.error.empty()) {
        r.message = printed.error;
    }
    return r;
}

void CorpusRun::onBroken(Worker& w, const std::string& what) {
    const long peakKb = w.process.peakResidentKb();
    w.process.kill();
    w.dying = true;
    w.dyingSince = Clock::now();
    w.fromWorker.reset();
    if (!w.job) {
        return;
    }
    Record r = baseRecord(w);
    r.peakKb = peakKb;
    r.status = Status::Broken;
    r.message = what + " (in " + r.call + ")";
    w.job.reset();
    record(std::move(r));
}

void CorpusRun::onResult(Worker& w, const protocol::Result& result) {
    Record r = baseRecord(w);
    const Document& d = pending_[w.job->document];
    r.pdfSha256 = result.pdfSha256;
    r.seconds = result.seconds;
    r.peakKb = result.peakKb;
    r.pages = result.pagesKnown ? std::optional(result.pages) : std::nullopt;
    r.call = result.call;
    if (!result.message.empty()) {
        r.message = result.message;
    }
    r.returned = result.returned;
    switch (result.outcome) {
    case protocol::Outcome::Ok:
        r.status = Status::Ok;
        r.length = result.length;
        r.sha256 = result.sha256;
        r.errorText = result.errorText;
        r.text = (result.delivered ? "delivered/" : "text/") + storedName(d.key, ".txt");
        break;
    case protocol::Outcome::Null:
        r.status = Status::Null;
        break;
    case protocol::Outcome::Fault:
        r.status = Status::Fault;
        r.signal = result.signal;
        r.address = result.address;
        r.module = result.module;
        break;
    case protocol::Outcome::Exception:
        r.status = Status::Exception;
        break;
    case protocol::Outcome::OutOfMemory:
        r.status = Status::OutOfMemory;
        r.memoryLimitMb = options_.memoryLimitMb;
        break;
    case protocol::Outcome::Unstored:
        r.status = Status::Unstored;
        if (endsWith(result.message, strerrordesc_np(ENOSPC)) ||
            endsWith(result.message, strerrordesc_np(EDQUOT))) {
            diskFull(result.message);
        }
        break;
    case protocol::Outcome::Undelivered:
        r.status = Status::Undelivered;
        break;
    case protocol::Outcome::Sanitizer:
        r.status = Status::Sanitizer;
        r.kind = result.kind;
        if (r.kind.empty() && !r.output.empty()) {
            // The runtime wrote its report where the library's output goes.
            const auto finding =
                sanitizer::readReport(readTail(folder_->path() / r.output, 256 * 1024));
            r.kind = finding.kind;
            r.message = finding.headline;
        }
        if (r.kind.empty()) {
            r.kind = "unknown";
            r.message = r.outputCut ? "the report lies beyond --output-limit"
                                    : "the runtime's report was not found";
        }
        // A leak found after the calls leaves their text measured and kept.
        if (!result.sha256.empty()) {
            r.length = result.length;
            r.sha256 = result.sha256;
            r.errorText = result.errorText;
            r.text = (result.delivered ? "delivered/" : "text/") + storedName(d.key, ".txt");
        }
        break;
    }
    w.job.reset();
    ++w.documents;
    const Status status = r.status;
    record(std::move(r));
    if (status != Status::Ok && status != Status::Null && status != Status::Unstored &&
        status != Status::Undelivered) {
        // It ends by itself, its state no longer to be trusted.
        w.process.kill();
        w.dying = true;
        w.dyingSince = Clock::now();
    }
}

void CorpusRun::onFrame(Worker& w, const std::string& payload) {
    const auto kind = protocol::kindOf(payload);
    if (kind == protocol::Kind::Hello) {
        if (const auto hello = protocol::decodeHello(payload)) {
            w.ready = true;
            everReady_ = true;
            startFailures_ = 0;
            if (libraryPath_.empty()) {
                libraryPath_ = hello->libraryPath;
                sanitizers_ = hello->sanitizers;
                leakCheck_ = hello->leakCheck;
            }
            return;
        }
    } else if (kind == protocol::Kind::Stage) {
        if (const auto stage = protocol::decodeStage(payload); stage && w.job) {
            if (stage->id == w.job->id) {
                w.job->pages = stage->pages;
                w.job->pdfSha256 = stage->pdfSha256;
                w.job->peakKb = w.process.peakResidentKb();
                return;
            }
        }
    } else if (kind == protocol::Kind::Result) {
        if (const auto result = protocol::decodeResult(payload); result && w.job) {
            if (result->id == w.job->id) {
                onResult(w, *result);
                return;
            }
        }
    }
    onBroken(w, "the worker sent a message that is not the protocol's (" +
                    std::to_string(payload.size()) + " bytes, kind " +
                    std::to_string(payload.empty() ? -1 : static_cast<unsigned char>(payload[0])) +
                    ")");
}

void CorpusRun::onWorkerGone(Worker& w, const ProcessEnd& end) {
    w.output.readAvailable();
    if (w.dying) {
        return;
    }
    if (!w.job) {
        if (!w.ready) {
            ++startFailures_;
            if (!everReady_ || startFailures_ >= 3) {
                std::string why;
                if (WIFEXITED(end.status)) {
                    why = "exit code " + std::to_string(WEXITSTATUS(end.status));
                } else if (WIFSIGNALED(end.status)) {
                    why = signalName(WTERMSIG(end.status));
                }
                const std::string log = readTail(folder_->path() / "worker.log", 600);
                fatal_ = "the worker ended before it was ready (" + why + ")" +
                         (log.empty() ? std::string() : ": " + log);
            }
        }
        return;
    }
    Record r = baseRecord(w);
    // The worker's lifetime peak is this document's only when it was its
    // first; else the peak last seen while it ran, where one was seen.
    if (w.documents == 0 || r.peakKb == 0) {
        r.peakKb = end.maxRssKb;
    }
    if (WIFSIGNALED(end.status)) {
        r.status = Status::Killed;
        r.signalNumber = WTERMSIG(end.status);
        r.signal = signalName(r.signalNumber);
    } else if (WIFEXITED(end.status) && WEXITSTATUS(end.status) == protocol::kChannelLostExit) {
        r.status = Status::Broken;
        r.message = "the worker lost its channel to the runner in " + r.call +
                    ": the library closed or replaced descriptors it did not open";
    } else {
        r.status = Status::Exited;
        r.exitCode = WIFEXITED(end.status) ? WEXITSTATUS(end.status) : -1;
    }
    w.job.reset();
    record(std::move(r));
}

void CorpusRun::onTimeout(Worker& w) {
    // The worker starts each document's peak afresh, so what it shows now is
    // this document's.
    const long peakKb = w.process.peakResidentKb();
    w.process.kill();
    Record r = baseRecord(w);
    r.peakKb = peakKb;
    r.status = Status::Timeout;
    r.timeout = options_.timeout;
    r.seconds = options_.timeout;
    w.job.reset();
    w.dying = true;
    w.dyingSince = Clock::now();
    record(std::move(r));
}

} // namespace corpus::run
