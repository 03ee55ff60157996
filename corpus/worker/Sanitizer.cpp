#include "corpus/worker/Sanitizer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

namespace corpus::sanitizer {

namespace {

// Set in the restarted worker, so that a runtime the loader still does not
// put first cannot make it start itself again and again.
constexpr const char* kRestarted = "FOLIVOX_PROBE_WORKER_PRELOADED";

struct Bound {
    std::string path;
    const Runtime* runtime;
};

// The runtimes among the objects the loader bound, as it found them.
std::vector<Bound> boundRuntimes() {
    std::vector<Bound> found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            if (info->dlpi_name != nullptr && *info->dlpi_name != '\0') {
                if (const Runtime* r = runtimeNamed(fileName(info->dlpi_name))) {
                    static_cast<std::vector<Bound>*>(data)->push_back({info->dlpi_name, r});
                }
            }
            return 0;
        },
        &found);
    std::stable_sort(found.begin(), found.end(), [](const Bound& a, const Bound& b) {
        return a.runtime->order < b.runtime->order;
    });
    return found;
}

// An environment as execve takes it, edited by name. The worker's own
// `environ` is not yet set up this early, so it starts from the one the
// process was given.
class Environment {
public:
    explicit Environment(char** envp) {
        for (char** e = envp; e != nullptr && *e != nullptr; ++e) {
            entries_.emplace_back(*e);
        }
    }
    const std::string* find(std::string_view name) const {
        for (const std::string& entry : entries_) {
            if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
                entry[name.size()] == '=') {
                return &entry;
            }
        }
        return nullptr;
    }
    // `value` after what the variable holds, or before it.
    void add(std::string_view name, const std::string& value, char separator, bool after) {
        std::string* entry = const_cast<std::string*>(find(name));
        if (entry == nullptr || entry->size() == name.size() + 1) {
            set(name, value);
            return;
        }
        const std::string before = entry->substr(name.size() + 1);
        set(name, after ? before + separator + value : value + separator + before);
    }
    void set(std::string_view name, const std::string& value) {
        std::string entry = std::string(name) + "=" + value;
        if (std::string* existing = const_cast<std::string*>(find(name))) {
            *existing = std::move(entry);
        } else {
            entries_.push_back(std::move(entry));
        }
    }
    std::vector<char*> pointers() {
        std::vector<char*> out;
        for (std::string& entry : entries_) {
            out.push_back(entry.data());
        }
        out.push_back(nullptr);
        return out;
    }

private:
    std::vector<std::string> entries_;
};

// The report descriptor, out of the way of a library closing low ones.
int reportFd = -1;
std::vector<void*> handles; // each runtime's own, for its own settings

} // namespace

void preloadIfNeeded(char** argv, char** envp, bool leaks) {
    Environment environment(envp);
    if (environment.find(kRestarted) != nullptr) {
        return;
    }
    const std::vector<Bound> bound = boundRuntimes();
    if (bound.empty()) {
        return;
    }
    std::string preload;
    for (const Bound& b : bound) {
        preload += (preload.empty() ? "" : ":") + b.path;
    }
    environment.add("LD_PRELOAD", preload, ':', false);
    const std::string leakOption = std::string(":detect_leaks=") + (leaks ? "1" : "0");
    for (const Bound& b : bound) {
        environment.add(b.runtime->optionsVariable, b.runtime->options + leakOption, ':', true);
    }
    // Before the user's options, which may say otherwise: a worker serving
    // document after document under AddressSanitizer's default quarantine of
    // 256 MB touches fresh memory for nearly every allocation (a sweep of
    // small PDFs took twice as long); 64 MB still holds far more than a
    // document frees between a block's release and a late use of it.
    if (environment.find("ASAN_OPTIONS") != nullptr) {
        environment.add("ASAN_OPTIONS", "quarantine_size_mb=64", ':', false);
    }
    // A standalone LeakSanitizer, or AddressSanitizer's, reads these too:
    // without --leaks a worker serving many documents checks none at exit,
    // where no document would own what it found.
    environment.add("LSAN_OPTIONS", leakOption.substr(1), ':', true);
    environment.set(kRestarted, "1");
    ::execve("/proc/self/exe", argv, environment.pointers().data());
    // Not restarted: the worker goes on unchecked, and says so in its Hello.
}

namespace {

// Each runtime its own descriptor of the one file: a runtime that starts
// late (UBSan's, at its first report) closes the one it holds as it takes
// its options, and must not take another's with it. A runtime also closes
// a descriptor it was given in another process, so a forked child gives
// them again.
void giveReportFd(void* handle) {
    using SetFd = void (*)(void*);
    const int own = reportFd >= 0 ? ::fcntl(reportFd, F_DUPFD_CLOEXEC, 900) : -1;
    if (own < 0) {
        return;
    }
    if (auto set = reinterpret_cast<SetFd>(::dlsym(handle, "__sanitizer_set_report_fd"))) {
        set(reinterpret_cast<void*>(static_cast<std::uintptr_t>(own)));
    } else {
        ::close(own);
    }
}

} // namespace

void afterFork() {
    for (void* handle : handles) {
        giveReportFd(handle);
    }
}

void takeReports(void (*onDeath)()) {
    if (std::getenv(kRestarted) == nullptr) {
        return;
    }
    const int memory = ::memfd_create("sanitizer-report", MFD_CLOEXEC);
    if (memory >= 0) {
        reportFd = ::fcntl(memory, F_DUPFD_CLOEXEC, 900);
        if (reportFd < 0) {
            reportFd = memory;
        } else {
            ::close(memory);
        }
    }
    for (const Bound& b : boundRuntimes()) {
        void* handle = ::dlopen(b.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr) {
            continue;
        }
        handles.push_back(handle);
        using SetDeath = int (*)(void (*)());
        giveReportFd(handle);
        if (auto set =
                reinterpret_cast<SetDeath>(::dlsym(handle, "__sanitizer_set_death_callback"))) {
            set(onDeath);
        }
    }
}

std::string runtimes() {
    if (std::getenv(kRestarted) == nullptr) {
        return {};
    }
    std::string names;
    for (const Bound& b : boundRuntimes()) {
        names += (names.empty() ? "" : ", ") + std::string(fileName(b.path));
    }
    return names;
}

namespace {

using LeakCheck = int (*)();

LeakCheck leakCheck() {
    for (void* handle : handles) {
        if (auto check =
                reinterpret_cast<LeakCheck>(::dlsym(handle, "__lsan_do_recoverable_leak_check"))) {
            return check;
        }
    }
    return nullptr;
}

} // namespace

bool canCheckLeaks() {
    return leakCheck() != nullptr;
}

bool leaked() {
    const LeakCheck check = leakCheck();
    return check != nullptr && check() != 0;
}

std::string takeReport() {
    if (reportFd < 0) {
        return {};
    }
    std::string report;
    char chunk[16 * 1024];
    ssize_t n = 0;
    while ((n = ::pread(reportFd, chunk, sizeof chunk, static_cast<off_t>(report.size()))) > 0 ||
           (n < 0 && errno == EINTR)) {
        if (n > 0) {
            report.append(chunk, static_cast<std::size_t>(n));
        }
    }
    if (!report.empty()) {
        if (::ftruncate(reportFd, 0) == 0) {
            ::lseek(reportFd, 0, SEEK_SET);
        }
    }
    return report;
}

} // namespace corpus::sanitizer
