// The reader of PDFs' descriptions: qpdf in a forked child, one PDF after
// another over a pair of pipes, so that qpdf's faults on a hostile PDF stay
// in the child. The parent waits for each answer with a deadline and starts
// a fresh child when one dies or hangs.

#include "corpus/report/Composition.h"

#include "corpus/run/Fd.h"
#include "corpus/store/Json.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <unordered_map>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corpus {

namespace {

// What a PDF may take to be described before its reader is given up on.
constexpr int kReadTimeoutMs = 30000;

std::string textMember(QPDFObjectHandle dictionary, const char* key) {
    if (!dictionary.isDictionary()) {
        return {};
    }
    QPDFObjectHandle value = dictionary.getKey(key);
    return value.isString() ? value.getUTF8Value() : std::string();
}

PdfDescription readPdf(const std::string& path) {
    PdfDescription d;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(path.c_str(), "");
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

// The child: a path's length (4 bytes) and bytes in, a JSON line out, until
// its input ends.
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

class Reader {
public:
    ~Reader() { stop(); }

    // nullopt when the child died or took too long (and is gone).
    std::optional<PdfDescription> describe(const std::string& path, std::string& why) {
        if (pid_ <= 0 && !start()) {
            why = "the reader could not be started";
            return std::nullopt;
        }
        const auto length = static_cast<std::uint32_t>(path.size());
        if (!writeAll(to_.get(),
                      std::string_view(reinterpret_cast<const char*>(&length), sizeof length)) ||
            !writeAll(to_.get(), path)) {
            why = "the reader ended";
            stop();
            return std::nullopt;
        }
        std::string line;
        for (;;) {
            if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
                line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                break;
            }
            pollfd p{from_.get(), POLLIN, 0};
            const int ready = ::poll(&p, 1, kReadTimeoutMs);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready == 0) {
                why = "the reader took longer than " + std::to_string(kReadTimeoutMs / 1000) +
                      " s on it";
                stop();
                return std::nullopt;
            }
            char buffer[4096];
            const ssize_t n = ::read(from_.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                why = "the reader crashed on it";
                stop();
                return std::nullopt;
            }
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
        const auto v = json::parse(line);
        if (!v) {
            why = "the reader's answer was garbled";
            stop();
            return std::nullopt;
        }
        return fromJson(*v);
    }

private:
    bool start() {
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
        const pid_t pid = ::fork();
        if (pid < 0) {
            for (int fd : {down[0], down[1], up[0], up[1]}) {
                ::close(fd);
            }
            return false;
        }
        if (pid == 0) {
            ::close(down[1]);
            ::close(up[0]);
            serve(down[0], up[1]);
        }
        ::close(down[0]);
        ::close(up[1]);
        to_.reset(down[1]);
        from_.reset(up[0]);
        pid_ = pid;
        pending_.clear();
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

    pid_t pid_ = -1;
    run::UniqueFd to_;
    run::UniqueFd from_;
    std::string pending_;
};

} // namespace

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
                                         const std::string& cacheFile) {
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
    std::ofstream cache;
    // A child that died leaves its pipe to write into: that is an answer
    // to read, not a signal that ends the report.
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &before);
    Reader reader;
    std::vector<PdfDescription> out;
    out.reserve(pdfs.size());
    for (const PdfToDescribe& pdf : pdfs) {
        if (!pdf.sha256.empty()) {
            if (const auto it = cached.find(pdf.sha256); it != cached.end()) {
                out.push_back(it->second);
                continue;
            }
        }
        std::string why;
        auto d = pdf.path.empty() ? std::nullopt : reader.describe(pdf.path, why);
        if (!d) {
            d.emplace();
            d->error = pdf.path.empty() ? "no path recorded" : why;
        } else if (!pdf.sha256.empty() && !cacheFile.empty()) {
            // Only what the reader answered is kept: a file that is gone
            // today may be back tomorrow, a crash may be the machine's.
            if (!cache.is_open()) {
                cache.open(cacheFile, std::ios::binary | std::ios::app);
            }
            cache << descriptionLine(pdf.sha256, *d) << '\n';
            cached[pdf.sha256] = *d;
        }
        out.push_back(std::move(*d));
    }
    ::sigaction(SIGPIPE, &before, nullptr);
    return out;
}

} // namespace corpus
