// folivox_extract PDF - the benchmark's driver: the whole text of PDF in
// reading order, through GetFolivox with option 3, to standard output; so
// that a run measures what a caller of the library waits for, start to end.
#include "Folivox.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: folivox_extract PDF\n", stderr);
        return 2;
    }
    const char* text =
        GetFolivox(argv[1], FOLIVOX_OPTION_STRING, 0, 0, "", 0, "", 0, 0, 0, 0, 0, 0);
    if (text == nullptr || std::strncmp(text, "ERROR: ", 7) == 0) {
        std::fprintf(stderr, "folivox_extract: %s\n", text ? text : "(null result)");
        return 1;
    }
    std::fwrite(text, 1, std::strlen(text), stdout);
    return 0;
}
