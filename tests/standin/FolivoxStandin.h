/*
 * FolivoxStandin.h - a recording stand-in for libFolivox.so.
 *
 * The stand-in is a libFolivox.so (soname libFolivox.so) that exports
 * GetFolivox and GetPDFPageCount from library/Folivox.h. It records every
 * call with all its arguments, in order, and answers with whatever the test
 * chose: a text, the empty text, a null pointer, a page count, or a fault.
 *
 * In-process tests link the target FolivoxStandin and use the functions
 * below. Nothing here is thread-safe; the harness calls from one thread.
 *
 * Defaults (at load and after FolivoxStandin_reset): GetFolivox returns the
 * empty text "", GetPDFPageCount returns 0, no fault, no calls recorded.
 *
 * Process tests steer the stand-in through the environment instead; it is
 * read once, when the library is loaded:
 *
 *   FOLIVOX_STANDIN_RESULT=<text>     GetFolivox returns <text> (bytes as given)
 *   FOLIVOX_STANDIN_PAGECOUNT=<n>     GetPDFPageCount returns <n> (decimal int32)
 *   FOLIVOX_STANDIN_FAULT=<kind>      every call does <kind>, one of
 *                                       segv           invalid write (SIGSEGV)
 *                                       fpe            integer division by zero (SIGFPE)
 *                                       stack          infinite recursion (stack overflow)
 *                                       throw          throws std::runtime_error
 *                                                      ("stand-in: deliberate failure")
 *                                       throw-unknown  throws an int
 *                                       null           GetFolivox returns a null pointer
 *                                                      (GetPDFPageCount is unaffected)
 *   FOLIVOX_STANDIN_LOG=<file>        appends one line per call to <file>, written
 *                                     and closed before the call answers or faults.
 *   FOLIVOX_STANDIN_BY_NAME=<file>    answers per PDF: for a pdfPath whose file name
 *                                     (after the last '/') has lines in <file>, those
 *                                     lines decide instead of the settings above.
 *
 * Lines of the FOLIVOX_STANDIN_BY_NAME file: NAME<TAB>ACTION[<TAB>ARGUMENT]; a
 * name may have several lines, one of them a GetFolivox action. Actions:
 *
 *   pages <n>      GetPDFPageCount returns <n> (else FOLIVOX_STANDIN_PAGECOUNT's)
 *   sleep <ms>     GetFolivox waits <ms> milliseconds before it answers
 *   text <text>    GetFolivox returns <text> (\n in it stands for a line feed,
 *                  \f for a form feed)
 *   null           GetFolivox returns a null pointer
 *   segv | fpe     GetFolivox faults, as FOLIVOX_STANDIN_FAULT does
 *   throw          GetFolivox throws std::runtime_error (the message above)
 *   abort          GetFolivox calls abort()
 *   exit <code>    GetFolivox calls exit(<code>)
 *   hang           GetFolivox never returns
 *   allocate       GetFolivox allocates (and touches) memory until new fails
 *
 * Log lines (fields separated by one TAB, line ends with LF):
 *
 *   GetFolivox  pdfPath option hashAsResult fastWay targetPath noLeadingSpaces
 *               pagePrefix withPositions pageNumber sandclock noMultipleSpaces
 *               timeLimitSeconds wordList
 *   GetPDFPageCount  pdfPath
 *
 * The first field is the entry point's name. Numbers are decimal, with a
 * minus sign when negative. Texts are their bytes as passed, except that a
 * backslash is written \\, TAB \t, LF \n, CR \r, any other byte below 0x20
 * or 0x7F as \xHH (two lower-case hex digits); bytes 0x80 and above are
 * written unchanged, so the encoding the program used shows. A null text
 * pointer is written \N (which no text can produce).
 */
#ifndef FOLIVOX_STANDIN_H
#define FOLIVOX_STANDIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What every following call does instead of answering normally. */
enum FolivoxStandinFault {
    FOLIVOX_STANDIN_FAULT_NONE = 0,
    FOLIVOX_STANDIN_FAULT_SEGV = 1,         /* invalid write: SIGSEGV */
    FOLIVOX_STANDIN_FAULT_FPE = 2,          /* integer division by zero: SIGFPE */
    FOLIVOX_STANDIN_FAULT_STACK = 3,        /* infinite recursion: stack overflow */
    FOLIVOX_STANDIN_FAULT_THROW = 4,        /* throws std::runtime_error */
    FOLIVOX_STANDIN_FAULT_THROW_UNKNOWN = 5 /* throws an int */
};

/* The message of the std::runtime_error that FOLIVOX_STANDIN_FAULT_THROW throws. */
#define FOLIVOX_STANDIN_THROW_MESSAGE "stand-in: deliberate failure"

/*
 * One recorded GetFolivox call. Texts are the stand-in's own copies (""
 * when the pointer was null, and the matching *WasNull is 1). Records stay
 * valid until FolivoxStandin_reset().
 */
typedef struct FolivoxStandinExtractCall {
    int sequence; /* position among all calls of both entry points, from 0 */
    const char* pdfPath;
    int pdfPathWasNull;
    int32_t option;
    int32_t hashAsResult;
    int32_t fastWay;
    const char* targetPath;
    int targetPathWasNull;
    int32_t noLeadingSpaces;
    const char* pagePrefix;
    int pagePrefixWasNull;
    int32_t withPositions;
    int32_t pageNumber;
    int32_t sandclock;
    int32_t noMultipleSpaces;
    int32_t timeLimitSeconds;
    int32_t wordList;
} FolivoxStandinExtractCall;

/* One recorded GetPDFPageCount call; same rules as above. */
typedef struct FolivoxStandinPageCountCall {
    int sequence;
    const char* pdfPath;
    int pdfPathWasNull;
} FolivoxStandinPageCountCall;

/* Forgets all calls and goes back to the defaults (ignores the environment). */
void FolivoxStandin_reset(void);

/* GetFolivox returns `text` (copied now). A null `text` means the null result. */
void FolivoxStandin_setResultText(const char* text);
/* GetFolivox returns `size` bytes from `bytes` followed by a NUL; the bytes
 * may contain NULs of their own. */
void FolivoxStandin_setResultBytes(const char* bytes, size_t size);
/* GetFolivox returns a null pointer. */
void FolivoxStandin_setNullResult(void);
/* GetPDFPageCount returns `count`. */
void FolivoxStandin_setPageCount(int32_t count);
/* Every following call of either entry point does `kind` (enum
 * FolivoxStandinFault); FOLIVOX_STANDIN_FAULT_NONE turns it off. The call is
 * recorded first. */
void FolivoxStandin_setFault(int kind);

/*
 * GetFolivox answers from one buffer that the next call overwrites in place
 * (and first fills with '#'), so a caller that kept the pointer instead of
 * copying sees the text change. This is the pointer returned last, or null.
 */
const char* FolivoxStandin_lastResult(void);

/* Calls of both entry points together, then of each. */
int FolivoxStandin_callCount(void);
int FolivoxStandin_extractCallCount(void);
int FolivoxStandin_pageCountCallCount(void);

/* The index-th call of that entry point (0 = first, -1 = last, -2 = the one
 * before, ...), or null when there is no such call. */
const FolivoxStandinExtractCall* FolivoxStandin_extractCall(int index);
const FolivoxStandinPageCountCall* FolivoxStandin_pageCountCall(int index);

#ifdef __cplusplus
}
#endif

#endif /* FOLIVOX_STANDIN_H */
