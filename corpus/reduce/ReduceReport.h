#pragma once

// What a reduction tells its user: the report on standard output, the same
// as JSON, and the command that shows the outcome on the reduced file.

#include "corpus/reduce/Reduce.h"
#include "corpus/store/Records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace corpus::reduce {

struct StageFigures {
    std::string name;
    int trials = 0;
    double seconds = 0;
};

struct ReduceReport {
    std::string input;
    std::string output;
    std::size_t pagesBefore = 0;
    std::vector<std::size_t> pagesKept; // 1-based, of the original
    std::uint64_t sizeBefore = 0;
    std::uint64_t sizeAfter = 0;
    int trials = 0;
    double seconds = 0;
    std::string outcome;      // kept, as found on the whole file
    std::string outcomeAfter; // on the reduced file
    std::vector<std::string> triesOfWhole;
    bool flaky = false;
    std::string message; // why it stopped short, or failed
    std::string command;
    std::vector<StageFigures> stages;
    // The kept pages' content streams, decoded, on the whole file and reduced.
    std::uint64_t contentBefore = 0;
    std::uint64_t contentAfter = 0;
    // A hang's candidates: the timeout each had, and the whole file's.
    double candidateTimeout = 0; // 0: the run's own
    double wholeTimeout = 0;
};

// A status with its detail, in one line: "fault (GetFolivox: SIGSEGV at ...)".
std::string outcomeText(const Record& record);
std::string reproduceCommand(const ReduceOptions& options);
void printReport(const ReduceReport& report, int code, const ReduceOptions& options);
bool writeReportJson(const ReduceReport& report, int code, const std::string& file,
                     std::string& error);
// Pages as ranges: "3, 7-9, 700".
std::string pageList(const std::vector<std::size_t>& pages);

} // namespace corpus::reduce
