/*
 * Filters LD_PRELOAD and, if an entry was dropped, executes the same program again with the same
 * arguments, because the loader reads the variable only at program start and changing it here
 * unloads nothing.
 */
#include "corpus/run/ForeignRuntimes.h"

#include "corpus/worker/SanitizerReport.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include <unistd.h>

namespace corpus::run {

void startWithoutForeignRuntimes(char** argv) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Built with a sanitizer: its runtime is this program's own.
    (void)argv;
#else
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload == nullptr) {
        return;
    }
    // The loader splits the list at colons and blanks.
    std::string kept;
    bool dropped = false;
    const std::string_view list(preload);
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find_first_of(": \t", start);
        if (end == std::string_view::npos) {
            end = list.size();
        }
        const std::string_view entry = list.substr(start, end - start);
        if (!entry.empty()) {
            if (sanitizer::runtimeNamed(sanitizer::fileName(entry)) != nullptr) {
                dropped = true;
            } else {
                if (!kept.empty()) {
                    kept += ':';
                }
                kept.append(entry);
            }
        }
        // Steps past the separator; for the last entry end is list.size(), so start becomes size +
        // 1 and the loop ends.
        start = end + 1;
    }
    // This also ends the restarting: the new process has no such entry left to drop.
    if (!dropped) {
        return;
    }
    if (kept.empty()) {
        unsetenv("LD_PRELOAD");
    } else {
        setenv("LD_PRELOAD", kept.c_str(), 1);
    }
    ::execv("/proc/self/exe", argv);
    // Reached only when execv failed, since it does not return on success.
    setenv("LD_PRELOAD", preload, 1);
#endif
}

} // namespace corpus::run
