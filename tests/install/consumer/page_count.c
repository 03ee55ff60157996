/*
 * Prints the page count of the one PDF named on the command line, or exits with 2 on any other
 * argument count.
 */
#include <Folivox.h>
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    printf("%d\n", (int)GetPDFPageCount(argv[1]));
    return 0;
}
