#pragma once

// Sanitizer runtimes by their file names, and what a sanitizer's report
// says, read alike by the worker (from the report it took) and the runner
// (from a document's captured output, where a runtime that started late, as
// UndefinedBehaviorSanitizer does at its first report, writes instead).

#include <string>
#include <string_view>

namespace corpus::sanitizer {

struct Runtime {
    const char* prefix; // of the file name
    const char* optionsVariable;
    // After the user's own options, so that they win: a report ends the
    // document and reaches the worker whole; the fault guard keeps its
    // signals, as the library's faults are the guard's to report.
    const char* options;
    int order; // those that must come first in the load order, first
};

// The runtime a file of this name is (libasan.so.8, libclang_rt.tsan.so),
// or null.
const Runtime* runtimeNamed(std::string_view fileName);
std::string_view fileName(std::string_view path);

struct Finding {
    std::string kind; // heap-buffer-overflow, heap-use-after-free, leak, undefined-behavior, ...
    std::string headline; // the report's first line, without the process id
};

// Empty kind: no report in `report`.
Finding readReport(std::string_view report);

} // namespace corpus::sanitizer
