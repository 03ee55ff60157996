/*
 * Defines GetPDFPageCount from the installed header alone: -1 for an empty path, otherwise
 * FOLIVOX_OPTION_STRING.
 */
#include <Folivox.h>

int32_t FOLIVOX_CALL GetPDFPageCount(const char* pdfPath) {
    return pdfPath[0] == '\0' ? -1 : FOLIVOX_OPTION_STRING;
}
