#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corpus {

struct CompareOptions {
    std::string base;
    std::string fresh;
    double minAgreement = 0.99;
    std::optional<double> maxSlowdown;
    std::string junitFile;
    std::string jsonFile;
};

// The table on standard output, the files asked for; returns 0 with no
// regression, 1 with one, 2 when a run cannot be read.
int compareRuns(const CompareOptions& options);

// Counts, times, the slowest and largest documents and every failure.
// Returns 0, or 2 when a run cannot be read.
int summarizeRuns(const std::vector<std::string>& runs);

// Text fit for XML 1.0: valid UTF-8 with the five special characters
// escaped; bytes that are no UTF-8 and characters XML cannot hold become
// U+FFFD.
std::string xmlEscaped(const std::string& bytes);

} // namespace corpus
