#pragma once

#include "library/ExtractionRequest.h"

#include <cstdint>
#include <string>
#include <vector>

namespace corpus {

struct RunOptions {
    folivox::ExtractionRequest request;   // pdfPath (and option 1's target) filled per document
    std::string library;                  // a file of any name, or a folder; empty: the default
    std::string librarySha256;            // as recorded; another is said, not refused
    bool failOnErrorText = false;         // exit 1 when any text is an error text
    int jobs = 0;                         // 0: the number of cores
    double timeout = 120;                 // seconds per document
    long memoryLimitMb = 0;               // 0: none
    std::uint64_t outputLimit = 1u << 20; // bytes of each document's output kept
    int shardIndex = 1;
    int shardCount = 1;
    bool restart = false;
    bool quiet = false;
    bool leaks = false; // each document in a worker of its own, LeakSanitizer asked after it
    std::string runDir;
    std::vector<std::string> inputs;
};

// Runs the corpus; returns the exit code (0 every document ok, 1 some not
// or, with failOnErrorText, some text an error text,
// 2 the run could not be made, 130 stopped by a signal, to be continued).
int runCorpus(const RunOptions& options);

} // namespace corpus
