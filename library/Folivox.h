/*
 * Folivox.h - the interface of a Folivox text-extraction library.
 *
 * FolivoxDemo and FolivoxDemoConsole load a shared library named
 * libFolivox.so (unversioned, soname libFolivox.so) that exports the two
 * entry points below. Any library built against this header under that name
 * drops in: put its folder first in LD_LIBRARY_PATH and start the program.
 *
 * What a library built against this header must do:
 *
 *  - Export both functions with C linkage. The programs bind them when the
 *    process starts; a library lacking either one stops the program before it
 *    shows a window.
 *  - Accept texts as pointers to NUL-terminated 8-bit strings. The harness
 *    never passes a null pointer: an empty field arrives as "". FolivoxDemo
 *    passes text in the locale's character set, FolivoxDemoConsole in UTF-8.
 *  - Return from GetFolivox a pointer to a NUL-terminated string, or a null
 *    pointer (shown as the empty text). The library owns that memory: the
 *    harness copies the string at once, up to its first NUL, and never
 *    writes to it, frees it or keeps the pointer. It must stay readable until
 *    the call has returned to the caller; what happens to it after the copy
 *    is the library's affair.
 *  - Run synchronously on the calling thread. The harness calls from its GUI
 *    thread, one call at a time.
 *
 * Flags are 32-bit values, exactly 1 when set and 0 when clear. The meaning
 * of every option and flag, and the text returned, belong to the library.
 */
#ifndef FOLIVOX_H
#define FOLIVOX_H

#include <stdint.h>

/* The original library used stdcall on 32-bit Windows; this keeps the header
 * usable for that target. Elsewhere there is one calling convention. */
#if defined(_WIN32) && !defined(_WIN64)
#define FOLIVOX_CALL __stdcall
#else
#define FOLIVOX_CALL
#endif

#if defined(__GNUC__)
#define FOLIVOX_EXPORT __attribute__((visibility("default")))
#else
#define FOLIVOX_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Output modes of GetFolivox's `option`. */
enum {
    FOLIVOX_OPTION_TEXT_FILE = 1, /* write the text to a file */
    FOLIVOX_OPTION_CLIPBOARD = 2, /* put the text on the clipboard */
    FOLIVOX_OPTION_STRING = 3     /* return the text itself */
};

/*
 * Extracts the text of pdfPath and delivers it by `option`. The thirteen
 * parameters come in this order; the harness fills them from its window.
 */
FOLIVOX_EXPORT const char* FOLIVOX_CALL GetFolivox(const char* pdfPath, int32_t option,
                                                   int32_t hashAsResult, int32_t fastWay,
                                                   const char* targetPath, int32_t noLeadingSpaces,
                                                   const char* pagePrefix, int32_t withPositions,
                                                   int32_t pageNumber, int32_t sandclock,
                                                   int32_t noMultipleSpaces,
                                                   int32_t timeLimitSeconds, int32_t wordList);

/*
 * The number of pages of the PDF file at pdfPath. The harness shows the value
 * as it comes and gives no value a meaning of its own.
 */
FOLIVOX_EXPORT int32_t FOLIVOX_CALL GetPDFPageCount(const char* pdfPath);

#ifdef __cplusplus
}
#endif

#endif /* FOLIVOX_H */

/*
 * The bundled library
 * ===================
 *
 * libFolivox.so as built in folivox/ is a working library on poppler-cpp, the
 * one the programs load by default, and a reference to compare other builds
 * against. What it does with every option and flag, its page-count codes and
 * its error texts are in folivox.txt (installed as
 * share/doc/folivoxprobe/folivox.txt) and in the README, both made from
 * docs/folivox.md of the source tree.
 */
