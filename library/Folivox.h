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
 * against. What it does with each value:
 *
 * Texts in and out are UTF-8; paths go to the file system byte for byte.
 * The returned pointer stays valid until the next call from the same thread
 * (a thread-local buffer); it is never null, and the caller never frees it.
 * The library never throws across the interface and never writes to
 * standard error, except the sandclock below; poppler's own messages go to a
 * handler of the library (the last one may end a "damaged" error text).
 *
 * GetPDFPageCount(path) returns the number of pages, or:
 *   -1  the file cannot be opened: missing, unreadable, a folder, not a
 *       regular file, or an empty path
 *   -2  it is no PDF, or it is damaged beyond repair
 *   -3  it is encrypted and cannot be opened without a password (a file
 *       encrypted with an empty user password opens and counts normally)
 *
 * GetFolivox(...) extracts the text, shapes it with the flags, and delivers
 * it by `option`:
 *
 *   pageNumber        0: every page; n >= 1: page n only. A page beyond the
 *                     last, or a negative number, is an error.
 *   fastWay           0: reading order, poppler's default text layout (its
 *                     physical layout: columns kept, so lines may start with
 *                     blanks and words stand apart by runs of blanks);
 *                     1: raw content-stream order.
 *   pagePrefix        non-empty: before each page's text a line of the
 *                     prefix, a blank and the page number ("page 3"). The
 *                     prefix is used as passed, blanks included; the blank
 *                     flags below do not touch this line.
 *   withPositions     each word on a line of its own, "row<TAB>pos<TAB>word":
 *                     the top and left of its box in pixels at 72 dpi from
 *                     the page's upper-left corner, rounded down. Words come
 *                     in poppler's reading order, whatever fastWay says.
 *   noLeadingSpaces   every line without its leading blanks (spaces, tabs).
 *   noMultipleSpaces  every run of two or more blanks becomes one space.
 *   wordList          the extract is a word list: each distinct word (a run
 *                     of characters between blanks and line ends) once, one
 *                     per line, in order of first appearance over all
 *                     selected pages. A list has no pages: no prefix lines,
 *                     no form feeds. With withPositions each line is
 *                     "row<TAB>pos<TAB>word" for the word's first appearance.
 *   hashAsResult      the result is the SHA-256 (64 lowercase hex digits,
 *                     nettle) of the text the call produced, after all the
 *                     above, instead of that text (option 3) or the status
 *                     (options 1, 2, which still deliver the text itself).
 *                     An error is returned as the error, never hashed.
 *   timeLimitSeconds  0: no limit; n > 0: the extraction stops after the page
 *                     during which n seconds have passed, keeps what it has,
 *                     and ends with the line
 *                     "[time limit of n s reached after page k of m]"
 *                     (k the last page extracted, m the document's pages);
 *                     the line appears only when pages were left undone.
 *                     Negative is an error.
 *   sandclock         while it works, "page k of m" on standard error,
 *                     rewritten in place with a carriage return and erased at
 *                     the end, only when standard error is a terminal.
 *
 * The text of each page ends with a line feed; pages are separated by a form
 * feed ("\f") between them, none after the last. With every page and no time
 * limit the pages are extracted on several threads, each with its own poppler
 * document; the result is the same as one thread's.
 *
 * Delivery:
 *   1  the text is written to targetPath or, when that is empty, to pdfPath
 *      followed by ".txt", through a temporary file in the same folder that
 *      is renamed into place: an existing file is either replaced whole or
 *      left untouched, and a failed write leaves no file behind. Refuses to
 *      write over the PDF being read. Result:
 *        wrote 'report.pdf.txt': 3 pages, 1234 bytes
 *   2  the text goes to the clipboard through wl-copy (when WAYLAND_DISPLAY
 *      is set), else xclip or xsel (when DISPLAY is set), the first one
 *      installed, started without a shell with a fixed argument list and the
 *      text on its standard input. Result:
 *        copied to the clipboard with xclip: 3 pages, 1234 bytes
 *   3  the result is the text itself.
 *
 * Errors: the result begins with "ERROR: " and says in words what went wrong
 * and with which file. Their texts:
 *   ERROR: no PDF file given
 *   ERROR: cannot open 'a.pdf': No such file or directory   (any system error)
 *   ERROR: cannot open 'a': it is a folder, not a file
 *   ERROR: cannot open 'a': it is not a regular file
 *   ERROR: 'a.pdf' is not a PDF file
 *   ERROR: 'a.pdf' is damaged beyond repair (poppler: <its last message>)
 *   ERROR: 'a.pdf' is encrypted and cannot be opened without a password
 *   ERROR: page 5 does not exist: 'a.pdf' has 3 pages (0 selects every page)
 *   ERROR: page -1 does not exist: page numbers start at 1 (0 selects every page)
 *   ERROR: unknown option 4 (1 writes a text file, 2 copies to the clipboard,
 *          3 returns the text)
 *   ERROR: the time limit of -5 s is negative (0 means no limit)
 *   ERROR: cannot write 'out.txt': Permission denied       (any system error)
 *   ERROR: cannot write 'dir/': it names a folder, not a file
 *   ERROR: cannot write 'a.pdf': it is the PDF being read
 *   ERROR: cannot copy to the clipboard: there is no display (neither
 *          WAYLAND_DISPLAY nor DISPLAY is set)
 *   ERROR: cannot copy to the clipboard: no clipboard tool is installed
 *          (xclip or xsel, or wl-copy under Wayland)
 *   ERROR: cannot copy to the clipboard: xclip failed (is the display
 *          reachable?)
 * The checks run in this order: option, time limit, page number's sign, the
 * file, the page's existence, then delivery.
 */
