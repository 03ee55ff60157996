/* A library that does no work: folivox-probe over it costs only the runner's
 * own work per document (the worker round trip, the record, the text file). */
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
    return "page 1\nFolivox test page 1\n";
}

int32_t FOLIVOX_CALL GetPDFPageCount(const char* pdfPath) {
    (void)pdfPath;
    return 1;
}
