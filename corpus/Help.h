#pragma once

// What folivox-probe --help and each command's --help say, kept apart from
// the parsing of the command line that prints them.

namespace corpus::help {

extern const char* const kMainHelp;
extern const char* const kRunHelp;
extern const char* const kCompareHelp;
extern const char* const kScoreHelp;
extern const char* const kSummaryHelp;
extern const char* const kReportHelp;
extern const char* const kReduceHelp;

} // namespace corpus::help
