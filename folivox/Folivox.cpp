// The two entry points of the bundled library. Nothing leaves them but a
// result: every failure becomes an "ERROR: " text or a negative page count.
#include "Folivox.h"

#include "Delivery.h"
#include "Extraction.h"
#include "Failure.h"
#include "PdfFile.h"

#include <exception>
#include <new>
#include <string>

namespace folivox::reference {

namespace {

// Valid until the next call on the same thread; the caller copies it at once.
thread_local std::string result;

// Taking the text by value lets a long extract move into the thread's buffer without a second
// copy.
const char* answer(std::string text) {
    result = std::move(text);
    return result.c_str();
}

const char* error(const std::string& message) {
    // Building the message allocates and can throw; the literal below needs no memory, so there is
    // still something to return.
    try {
        return answer("ERROR: " + message);
    } catch (...) {
        return "ERROR: out of memory";
    }
}

// The size counts bytes, not characters, and includes page prefixes, form feeds and a time limit
// notice: one page of 2048 bytes gives "1 page, 2048 bytes".
std::string pagesAndBytes(const Extract& extract) {
    return std::to_string(extract.pagesDone) + (extract.pagesDone == 1 ? " page, " : " pages, ") +
           std::to_string(extract.text.size()) + (extract.text.size() == 1 ? " byte" : " bytes");
}

// Checks what it can without the PDF, then extracts, then delivers. A wanted hash replaces only
// the returned string; the file is still written or the clipboard still filled.
std::string run(const std::string& pdfPath, int option, bool hashAsResult,
                const std::string& targetPath, const ExtractionSettings& settings) {
    // The switch below relies on this check: its default case can only be option 3.
    if (option != FOLIVOX_OPTION_TEXT_FILE && option != FOLIVOX_OPTION_CLIPBOARD &&
        option != FOLIVOX_OPTION_STRING)
        throw Failure("unknown option " + std::to_string(option) +
                      " (1 writes a text file, 2 copies to the clipboard, 3 returns the text)");
    if (settings.timeLimitSeconds < 0)
        throw Failure("the time limit of " + std::to_string(settings.timeLimitSeconds) +
                      " s is negative (0 means no limit)");
    // The upper bound needs the page count, so extract() checks that once the PDF is open.
    if (settings.pageNumber < 0)
        throw Failure("page " + std::to_string(settings.pageNumber) +
                      " does not exist: page numbers start at 1 (0 selects every page)");

    const PdfFile file(pdfPath);
    // The qualifier is needed: the new variable already hides the function of the same name in its
    // own initializer.
    const Extract extract = reference::extract(file, settings);

    std::string status;
    switch (option) {
    case FOLIVOX_OPTION_TEXT_FILE: {
        // The suffix is appended, not swapped: "a.pdf" becomes "a.pdf.txt".
        const std::string target = targetPath.empty() ? pdfPath + ".txt" : targetPath;
        writeFileAtomically(target, extract.text, pdfPath);
        status = "wrote " + quoted(target) + ": " + pagesAndBytes(extract);
        break;
    }
    case FOLIVOX_OPTION_CLIPBOARD: {
        const std::string tool = copyToClipboard(extract.text);
        status = "copied to the clipboard with " + tool + ": " + pagesAndBytes(extract);
        break;
    }
    // With a hash wanted, control leaves the switch with status still empty, and the last line
    // returns the digest instead.
    default:
        if (!hashAsResult)
            return extract.text;
    }
    return hashAsResult ? sha256Hex(extract.text) : status;
}

// A std::string must not be built from a null pointer. As empty strings, a null target selects the
// default name and a null prefix adds no prefix lines.
std::string text(const char* value) {
    return value ? std::string(value) : std::string();
}

} // namespace

} // namespace folivox::reference

extern "C" FOLIVOX_EXPORT const char* FOLIVOX_CALL
GetFolivox(const char* pdfPath, int32_t option, int32_t hashAsResult, int32_t fastWay,
           const char* targetPath, int32_t noLeadingSpaces, const char* pagePrefix,
           int32_t withPositions, int32_t pageNumber, int32_t sandclock, int32_t noMultipleSpaces,
           int32_t timeLimitSeconds, int32_t wordList) {
    namespace ref = folivox::reference;
    try {
        ref::ExtractionSettings settings;
        settings.pageNumber = pageNumber;
        // Has no effect together with withPositions, where readPage takes the words and never
        // looks at the layout.
        settings.layout = fastWay != 0 ? ref::Layout::raw : ref::Layout::reading;
        settings.withPositions = withPositions != 0;
        settings.wordList = wordList != 0;
        settings.shaping.noLeadingSpaces = noLeadingSpaces != 0;
        settings.shaping.noMultipleSpaces = noMultipleSpaces != 0;
        settings.pagePrefix = ref::text(pagePrefix);
        settings.timeLimitSeconds = timeLimitSeconds;
        settings.sandclock = sandclock != 0;
        return ref::answer(ref::run(ref::text(pdfPath), option, hashAsResult != 0,
                                    ref::text(targetPath), settings));
    } catch (const ref::Failure& failure) {
        // Failure and bad_alloc both derive from std::exception, so their handlers must stay ahead
        // of the general one.
        return ref::error(failure.what());
    } catch (const std::bad_alloc&) {
        return ref::error("out of memory while extracting " + ref::quoted(ref::text(pdfPath)));
    } catch (const std::exception& unexpected) {
        return ref::error(std::string("unexpected failure with ") +
                          ref::quoted(ref::text(pdfPath)) + ": " + unexpected.what());
    } catch (...) {
        return ref::error("unexpected failure with " + ref::quoted(ref::text(pdfPath)));
    }
}

extern "C" FOLIVOX_EXPORT int32_t FOLIVOX_CALL GetPDFPageCount(const char* pdfPath) {
    namespace ref = folivox::reference;
    try {
        return ref::PdfFile(ref::text(pdfPath)).pages();
    } catch (const ref::Failure& failure) {
        // A Failure thrown without a code carries 0, which would read as a count of no pages, so
        // it is reported as -2.
        return failure.pageCount != 0 ? failure.pageCount : ref::notPdfOrDamaged;
    } catch (...) {
        return ref::notPdfOrDamaged;
    }
}
