#include "corpus/report/Reports.h"
#include "corpus/store/Runs.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

namespace corpus {

namespace {

// The first line of a text, for error texts in the summary.
std::string firstLine(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::getline(in, line);
    if (line.size() > 200) {
        line.resize(200);
    }
    return line;
}

std::string sizeText(std::int64_t bytes) {
    char buffer[32];
    if (bytes < 0) {
        return "?";
    }
    if (bytes >= 1024 * 1024) {
        std::snprintf(buffer, sizeof buffer, "%.1f MB",
                      static_cast<double>(bytes) / (1024.0 * 1024));
    } else if (bytes >= 1024) {
        std::snprintf(buffer, sizeof buffer, "%.1f kB", static_cast<double>(bytes) / 1024.0);
    } else {
        std::snprintf(buffer, sizeof buffer, "%lld B", static_cast<long long>(bytes));
    }
    return buffer;
}

} // namespace

int summarizeRuns(const std::vector<std::string>& runs) {
    std::string error;
    const auto run = loadRun(runs, error);
    if (!run) {
        std::fprintf(stderr, "folivox-probe summary: %s\n", error.c_str());
        return 2;
    }
    const json::Value* library = run->info.find("library");
    std::printf("run:       ");
    for (std::size_t i = 0; i < run->folders.size(); ++i) {
        std::printf("%s%s", i ? ", " : "", run->folders[i].c_str());
    }
    std::printf("\nlibrary:   %s (sha256 %s)\n", library ? library->stringOr("path").c_str() : "?",
                library ? library->stringOr("sha256").c_str() : "?");
    std::printf("documents: %zu\n", run->records.size());

    std::map<Status, std::size_t> counts;
    std::size_t errorTexts = 0;
    std::vector<double> times;
    double total = 0;
    for (const Record& r : run->records) {
        ++counts[r.status];
        errorTexts += r.status == Status::Ok && r.errorText ? 1 : 0;
        times.push_back(r.seconds);
        total += r.seconds;
    }
    for (Status s : kStatuses) {
        std::printf("  %-14s %zu", std::string(statusName(s)).c_str(), counts[s]);
        if (s == Status::Ok && errorTexts > 0) {
            std::printf(" (%zu with an error text)", errorTexts);
        }
        std::printf("\n");
    }
    std::sort(times.begin(), times.end());
    double median = 0;
    if (!times.empty()) {
        const std::size_t n = times.size();
        median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    }
    std::printf("time:      %.3f s in all, median %.4f s per document\n", total, median);

    std::vector<const Record*> sorted;
    for (const Record& r : run->records) {
        sorted.push_back(&r);
    }
    constexpr std::size_t kTop = 10;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Record* a, const Record* b) { return a->seconds > b->seconds; });
    std::printf("\nslowest:\n");
    for (std::size_t i = 0; i < std::min(kTop, sorted.size()); ++i) {
        std::printf("  %9.3f s  %-13s %s\n", sorted[i]->seconds,
                    std::string(statusName(sorted[i]->status)).c_str(),
                    sorted[i]->document.c_str());
    }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Record* a, const Record* b) { return a->size > b->size; });
    std::printf("\nlargest:\n");
    for (std::size_t i = 0; i < std::min(kTop, sorted.size()); ++i) {
        const std::string pages = !sorted[i]->pages ? std::string("pages unknown")
                                  : *sorted[i]->pages == 1
                                      ? std::string("1 page")
                                      : std::to_string(*sorted[i]->pages) + " pages";
        std::printf("  %10s  %-14s %s\n", sizeText(sorted[i]->size).c_str(), pages.c_str(),
                    sorted[i]->document.c_str());
    }

    std::printf("\nfailures:\n");
    std::size_t failures = 0;
    for (const Record& r : run->records) {
        if (r.status != Status::Ok) {
            ++failures;
            std::printf("  %-13s %s: %s\n", std::string(statusName(r.status)).c_str(),
                        r.document.c_str(), detailOf(r).c_str());
        }
    }
    if (failures == 0) {
        std::printf("  none\n");
    }
    if (errorTexts > 0) {
        std::printf("\nerror texts:\n");
        for (const Record& r : run->records) {
            if (r.status == Status::Ok && r.errorText) {
                std::printf("  %s: %s\n", r.document.c_str(), firstLine(run->textFile(r)).c_str());
            }
        }
    }
    std::fflush(stdout);
    return 0;
}

} // namespace corpus
