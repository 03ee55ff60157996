#include "PdfFile.h"

#include "Failure.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace folivox::reference {

namespace {

// Poppler's own words about the file this thread is loading, kept for the
// error text instead of going to standard error: the last one, and how many
// came, so that a step can tell whether poppler complained during it.
struct PopplerMessages {
    std::string last;
    std::size_t count = 0;
};
thread_local PopplerMessages popplerMessages;

void collectPopplerMessage(const std::string& message, void*) {
    constexpr std::string_view prefix = "error: ";
    popplerMessages.last = message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message;
    // Poppler writes a line feed inside a message as "<0a>".
    while (popplerMessages.last.ends_with("<0a>"))
        popplerMessages.last.resize(popplerMessages.last.size() - 4);
    ++popplerMessages.count;
}

// Poppler counts 0 pages both for a page tree that truly holds none and for
// one it cannot read (no /Pages, the wrong type, a count that is no number or
// out of range), and complains in every case; only its complaint about a
// count of 0 belongs to a document that may really be empty.
bool countsNoPagesForReal(std::size_t complaints) {
    return complaints == 0 || (complaints == 1 && popplerMessages.last == "Invalid page count 0");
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

[[noreturn]] void failToOpen(const std::string& path, const char* doing, int error) {
    throw Failure(std::string(doing) + " " + quoted(path) + ": " + std::strerror(error),
                  cannotOpen);
}

// The whole file, read once: poppler then parses from memory rather than
// through many small reads, and every thread's document sees the same bytes
// even if the file changes meanwhile. Null for a file too large for
// poppler's in-memory loader, which poppler then reads itself.
std::shared_ptr<const std::string> readFile(const std::string& path, bool& startsLikePdf) {
    // O_NONBLOCK: a FIFO must not hang the call waiting for a writer.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        failToOpen(path, "cannot open", errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        failToOpen(path, "cannot open", errno);
    if (S_ISDIR(info.st_mode))
        throw Failure("cannot open " + quoted(path) + ": it is a folder, not a file", cannotOpen);
    if (!S_ISREG(info.st_mode))
        throw Failure("cannot open " + quoted(path) + ": it is not a regular file", cannotOpen);

    const bool whole = info.st_size <= std::numeric_limits<int>::max();
    auto bytes = std::make_shared<std::string>();
    bytes->resize(whole ? static_cast<std::size_t>(info.st_size) : 1024);
    std::size_t have = 0;
    while (have < bytes->size()) {
        const ssize_t got = ::read(fd.get(), bytes->data() + have, bytes->size() - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            failToOpen(path, "cannot read", errno);
        if (got == 0)
            break; // shorter than it was a moment ago
        have += static_cast<std::size_t>(got);
    }
    bytes->resize(have);
    // Poppler only says "could not load"; the header, which poppler accepts
    // anywhere in the first kilobyte, tells a file that never was a PDF from
    // a broken one.
    startsLikePdf =
        std::string_view(*bytes).substr(0, 1024).find("%PDF-") != std::string_view::npos;
    if (!whole)
        return nullptr;
    return bytes;
}

std::string utf8(const poppler::ustring& text) {
    const poppler::byte_array bytes = text.to_utf8();
    return std::string(bytes.begin(), bytes.end());
}

// The part of the page whose text is read: poppler's crop box (the empty
// rectangle), as a viewer shows the page. A crop box that misses the media
// box leaves the page no visible area, which only a damaged file has; its
// text is still there, so then the media box is read. Poppler places the
// text from the crop box's top left corner, y downward.
poppler::rectf visibleArea(const poppler::page& page) {
    const poppler::rectf crop = page.page_rect(poppler::crop_box);
    if (crop.width() > 0 && crop.height() > 0)
        return {};
    const poppler::rectf media = page.page_rect(poppler::media_box);
    return {media.left() - crop.left(), crop.bottom() - media.bottom(), media.width(),
            media.height()};
}

// A broken file may place a word anywhere, even outside what a long holds.
long floorToLong(double value) {
    constexpr double limit = 1e15;
    if (!std::isfinite(value))
        return 0;
    return static_cast<long>(std::floor(std::clamp(value, -limit, limit)));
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
    bool looksLikePdf = false;
    bytes_ = readFile(path_, looksLikePdf);
    load(looksLikePdf);
}

PdfFile::PdfFile(const PdfFile& other, SameBytes) : path_(other.path_), bytes_(other.bytes_) {
    load(true);
}

[[noreturn]] void PdfFile::failDamaged(std::size_t complaintsBefore,
                                       const std::string& otherwise) const {
    std::string message = quoted(path_) + " is damaged beyond repair";
    if (popplerMessages.count > complaintsBefore && !popplerMessages.last.empty())
        message += " (poppler: " + popplerMessages.last + ")";
    else if (!otherwise.empty())
        message += " (" + otherwise + ")";
    throw Failure(message, notPdfOrDamaged);
}

void PdfFile::load(bool looksLikePdf) {
    popplerMessages = {};
    document_.reset(bytes_ ? poppler::document::load_from_raw_data(bytes_->data(),
                                                                   static_cast<int>(bytes_->size()))
                           : poppler::document::load_from_file(path_));
    if (!document_) {
        if (!looksLikePdf)
            throw Failure(quoted(path_) + " is not a PDF file", notPdfOrDamaged);
        failDamaged(0, {});
    }
    // Asking a locked document for anything about its pages crashes poppler
    // 22.12, so this comes first.
    if (document_->is_locked())
        throw Failure(quoted(path_) + " is encrypted and cannot be opened without a password",
                      encrypted);
    std::size_t before = popplerMessages.count;
    pages_ = document_->pages();
    if (pages_ < 0 || (pages_ == 0 && !countsNoPagesForReal(popplerMessages.count - before)))
        failDamaged(before, "no page tree");
    // A tree whose /Kids cannot be followed still has a count; poppler then
    // reaches no page at all, beginning with the first.
    before = popplerMessages.count;
    if (pages_ > 0 && !std::unique_ptr<poppler::page>(document_->create_page(0)))
        failDamaged(before, "page 1 cannot be reached");
}

PdfFile::~PdfFile() = default;

std::unique_ptr<PdfFile> PdfFile::reopen() const {
    return std::unique_ptr<PdfFile>(new PdfFile(*this, SameBytes{}));
}

std::string PdfFile::pageText(int index, Layout layout) const {
    const std::unique_ptr<poppler::page> page(document_->create_page(index));
    if (!page)
        return {};
    return utf8(page->text(visibleArea(*page), layout == Layout::raw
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
