/* A library developer's own libFolivox.so in a few lines: built against the
 * installed Folivox.h with pkg-config, it answers every call with values
 * that the bundled library never gives. */
#include <Folivox.h>

const char* FOLIVOX_CALL GetFolivox(const char* pdfPath, int32_t option, int32_t hashAsResult,
                                    int32_t fastWay, const char* targetPath,
                                    int32_t noLeadingSpaces, const char* pagePrefix,
                                    int32_t withPositions, int32_t pageNumber, int32_t sandclock,
                                    int32_t noMultipleSpaces, int32_t timeLimitSeconds,
                                    int32_t wordList) {
    (void)pdfPath, (void)option, (void)hashAsResult, (void)fastWay, (void)targetPath;
    (void)noLeadingSpaces, (void)pagePrefix, (void)withPositions, (void)pageNumber;
    (void)sandclock, (void)noMultipleSpaces, (void)timeLimitSeconds, (void)wordList;
    return "answer of a drop-in library";
}

int32_t FOLIVOX_CALL GetPDFPageCount(const char* pdfPath) {
    (void)pdfPath;
    return 4242;
}
