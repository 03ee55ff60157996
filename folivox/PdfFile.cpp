#include "PdfFile.h"

#include "Failure.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace folivox::reference {

namespace {

thread_local std::string lastPopplerMessage;

// Poppler's own words about the last file this thread failed to load, kept
// for the error text instead of going to standard error.
void collectPopplerMessage(const std::string& message, void*) {
    constexpr std::string_view prefix = "error: ";
    lastPopplerMessage = message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Poppler itself only says "could not load"; looking at the first bytes lets
// the message tell a file that never was a PDF from a broken one. Poppler
// accepts the header anywhere in the first kilobyte, and so does this.
bool startsLikePdf(const std::string& path) {
    // O_NONBLOCK: a FIFO must not hang the call waiting for a writer.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        const int error = errno;
        throw Failure("cannot open " + quoted(path) + ": " + std::strerror(error), cannotOpen);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        const int error = errno;
        throw Failure("cannot open " + quoted(path) + ": " + std::strerror(error), cannotOpen);
    }
    if (S_ISDIR(info.st_mode))
        throw Failure("cannot open " + quoted(path) + ": it is a folder, not a file", cannotOpen);
    if (!S_ISREG(info.st_mode))
        throw Failure("cannot open " + quoted(path) + ": it is not a regular file", cannotOpen);

    char head[1024];
    ssize_t got = 0;
    do {
        got = ::read(fd.get(), head, sizeof head);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        const int error = errno;
        throw Failure("cannot read " + quoted(path) + ": " + std::strerror(error), cannotOpen);
    }
    return std::string_view(head, static_cast<std::size_t>(got)).find("%PDF-") !=
           std::string_view::npos;
}

std::string utf8(const poppler::ustring& text) {
    const poppler::byte_array bytes = text.to_utf8();
    return std::string(bytes.begin(), bytes.end());
}

long floorToLong(double value) {
    if (!std::isfinite(value))
        return 0;
    return static_cast<long>(std::floor(value));
}

} // namespace

void keepPopplerQuiet() {
    static const bool installed = [] {
        poppler::set_debug_error_function(&collectPopplerMessage, nullptr);
        return true;
    }();
    (void)installed;
}

PdfFile::PdfFile(std::string path) : path_(std::move(path)) {
    keepPopplerQuiet();
    if (path_.empty())
        throw Failure("no PDF file given", cannotOpen);
    if (path_.find('\0') != std::string::npos)
        throw Failure("cannot open " + quoted(path_) + ": the name holds a NUL byte", cannotOpen);
    const bool looksLikePdf = startsLikePdf(path_);

    lastPopplerMessage.clear();
    document_.reset(poppler::document::load_from_file(path_));
    if (!document_) {
        if (!looksLikePdf)
            throw Failure(quoted(path_) + " is not a PDF file", notPdfOrDamaged);
        std::string message = quoted(path_) + " is damaged beyond repair";
        if (!lastPopplerMessage.empty())
            message += " (poppler: " + lastPopplerMessage + ")";
        throw Failure(message, notPdfOrDamaged);
    }
    // Asking a locked document for anything about its pages crashes poppler
    // 22.12, so this comes first.
    if (document_->is_locked())
        throw Failure(quoted(path_) + " is encrypted and cannot be opened without a password",
                      encrypted);
    pages_ = document_->pages();
    if (pages_ < 0)
        throw Failure(quoted(path_) + " is damaged beyond repair (no page tree)", notPdfOrDamaged);
}

PdfFile::~PdfFile() = default;

std::unique_ptr<PdfFile> PdfFile::reopen() const {
    return std::make_unique<PdfFile>(path_);
}

std::string PdfFile::pageText(int index, Layout layout) const {
    const std::unique_ptr<poppler::page> page(document_->create_page(index));
    if (!page)
        return {};
    return utf8(page->text(poppler::rectf(), layout == Layout::raw
                                                 ? poppler::page::raw_order_layout
                                                 : poppler::page::physical_layout));
}

std::vector<PositionedWord> PdfFile::pageWords(int index) const {
    std::vector<PositionedWord> words;
    const std::unique_ptr<poppler::page> page(document_->create_page(index));
    if (!page)
        return words;
    for (const poppler::text_box& box : page->text_list()) {
        const poppler::rectf bounds = box.bbox();
        words.push_back({floorToLong(bounds.top()), floorToLong(bounds.left()), utf8(box.text())});
    }
    return words;
}

} // namespace folivox::reference
