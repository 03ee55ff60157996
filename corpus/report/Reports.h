#pragma once

#include "corpus/store/Visible.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corpus {

struct CompareOptions {
    std::string base;
    std::string fresh;
    double minAgreement = 0.99;
    std::optional<double> maxSlowdown;
    // Below this many seconds in both runs a document is never a slowdown:
    // on a few milliseconds, the ratio is noise.
    double minSeconds = 0.1;
    std::optional<double> maxMemoryGrowth;
    bool allowIncomplete = false;
    // A text below minAgreement judged better is an improvement.
    bool acceptBetter = false;
    std::string junitFile;
    std::string jsonFile;
    std::string htmlDir;
    int renderPages = 3; // of each differing document, its first pages that differ as pictures
};

// A peak of memory that grew by less than this is never a regression,
// whatever the ratio.
inline constexpr long long kMemoryGrowthFloorKb = 16 * 1024;

// The table on standard output, the files asked for; returns 0 with no
// regression, 1 with one, 2 when a run cannot be read.
int compareRuns(const CompareOptions& options);

// Whether the run finished, counts per status, the total and median time,
// the slowest, largest and loudest documents and every failure, the texts'
// verdicts; with `jsonFile`, the counts and every verdict, each page's too,
// as JSON. Returns 0, or 2 when a run cannot be read or the file written.
int summarizeRuns(const std::vector<std::string>& runs, const std::string& jsonFile = {});

struct ScoreOptions {
    std::vector<std::string> runs;  // read as one run; none when only texts are scored
    std::vector<std::string> texts; // folders of any extractor's texts, named as references
    std::string truth;              // DIR: DIR/NAME.pdf.txt or DIR/NAME.txt is NAME.pdf's reference
    bool raw = false;               // the texts as they are, not normalised
    std::optional<double> minScore;
    std::string junitFile;
    std::string jsonFile;
};

// Each document with a reference text scored against it (see Similarity.h);
// returns 0, 1 when a document is below --min-score, 2 when the run or the
// reference folder cannot be read.
int scoreRuns(const ScoreOptions& options);

// Text fit for XML 1.0: valid UTF-8 with the five special characters
// escaped; bytes that are no UTF-8 and characters XML cannot hold become
// U+FFFD.
std::string xmlEscaped(const std::string& bytes);

} // namespace corpus
