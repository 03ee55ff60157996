#pragma once

// The HTML report: a folder that a browser opens from disk, holding the
// page's built assets and the runs' data as JavaScript files.

#include <string>

namespace corpus {

struct Comparison;
struct Run;

struct ReportOptions {
    std::string run;
    std::string base; // "" a report of one run
    std::string output;
    int renderPages = 3;
};

// folivox-probe report: 0 written, 2 a run cannot be read or the report
// cannot be written.
int reportRuns(const ReportOptions& options);

// The report of `comparison` (of base and fresh), or of `fresh` alone when
// it is null, written to a folder beside `dir` and then put in its place.
// False, after saying why on standard error, when it cannot be.
bool writeHtmlReport(const Comparison* comparison, const Run& fresh, const std::string& dir,
                     int renderPages);

} // namespace corpus
