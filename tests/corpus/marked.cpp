// A library that fails when a marker word is on a page it reads, as a build
// under development fails on one construct of one page. Its text is
// poppler's, pages ended by form feeds. Markers (anywhere in a page's text):
//   CRASHMARK  a segmentation fault         ABORTMARK  abort()
//   HANGMARK   no answer                    HOGMARK    allocates without end
//   PAIRA and PAIRB, both in the document: a segmentation fault
//   FLAKYMARK  a segmentation fault every other call, counted in the file
//              named by MARKED_COUNTER
//   GARBLEMARK (built with MARKED_GARBLE only) the page's text is lost
// and, built with MARKED_HALVE, every second page's text is lost.
// and, for real documents, MARKED_CRASH_FONT and MARKED_CRASH_WORD: a
// segmentation fault on the word drawn in a font whose name holds the first.
// Unsanitized, as the worker is.
#include <Folivox.h>

#include <poppler-document.h>
#include <poppler-page.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

std::string result;

// A real invalid access, as a bug makes it: the worker sees a fault in
// this library, not a signal sent.
void crash() {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

// Odd calls fail, even ones succeed, across processes.
bool flakyFails() {
    const char* path = std::getenv("MARKED_COUNTER");
    if (path == nullptr) {
        return true;
    }
    const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return true;
    }
    ::flock(fd, LOCK_EX);
    char buffer[32] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    const long count = n > 0 ? std::strtol(buffer, nullptr, 10) + 1 : 1;
    const std::string text = std::to_string(count);
    ::ftruncate(fd, 0);
    [[maybe_unused]] const ssize_t w = ::pwrite(fd, text.data(), text.size(), 0);
    ::close(fd);
    return count % 2 == 1;
}

bool has(const std::string& text, const char* word) {
    return text.find(word) != std::string::npos;
}

bool wordInFont(const poppler::page& page) {
    const char* font = std::getenv("MARKED_CRASH_FONT");
    const char* word = std::getenv("MARKED_CRASH_WORD");
    if (font == nullptr || word == nullptr) {
        return false;
    }
    for (const poppler::text_box& box : page.text_list(poppler::page::text_list_include_font)) {
        const poppler::byte_array bytes = box.text().to_utf8();
        if (std::string(bytes.begin(), bytes.end()) == word &&
            box.get_font_name().find(font) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" FOLIVOX_EXPORT const char* FOLIVOX_CALL GetFolivox(const char* pdfPath, int32_t, int32_t,
                                                              int32_t, const char*, int32_t,
                                                              const char*, int32_t, int32_t,
                                                              int32_t, int32_t, int32_t, int32_t) {
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(pdfPath));
    if (!document) {
        result = "error: cannot open";
        return result.c_str();
    }
    result.clear();
    bool pairA = false, pairB = false;
    for (int i = 0; i < document->pages(); ++i) {
        std::unique_ptr<poppler::page> page(document->create_page(i));
        std::string text;
        if (page) {
            const poppler::byte_array bytes = page->text().to_utf8();
            text.assign(bytes.begin(), bytes.end());
        }
        if (has(text, "CRASHMARK") || (page && wordInFont(*page))) {
            crash();
        }
        if (has(text, "ABORTMARK")) {
            std::abort();
        }
        if (has(text, "HANGMARK")) {
            for (;;) {
                ::pause();
            }
        }
        if (has(text, "HOGMARK")) {
            // new, not malloc: its failure is the bad_alloc a C++ engine throws.
            static std::vector<char*> held;
            for (;;) {
                held.push_back(new char[1 << 20]);
                std::memset(held.back(), 1, 1 << 20);
            }
        }
        if (has(text, "FLAKYMARK") && flakyFails()) {
            crash();
        }
        pairA = pairA || has(text, "PAIRA");
        pairB = pairB || has(text, "PAIRB");
#ifdef MARKED_GARBLE
        if (has(text, "GARBLEMARK")) {
            text.clear();
        }
#endif
#ifdef MARKED_HALVE
        // poppler ends a page's text with a form feed of its own.
        while (!text.empty() && text.back() == '\f') {
            text.pop_back();
        }
        if (i % 2 == 1) {
            text.clear();
        }
#endif
        result += text;
        result += '\f';
    }
    if (pairA && pairB) {
        crash();
    }
    return result.c_str();
}

extern "C" FOLIVOX_EXPORT int32_t FOLIVOX_CALL GetPDFPageCount(const char* pdfPath) {
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(pdfPath));
    return document ? document->pages() : -1;
}
