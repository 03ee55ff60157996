/* Calls the stand-in's entry points directly, as a program linked against
 * libFolivox.so would, so that tests can watch the environment controls and
 * the log from outside. It is plain C like any foreign caller.
 *   standin_caller extract       GetFolivox with texts that need escaping
 *   standin_caller extract-null  GetFolivox with null texts
 *   standin_caller pagecount     GetPDFPageCount
 * Prints the result: "text:<bytes>", "null" or "count:<n>". */
#include "Folivox.h"

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    if (strcmp(mode, "extract") == 0 || strcmp(mode, "extract-null") == 0) {
        const int withNull = strcmp(mode, "extract-null") == 0;
        const char* text = GetFolivox(withNull ? NULL : "/tmp/a\tb\\c\n\r\x01\x7f\xe4\xc3\xa4.pdf",
                                      2, 1, 0, withNull ? NULL : "", -5, withNull ? NULL : "\\N", 1,
                                      99999, 0, 1, 1800, -2147483647 - 1);
        if (text == NULL) {
            puts("null");
        } else {
            printf("text:%s\n", text);
        }
        return 0;
    }
    if (strcmp(mode, "pagecount") == 0) {
        printf("count:%d\n", (int)GetPDFPageCount("/data/in.pdf"));
        return 0;
    }
    return 2;
}
