#include "corpus/worker/SanitizerReport.h"

#include <algorithm>
#include <cstring>

namespace corpus::sanitizer {

Finding readReport(std::string_view report) {
    Finding finding;
    const auto lineAt = [&report](std::size_t at) {
        const std::size_t end = report.find('\n', at);
        return report.substr(at, end == std::string_view::npos ? report.size() - at : end - at);
    };
    // The first line that says what was found: "==12==ERROR: AddressSanitizer:
    // ..." or UBSan's "file.c:3:5: runtime error: ...".
    for (const char* marker : {"ERROR: ", "WARNING: ThreadSanitizer: ", "runtime error: "}) {
        const std::size_t at = report.find(marker);
        if (at == std::string_view::npos) {
            continue;
        }
        const std::size_t start = report.rfind('\n', at);
        std::string_view line = lineAt(start == std::string_view::npos ? 0 : start + 1);
        if (line.rfind("==", 0) == 0) {
            const std::size_t close = line.find("==", 2);
            line.remove_prefix(close == std::string_view::npos ? 0 : close + 2);
        }
        if (line.rfind("ERROR: ", 0) == 0) {
            line.remove_prefix(std::strlen("ERROR: "));
        }
        finding.headline = std::string(line);
        break;
    }
    if (report.find("LeakSanitizer: detected memory leaks") != std::string_view::npos) {
        finding.kind = "leak";
        const std::size_t summary = report.find("SUMMARY: ");
        if (summary != std::string_view::npos) {
            std::string_view line = lineAt(summary + 9);
            const std::size_t colon = line.find(": ");
            line.remove_prefix(colon == std::string_view::npos ? 0 : colon + 2);
            finding.headline += std::string(": ") + std::string(line);
        }
        return finding;
    }
    // "SUMMARY: AddressSanitizer: heap-buffer-overflow /src/a.c:3 in f": the
    // kind is what comes before the place.
    const std::size_t summary = report.rfind("SUMMARY: ");
    if (summary != std::string_view::npos) {
        std::string_view line = lineAt(summary + 9);
        const std::size_t colon = line.find(": ");
        if (colon != std::string_view::npos) {
            line.remove_prefix(colon + 2);
            std::size_t end = line.size();
            for (const char* place : {" /", " (", " in ", " ./"}) {
                end = std::min(end, line.find(place));
            }
            finding.kind = std::string(line.substr(0, end));
        }
    }
    if (finding.kind.empty() && report.find("runtime error: ") != std::string_view::npos) {
        finding.kind = "undefined-behavior";
    }
    return finding;
}

} // namespace corpus::sanitizer
