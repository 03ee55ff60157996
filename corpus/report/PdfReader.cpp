// folivox-pdf-reader: the report's PDF reader, a process of its own that
// folivox-probe starts and feeds paths on standard input (see Composition.h).

#include "corpus/report/Composition.h"

int main() {
    corpus::servePdfDescriptions(0, 1);
}
