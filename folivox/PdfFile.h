#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace poppler {
class document;
}

namespace folivox::reference {

// How the words of a page are put in order.
enum class Layout {
    reading, // poppler's default text layout
    raw,     // the order of the content stream
};

struct PositionedWord {
    long row; // top of the word's box, 72 dpi, from the page's upper edge
    long pos; // left of the word's box
    std::string text;
};

// A PDF opened with poppler. Opening classifies the file by the page-count
// codes of Failure.h, so every later step may assume a readable document.
class PdfFile {
public:
    // Throws Failure.
    explicit PdfFile(std::string path);
    ~PdfFile();
    PdfFile(const PdfFile&) = delete;
    PdfFile& operator=(const PdfFile&) = delete;

    const std::string& path() const { return path_; }
    int pages() const { return pages_; }

    // Another document on the same bytes, for another thread: poppler
    // documents are not to be shared between threads.
    std::unique_ptr<PdfFile> reopen() const;

    // Page `index` counts from 0. A page poppler cannot read yields nothing.
    std::string pageText(int index, Layout layout) const;
    std::vector<PositionedWord> pageWords(int index) const;

private:
    struct SameBytes {};
    PdfFile(const PdfFile& other, SameBytes);
    void load(bool looksLikePdf);
    // Throws the "damaged" Failure, with poppler's last complaint if it made
    // one after the first `complaintsBefore`, else with `otherwise`.
    [[noreturn]] void failDamaged(std::size_t complaintsBefore, const std::string& otherwise) const;

    std::string path_;
    std::shared_ptr<const std::string> bytes_; // outlives document_, which reads it
    std::unique_ptr<poppler::document> document_;
    int pages_ = 0;
};

// Routes poppler's diagnostics away from standard error. Idempotent; every
// entry point calls it before poppler sees a file.
void keepPopplerQuiet();

} // namespace folivox::reference
