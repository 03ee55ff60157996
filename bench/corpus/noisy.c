/* A library that prints 10 MB to its standard output for each document and
 * does nothing else: folivox-probe over it costs what capturing that much
 * costs. */
#include <Folivox.h>

#include <stdio.h>
#include <string.h>

const char* FOLIVOX_CALL GetFolivox(const char* pdfPath, int32_t option, int32_t hashAsResult,
                                    int32_t fastWay, const char* targetPath,
                                    int32_t noLeadingSpaces, const char* pagePrefix,
                                    int32_t withPositions, int32_t pageNumber, int32_t sandclock,
                                    int32_t noMultipleSpaces, int32_t timeLimitSeconds,
                                    int32_t wordList) {
    (void)pdfPath, (void)option, (void)hashAsResult, (void)fastWay, (void)targetPath;
    (void)noLeadingSpaces, (void)pagePrefix, (void)withPositions, (void)pageNumber;
    (void)sandclock, (void)noMultipleSpaces, (void)timeLimitSeconds, (void)wordList;
    static char line[4096];
    memset(line, 'x', sizeof line - 1);
    line[sizeof line - 1] = '\n';
    for (int i = 0; i < 2560; ++i) {
        fwrite(line, 1, sizeof line, stdout);
    }
    return "page 1\nFolivox test page 1\n";
}

int32_t FOLIVOX_CALL GetPDFPageCount(const char* pdfPath) {
    (void)pdfPath;
    return 1;
}
