#pragma once

// What a sanitizer's report says, read alike by the worker (from the report
// it took) and the runner (from a document's captured output, where a
// runtime that started late, as UndefinedBehaviorSanitizer does at its
// first report, writes instead).

#include <string>
#include <string_view>

namespace corpus::sanitizer {

struct Finding {
    std::string kind; // heap-buffer-overflow, heap-use-after-free, leak, undefined-behavior, ...
    std::string headline; // the report's first line, without the process id
};

// Empty kind: no report in `report`.
Finding readReport(std::string_view report);

} // namespace corpus::sanitizer
