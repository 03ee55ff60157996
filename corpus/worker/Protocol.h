#pragma once

// What the runner and its workers say to each other, and nothing else.
//
// Each worker has two pipes of its own, never its standard streams, which
// belong to the library: jobs come in on descriptor kJobFd and answers go out
// on kAnswerFd as the worker is started, and the worker moves both out of the
// way at once (see worker/Worker.cpp). Every message is one frame: a 32-bit length
// (little-endian) and that many bytes, the first of which names the kind.
// Numbers are fixed-width little-endian, texts a 32-bit length and their
// bytes. Texts themselves never cross: the worker writes each text straight
// to its file under the run folder and sends its length and SHA-256, so a
// multi-megabyte text costs one write and no copy through the runner.
//
//   worker -> runner  Hello   once at start: the library the loader bound
//   runner -> worker  Job     one document
//   worker -> runner  Stage   GetPDFPageCount has answered, GetFolivox is next
//                             (and the PDF's SHA-256, so that the runner has it
//                             whatever the second call does)
//   worker -> runner  Result  the document's outcome; after any outcome
//                             other than ok or null the worker exits, since
//                             the library's state is no longer to be trusted;
//                             a sanitizer report is a Result sent as the
//                             runtime ends the process
//
// A worker that dies or stops answering tells the runner nothing more: the
// runner learns the rest from the worker's pidfd and its own deadline.

#include "library/ExtractionRequest.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

namespace corpus::protocol {

// Far above any real message (no text crosses), low enough that a garbled
// length cannot make either side allocate without end.
constexpr std::uint32_t kMaxFrame = 16u * 1024 * 1024;

// The worker's descriptors as the runner starts it; 0, 1 and 2 are the
// library's: /dev/null and the capture of its output.
constexpr int kJobFd = 3;
constexpr int kAnswerFd = 4;

// The exit code of a worker whose channel to the runner is gone (the library
// closed or replaced its descriptors), so that it cannot answer.
constexpr int kChannelLostExit = 86;

enum class Kind : std::uint8_t { Hello = 1, Job = 2, Stage = 3, Result = 4 };

// How a call the worker survived ended. Deaths and timeouts are the
// runner's to see. Unstored: the text could not be written into the run
// folder; Undelivered: option 1's file is missing or unreadable; Sanitizer:
// the library's sanitizer runtime reported (the Result's `kind` says what).
enum class Outcome : std::uint8_t {
    Ok = 0,
    Null = 1,
    Fault = 2,
    Exception = 3,
    OutOfMemory = 4,
    Unstored = 5,
    Undelivered = 6,
    Sanitizer = 7,
};

// Each message names its kind and lists its fields once, in their order on
// the wire: encoding and decoding both walk that one list.

struct Hello {
    static constexpr Kind kKind = Kind::Hello;
    std::string libraryPath; // as the loader found it, resolved
    // The sanitizer runtimes preloaded for it ("libasan.so.8, libubsan.so.1"),
    // empty: none; and whether LeakSanitizer can be asked after a document.
    std::string sanitizers;
    bool leakCheck = false;

    template <typename M, typename Io> static void fields(M& m, Io& io) {
        io(m.libraryPath, m.sanitizers, m.leakCheck);
    }
};

struct Job {
    static constexpr Kind kKind = Kind::Job;
    std::uint64_t id = 0;
    std::string textPath; // where the text goes; empty: nowhere
    // Option 1: the request's targetPath, whose content becomes the text
    // (`textPath` then only holds a refusal's error text).
    folivox::ExtractionRequest request;

    template <typename M, typename Io> static void fields(M& m, Io& io) {
        auto& r = m.request;
        io(m.id, m.textPath, r.pdfPath, r.option, r.hashAsResult, r.fastWay, r.targetPath,
           r.noLeadingSpaces, r.pagePrefix, r.withPositions, r.pageNumber, r.sandclock,
           r.noMultipleSpaces, r.timeLimitSeconds, r.wordList);
    }
};

struct Stage {
    static constexpr Kind kKind = Kind::Stage;
    std::uint64_t id = 0;
    std::int32_t pages = 0;
    std::string pdfSha256; // hex, of the PDF as the calls began; empty: unreadable

    template <typename M, typename Io> static void fields(M& m, Io& io) {
        io(m.id, m.pages, m.pdfSha256);
    }
};

struct Result {
    static constexpr Kind kKind = Kind::Result;
    std::uint64_t id = 0;
    std::string pdfSha256; // hex, of the PDF as the calls began; empty: unreadable
    Outcome outcome = Outcome::Ok;
    bool pagesKnown = false;
    std::int32_t pages = 0;
    std::string call; // the entry point that failed, for failures
    std::uint64_t length = 0;
    std::string sha256;      // hex, of the text
    bool errorText = false;  // the text begins with "ERROR: "
    double seconds = 0;      // both calls, as the worker measured them
    std::int64_t peakKb = 0; // the worker's peak resident memory during the calls
    std::string message;     // the guard's report, or why the text could not be stored
    std::string returned;    // option 1 and 2: the status line the library returned
    bool delivered = false;  // option 1: the text is the file the library wrote
    std::string signal;      // for faults: SIGSEGV, ...
    std::string address;     // for faults: 0x...
    std::string module;      // for faults: the module of the faulting instruction
    std::string kind;        // for sanitizer reports: heap-buffer-overflow, leak, ...

    template <typename M, typename Io> static void fields(M& m, Io& io) {
        io(m.id, m.pdfSha256, m.outcome, m.pagesKnown, m.pages, m.call, m.length, m.sha256,
           m.errorText, m.seconds, m.peakKb, m.message, m.returned, m.delivered, m.signal,
           m.address, m.module, m.kind);
    }
};

class Encoder {
public:
    explicit Encoder(Kind kind) {
        bytes_.assign(4, '\0');
        u8(static_cast<std::uint8_t>(kind));
    }
    void u8(std::uint8_t v) { bytes_.push_back(static_cast<char>(v)); }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bytes_.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
        }
    }
    void u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            bytes_.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
        }
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
    void f64(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        u64(bits);
    }
    void str(std::string_view s) {
        u32(static_cast<std::uint32_t>(s.size()));
        bytes_.append(s);
    }
    // Fields by their type: enums and flags as their number, flags in a byte.
    template <typename... Fields> void operator()(const Fields&... fields) { (put(fields), ...); }
    // The whole frame, its length filled in.
    std::string frame() {
        const auto length = static_cast<std::uint32_t>(bytes_.size() - 4);
        for (int i = 0; i < 4; ++i) {
            bytes_[static_cast<std::size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xff);
        }
        return std::move(bytes_);
    }

private:
    void put(bool v) { u8(v ? 1 : 0); }
    void put(std::int32_t v) { i32(v); }
    void put(std::uint64_t v) { u64(v); }
    void put(std::int64_t v) { i64(v); }
    void put(double v) { f64(v); }
    void put(const std::string& v) { str(v); }
    void put(folivox::ExtractionOption v) { i32(static_cast<std::int32_t>(v)); }
    void put(Outcome v) { u8(static_cast<std::uint8_t>(v)); }

    std::string bytes_;
};

// Reads one frame's payload; any read past its end makes ok() false.
class Decoder {
public:
    explicit Decoder(std::string_view payload) : data_(payload) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return data_.empty(); }
    std::uint8_t u8() {
        if (!need(1)) {
            return 0;
        }
        const auto v = static_cast<std::uint8_t>(data_[0]);
        data_.remove_prefix(1);
        return v;
    }
    std::uint32_t u32() { return static_cast<std::uint32_t>(little(4)); }
    std::uint64_t u64() { return little(8); }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
    double f64() {
        const std::uint64_t bits = u64();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    std::string str() {
        const std::uint32_t size = u32();
        if (!need(size)) {
            return {};
        }
        std::string s(data_.substr(0, size));
        data_.remove_prefix(size);
        return s;
    }
    template <typename... Fields> void operator()(Fields&... fields) { (get(fields), ...); }

private:
    void get(bool& v) { v = u8() != 0; }
    void get(std::int32_t& v) { v = i32(); }
    void get(std::uint64_t& v) { v = u64(); }
    void get(std::int64_t& v) { v = i64(); }
    void get(double& v) { v = f64(); }
    void get(std::string& v) { v = str(); }
    void get(folivox::ExtractionOption& v) { v = static_cast<folivox::ExtractionOption>(i32()); }
    // An outcome this side does not know makes the message unreadable.
    void get(Outcome& v) {
        const std::uint8_t outcome = u8();
        if (outcome > static_cast<std::uint8_t>(Outcome::Sanitizer)) {
            ok_ = false;
        }
        v = static_cast<Outcome>(outcome);
    }

    bool need(std::size_t n) {
        if (data_.size() < n) {
            ok_ = false;
            data_ = {};
            return false;
        }
        return true;
    }
    std::uint64_t little(int n) {
        if (!need(static_cast<std::size_t>(n))) {
            return 0;
        }
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) {
            v |= static_cast<std::uint64_t>(
                     static_cast<unsigned char>(data_[static_cast<std::size_t>(i)]))
                 << (8 * i);
        }
        data_.remove_prefix(static_cast<std::size_t>(n));
        return v;
    }

    std::string_view data_;
    bool ok_ = true;
};

template <typename Message> std::string encode(const Message& m) {
    Encoder e(Message::kKind);
    Message::fields(m, e);
    return e.frame();
}

// The kind of a payload, or nullopt for an empty one.
inline std::optional<Kind> kindOf(std::string_view payload) {
    if (payload.empty()) {
        return std::nullopt;
    }
    return static_cast<Kind>(static_cast<std::uint8_t>(payload[0]));
}

// The message in `payload`, or nullopt for one of another kind, short, or
// with bytes left over.
template <typename Message> std::optional<Message> decode(std::string_view payload) {
    Decoder d(payload);
    if (d.u8() != static_cast<std::uint8_t>(Message::kKind)) {
        return std::nullopt;
    }
    Message m;
    Message::fields(m, d);
    return d.ok() && d.atEnd() ? std::optional(m) : std::nullopt;
}

inline std::optional<Hello> decodeHello(std::string_view payload) {
    return decode<Hello>(payload);
}
inline std::optional<Job> decodeJob(std::string_view payload) {
    return decode<Job>(payload);
}
inline std::optional<Stage> decodeStage(std::string_view payload) {
    return decode<Stage>(payload);
}
inline std::optional<Result> decodeResult(std::string_view payload) {
    return decode<Result>(payload);
}

// Writes all of `bytes`, riding out EINTR and short writes; false on any
// other failure (the other side gone: EPIPE).
inline bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Collects bytes as they arrive and hands out whole frames' payloads.
class FrameReader {
public:
    void append(const char* data, std::size_t size) { buffer_.append(data, size); }

    // The next whole payload, if one is there. A length beyond kMaxFrame
    // makes the stream broken for good.
    std::optional<std::string> next() {
        if (broken_ || buffer_.size() - start_ < 4) {
            return std::nullopt;
        }
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i) {
            length |= static_cast<std::uint32_t>(
                          static_cast<unsigned char>(buffer_[start_ + static_cast<std::size_t>(i)]))
                      << (8 * i);
        }
        if (length > kMaxFrame) {
            broken_ = true;
            return std::nullopt;
        }
        if (buffer_.size() - start_ - 4 < length) {
            return std::nullopt;
        }
        std::string payload = buffer_.substr(start_ + 4, length);
        start_ += 4 + length;
        if (start_ == buffer_.size()) {
            buffer_.clear();
            start_ = 0;
        }
        return payload;
    }

    bool broken() const { return broken_; }

private:
    std::string buffer_;
    std::size_t start_ = 0;
    bool broken_ = false;
};

// Blocks until one whole frame has been read from `fd`; nullopt at end of
// input or on a broken stream.
inline std::optional<std::string> readFrame(int fd, FrameReader& reader) {
    for (;;) {
        if (auto payload = reader.next()) {
            return payload;
        }
        if (reader.broken()) {
            return std::nullopt;
        }
        char chunk[64 * 1024];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return std::nullopt;
        }
        reader.append(chunk, static_cast<std::size_t>(n));
    }
}

} // namespace corpus::protocol
