#pragma once

// folivox-probe reduce: cuts a PDF down, by delta debugging, to the parts
// that an outcome of the library needs (a crash, a regression, a word).

#include <string>
#include <vector>

namespace corpus {

enum class KeepKind { Status, Regression, Text };

struct ReduceOptions {
    std::string input;
    std::string output;     // OUT.pdf; with --run, the folder of reduced files
    std::string runDir;     // --run: every failed document of this run
    std::string baseRunDir; // --base: and every document regressed since this run
    std::string library;
    std::string baseLibrary; // --keep-regression
    KeepKind keep = KeepKind::Status;
    double minAgreement = 0.99;
    std::string text; // --keep-text
    bool lacking = false;
    int jobs = 0;                            // 0: the number of cores
    std::string timeout;                     // passed to run as given; "" its default
    std::string memoryLimit;                 // likewise
    std::vector<std::string> requestOptions; // run's request options, as given
    std::string jsonFile;
    bool quiet = false;
    int checks = 3; // tries of the whole file and of the result
};

// Returns the exit code: 0 reduced, 1 the outcome is not reproducible (a
// flaky library), 2 usage error or bad input, 130 stopped (OUT.pdf holds
// the smallest file found so far).
int reducePdf(const ReduceOptions& options);
// Likewise, with what kept it from a reduced file in `why` when it returns
// other than 0.
int reducePdf(const ReduceOptions& options, std::string& why);
// --run: every failed document of a run, each into the output folder.
int reduceRunFolder(const ReduceOptions& options);

} // namespace corpus
