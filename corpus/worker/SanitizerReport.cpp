/*
 * Matches shared library file names against a fixed table of sanitizer runtimes, and boils a
 * sanitizer's printed report down to a kind and a headline. The two halves share no state: a
 * lookup returns a pointer into the constant table, which callers never free, while report parsing
 * works on views of the caller's text and copies out only what it keeps.
 */
#include "corpus/worker/SanitizerReport.h"

#include <algorithm>
#include <cstring>

namespace corpus::sanitizer {

namespace {

constexpr const char* kAddressOptions =
    "abort_on_error=1:halt_on_error=1:symbolize=1:allow_user_segv_handler=1:"
    "allocator_may_return_null=1:"
    "use_sigaltstack=0:verify_asan_link_order=0";
constexpr const char* kOtherOptions =
    "abort_on_error=1:halt_on_error=1:print_stacktrace=1:symbolize=1:"
    "allow_user_segv_handler=1:use_sigaltstack=0";

// No prefix here begins another, so a name matches at most one entry and their sequence does not
// affect the lookup.
const Runtime kRuntimes[] = {
    {"libasan.so", "ASAN_OPTIONS", kAddressOptions, 0},
    {"libclang_rt.asan", "ASAN_OPTIONS", kAddressOptions, 0},
    {"libhwasan.so", "HWASAN_OPTIONS", kAddressOptions, 0},
    {"libclang_rt.hwasan", "HWASAN_OPTIONS", kAddressOptions, 0},
    {"libtsan.so", "TSAN_OPTIONS", kOtherOptions, 0},
    {"libclang_rt.tsan", "TSAN_OPTIONS", kOtherOptions, 0},
    {"liblsan.so", "LSAN_OPTIONS", kOtherOptions, 1},
    {"libubsan.so", "UBSAN_OPTIONS", kOtherOptions, 1},
    {"libclang_rt.ubsan", "UBSAN_OPTIONS", kOtherOptions, 1},
};

} // namespace

const Runtime* runtimeNamed(std::string_view file) {
    for (const Runtime& r : kRuntimes) {
        // Searching back from position 0 can match only at the start, so "libasan.so.8" matches
        // but a full path does not; strip directories with fileName() first.
        if (file.rfind(r.prefix, 0) == 0) {
            return &r;
        }
    }
    return nullptr;
}

std::string_view fileName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

Finding readReport(std::string_view report) {
    Finding finding;
    const auto lineAt = [&report](std::size_t at) {
        const std::size_t end = report.find('\n', at);
        return report.substr(at, end == std::string_view::npos ? report.size() - at : end - at);
    };
    // The first line that says what was found: "==12==ERROR: AddressSanitizer:
    // ..." or UBSan's "file.c:3:5: runtime error: ...".
    for (const char* marker : {"ERROR: ", "WARNING: ThreadSanitizer: ", "runtime error: "}) {
        // Markers are tried in turn, not by position: an "ERROR: " anywhere wins over an earlier
        // "runtime error: ".
        const std::size_t at = report.find(marker);
        if (at == std::string_view::npos) {
            continue;
        }
        const std::size_t start = report.rfind('\n', at);
        std::string_view line = lineAt(start == std::string_view::npos ? 0 : start + 1);
        // "==12==ERROR: AddressSanitizer: x" has its closing "==" at 4, so six characters go, and
        // the next step leaves "AddressSanitizer: x".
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
    // Leaks return early because their summary names no kind: "40 byte(s) leaked in 1
    // allocation(s)" would be cut below to "40 byte(s) leaked".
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
            // A missing separator gives npos, the largest value, so min ignores it. Cutting at a
            // bare space instead would shorten "data race" to "data".
            for (const char* place : {" /", " (", " in ", " ./"}) {
                end = std::min(end, line.find(place));
            }
            finding.kind = std::string(line.substr(0, end));
        }
    }
    // Covers a runtime error whose report yielded no kind from a summary line.
    if (finding.kind.empty() && report.find("runtime error: ") != std::string_view::npos) {
        finding.kind = "undefined-behavior";
    }
    return finding;
}

} // namespace corpus::sanitizer
