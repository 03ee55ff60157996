// A build of the library with a fault to find: it extracts each page's text
// with poppler, as the bundled library does, and dereferences a null pointer
// on a page whose text holds "urandom". The probe guide's reduce example
// cuts a long PDF down to the one page and the one word that trigger it.
#include <Folivox.h>

#include <poppler-document.h>
#include <poppler-page.h>

#include <memory>
#include <string>

namespace {

std::string result;

int* volatile nowhere = nullptr;

} // namespace

extern "C" FOLIVOX_EXPORT const char* FOLIVOX_CALL GetFolivox(const char* pdfPath, int32_t, int32_t,
                                                              int32_t, const char*, int32_t,
                                                              const char*, int32_t, int32_t,
                                                              int32_t, int32_t, int32_t, int32_t) {
    const std::unique_ptr<poppler::document> document(poppler::document::load_from_file(pdfPath));
    if (!document)
        return "ERROR: cannot read the PDF";
    result.clear();
    for (int i = 0; i < document->pages(); ++i) {
        const std::unique_ptr<poppler::page> page(document->create_page(i));
        const poppler::byte_array utf8 = page ? page->text().to_utf8() : poppler::byte_array();
        const std::string text(utf8.begin(), utf8.end());
        if (text.find("urandom") != std::string::npos)
            *nowhere = 1;
        result += text + "\n\f";
    }
    return result.c_str();
}

extern "C" FOLIVOX_EXPORT int32_t FOLIVOX_CALL GetPDFPageCount(const char* pdfPath) {
    const std::unique_ptr<poppler::document> document(poppler::document::load_from_file(pdfPath));
    return document ? document->pages() : -2;
}
