/* Both C headers must serve a plain C99 library or program: checked by
 * compiling this file alone, with warnings as errors. The pointers also pin
 * the entry points' exact types. */
#include "Folivox.h"
#include "FolivoxStandin.h"

const char* (*const getFolivox)(const char*, int32_t, int32_t, int32_t, const char*, int32_t,
                                const char*, int32_t, int32_t, int32_t, int32_t, int32_t,
                                int32_t) = GetFolivox;
int32_t (*const getPdfPageCount)(const char*) = GetPDFPageCount;
const FolivoxStandinExtractCall* (*const lastExtractCall)(int) = FolivoxStandin_extractCall;

int folivoxOptions[] = {FOLIVOX_OPTION_TEXT_FILE, FOLIVOX_OPTION_CLIPBOARD, FOLIVOX_OPTION_STRING};
