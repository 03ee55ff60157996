/* A library with the faults a sanitizer build is for, each chosen by the
 * document's file name (its part before the first '.'): none of them
 * crashes without a sanitizer, so only a runtime that really checks the
 * library tells them from a clean document. Built with AddressSanitizer and
 * UndefinedBehaviorSanitizer, or the latter alone, and recovering from
 * undefined behaviour unless the runtime is told to halt. */

#include <Folivox.h>

#include <stdlib.h>
#include <string.h>

static char result[256];

static int is(const char* path, const char* name) {
    const char* file = strrchr(path, '/');
    file = file ? file + 1 : path;
    const size_t n = strlen(name);
    return strncmp(file, name, n) == 0 && (file[n] == '.' || file[n] == '\0');
}

/* Kept where the compiler cannot see through it, so that no fault is
 * folded away. */
static volatile int one = 1;
static void* volatile kept;
static volatile char sink;

FOLIVOX_EXPORT const char* FOLIVOX_CALL GetFolivox(const char* pdfPath, int32_t option,
                                                   int32_t hashAsResult, int32_t fastWay,
                                                   const char* targetPath, int32_t noLeadingSpaces,
                                                   const char* pagePrefix, int32_t withPositions,
                                                   int32_t pageNumber, int32_t sandclock,
                                                   int32_t noMultipleSpaces,
                                                   int32_t timeLimitSeconds, int32_t wordList) {
    (void)option, (void)hashAsResult, (void)fastWay, (void)targetPath, (void)noLeadingSpaces;
    (void)pagePrefix, (void)withPositions, (void)pageNumber, (void)sandclock;
    (void)noMultipleSpaces, (void)timeLimitSeconds, (void)wordList;
    char value = 'a';
    if (is(pdfPath, "overflow")) {
        char* buffer = malloc(8);
        memset(buffer, 'x', 8);
        value = buffer[8 * one];
        free(buffer);
    } else if (is(pdfPath, "use-after-free")) {
        char* volatile buffer = malloc(8);
        memset(buffer, 'y', 8);
        free(buffer);
        value = buffer[one];
    } else if (is(pdfPath, "leak")) {
        kept = malloc(64);
        memset(kept, 'z', 64);
        kept = NULL;
    } else if (is(pdfPath, "undefined")) {
        int big = 0x7fffffff;
        big += one;
        value = (char)('a' + (big & 1));
    }
    sink = value;
    strcpy(result, "the text");
    return result;
}

FOLIVOX_EXPORT int32_t FOLIVOX_CALL GetPDFPageCount(const char* pdfPath) {
    (void)pdfPath;
    return 1;
}
