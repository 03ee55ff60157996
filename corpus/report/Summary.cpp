/*
 * Loads the given runs as one Run, prints a text report on it to stdout and, when a file name is
 * given, writes a JSON form too. summarizeRuns drives it all: it counts statuses and times, lists
 * the slowest, largest and most printing documents, then the failures, reductions and error texts.
 * The texts are measured once, and that one RunQuality feeds both the printed quality part and
 * summaryJson. It holds pointers to the run's records, so the Run must stay alive and its records
 * unmoved until the JSON is built.
 */
#include "corpus/reduce/ReduceReport.h"
#include "corpus/report/Quality.h"
#include "corpus/report/Reports.h"
#include "corpus/store/Files.h"
#include "corpus/store/Json.h"
#include "corpus/store/Numbers.h"
#include "corpus/store/Runs.h"
#include "corpus/store/Stored.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

namespace corpus {

namespace {

// The first line of a text, for error texts in the summary.
// Of an error text, its first line; or why it cannot be shown.
std::string firstLine(const Record& r) {
    std::string why;
    const auto text = readStoredText(r, why);
    if (!text) {
        return "(" + why + ")";
    }
    // Without a newline, find gives npos and min picks 200; substr then stops at the end of a
    // shorter text. A 30-byte text without a newline comes back whole, and a first line of 500
    // bytes is cut to 200.
    std::string line = text->substr(0, std::min<std::size_t>(text->find('\n'), 200));
    return line;
}

// Tests the largest unit first and divides by 1024, so 1023 gives "1023 B", 1536 gives "1.5 kB"
// and 1048576 gives "1.0 MB". A negative size has no meaning here and shows as "?".
std::string sizeText(double bytes) {
    if (bytes < 0) {
        return "?";
    }
    if (bytes >= 1024 * 1024) {
        return fixed(bytes / (1024.0 * 1024), 1) + " MB";
    }
    if (bytes >= 1024) {
        return fixed(bytes / 1024.0, 1) + " kB";
    }
    return fixed(bytes, 0) + " B";
}

// `text` right-aligned in `width` columns.
std::string right(const std::string& text, std::size_t width) {
    // The size test comes first because width - text.size() is unsigned and would wrap to a huge
    // count for a longer text. Such a text is returned uncut and pushes the rest of its line to
    // the right.
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string left(const std::string& text, std::size_t width) {
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

// Writes by length rather than as a C string, so a NUL byte inside the line does not end it early.
void print(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

// What summary says, as data: the run, the counts, and each document's
// verdict with its pages'.
std::string summaryJson(const Run& run, const RunQuality& measured) {
    std::string out;
    json::Writer w(out, true);
    w.beginObject();
    w.key("run").beginArray();
    for (const std::string& folder : run.folders) {
        w.value(folder);
    }
    w.endArray();
    w.member("state", stateName(run.state))
        .member("complete", run.complete())
        .member("documents", run.records.size());
    // Keyed by name, so the JSON lists statuses alphabetically and holds only those that occur,
    // while the printed report goes through kStatuses and shows zeros too.
    std::map<std::string, std::size_t> statuses;
    std::size_t errorTexts = 0;
    for (const Record& r : run.records) {
        ++statuses[std::string(statusName(r.status))];
        errorTexts += r.status == Status::Ok && r.errorText ? 1 : 0;
    }
    w.key("statuses").beginObject();
    for (const auto& [name, n] : statuses) {
        w.member(name, n);
    }
    w.endObject().member("error_texts", errorTexts);
    // Adds its members straight into the root object, so it has to be called while that object is
    // open and no key is waiting for its value.
    writeQualitySummary(w, measured);
    // Looks up a quality by the record's address. This works only if `measured` was made from this
    // same Run, not from a copy of it, since measureRun stores pointers to its records.
    std::map<const Record*, const TextQuality*> quality;
    for (std::size_t k = 0; k < measured.ok.size(); ++k) {
        quality[measured.ok[k]] = measured.measured[k].get();
    }
    w.key("texts").beginArray();
    for (const Record& r : run.records) {
        w.beginObject()
            .member("document", r.document)
            .member("status", statusName(r.status))
            .member("error_text", r.status == Status::Ok && r.errorText);
        w.key("quality");
        const auto q = quality.find(&r);
        // The key just written needs exactly one value. A record that is not Ok is missing from
        // the map, and one whose text could not be read has a null pointer there; both get null.
        // The cast makes both branches void, as the conditional needs.
        q != quality.end() && q->second ? writeQuality(w, *q->second) : (void)w.null();
        w.endObject();
    }
    w.endArray().endObject();
    out += '\n';
    return out;
}

} // namespace

// Returns 0 on success and 2 when the run cannot be loaded or the JSON file cannot be written. In
// the second case the text report has already been printed.
int summarizeRuns(const std::vector<std::string>& runs, const std::string& jsonFile) {
    std::string error;
    const auto run = loadRun(runs, error);
    if (!run) {
        std::fprintf(stderr, "folivox-probe summary: %s\n", visible(error).c_str());
        return 2;
    }
    const json::Value* library = run->info.find("library");
    std::string folders;
    for (std::size_t i = 0; i < run->folders.size(); ++i) {
        folders += (i ? ", " : "") + visible(run->folders[i]);
    }
    print("run:       " + folders);
    print("state:     " + run->stateText() +
          (run->state == RunState::Interrupted ? " (run it again to continue)" : ""));
    print("library:   " + (library ? visible(library->stringOr("path")) : "?") + " (sha256 " +
          (library ? library->stringOr("sha256") : "?") + ")");
    print("documents: " + std::to_string(run->records.size()));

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
        // counts[s] inserts a 0 for a status no record has, so each entry of kStatuses gets its
        // line.
        print("  " + left(std::string(statusName(s)), 14) + " " + std::to_string(counts[s]) +
              (s == Status::Ok && errorTexts > 0
                   ? " (" + std::to_string(errorTexts) + " with an error text)"
                   : ""));
    }
    std::sort(times.begin(), times.end());
    double median = 0;
    if (!times.empty()) {
        const std::size_t n = times.size();
        // Needs the sorted times. An odd count takes the middle one; an even count takes the mean
        // of the middle two: 1, 2, 3, 10 gives (2 + 3) / 2 = 2.5. An empty run skips this and
        // keeps 0.
        median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    }
    print("time:      " + fixed(total, 3) + " s in all, median " + fixed(median, 4) +
          " s per document");

    // Pointers are sorted instead of records, so run->records keeps its order for the lists
    // further down and for the JSON.
    std::vector<const Record*> sorted;
    for (const Record& r : run->records) {
        sorted.push_back(&r);
    }
    constexpr std::size_t kTop = 10;
    const std::size_t top = std::min(kTop, sorted.size());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Record* a, const Record* b) { return a->seconds > b->seconds; });
    print("\nslowest:");
    for (std::size_t i = 0; i < top; ++i) {
        print("  " + right(fixed(sorted[i]->seconds, 3), 9) + " s  " +
              left(std::string(statusName(sorted[i]->status)), 13) + " " +
              visible(sorted[i]->document));
    }
    // Sorts the same vector again. Being stable, it leaves documents of equal size in the order of
    // the sort before, slowest first.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Record* a, const Record* b) { return a->size > b->size; });
    print("\nlargest:");
    for (std::size_t i = 0; i < top; ++i) {
        // A negative count is the library's refusal (a file that is no PDF).
        const std::string pages =
            !sorted[i]->pages || *sorted[i]->pages < 0 ? std::string("pages unknown")
            : *sorted[i]->pages == 1                   ? std::string("1 page")
                                     : std::to_string(*sorted[i]->pages) + " pages";
        print("  " + right(sizeText(static_cast<double>(sorted[i]->size)), 10) + "  " +
              left(pages, 14) + " " + visible(sorted[i]->document));
    }

    // What the library printed: a debug line left in, or a flood.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Record* a, const Record* b) {
        // Documents with equal output stay largest first, from the previous sort.
        return a->outputBytes > b->outputBytes;
    });
    std::size_t printing = 0;
    std::size_t cut = 0;
    double printed = 0;
    for (const Record* r : sorted) {
        printing += r->outputBytes > 0 ? 1 : 0;
        cut += r->outputCut ? 1 : 0;
        printed += static_cast<double>(r->outputBytes);
    }
    print("\nprinted most:");
    if (printing == 0) {
        print("  none (the library printed nothing)");
    } else {
        print("  " + std::to_string(printing) + (printing == 1 ? " document" : " documents") +
              " printed " + sizeText(printed) + " in all; " + std::to_string(cut) +
              " cut at the cap");
        // The order is descending, so the first `printing` entries are exactly the documents with
        // output; the bound keeps silent ones out of the list.
        for (std::size_t i = 0; i < std::min(kTop, printing); ++i) {
            const Record& r = *sorted[i];
            print("  " + right(sizeText(static_cast<double>(r.outputBytes)), 10) + "  " +
                  left(r.outputCut ? "cut" : "", 4) + visible(r.document) +
                  (r.output.empty() ? "" : "  (" + visible(r.output) + ")"));
        }
    }

    print("\nfailures:");
    std::size_t failures = 0;
    for (const Record& r : run->records) {
        if (r.status != Status::Ok) {
            ++failures;
            print("  " + left(std::string(statusName(r.status)), 13) + " " + visible(r.document) +
                  ": " + visible(detailOf(r)));
        }
    }
    if (failures == 0) {
        print("  none");
    }
    if (!run->reduced.empty()) {
        print("\nreduced (by reduce --run):");
        for (const auto& [document, r] : run->reduced) {
            const std::string pages = r.pagesKept.size() == 1 ? "page " : "pages ";
            print("  " + visible(document) + ": " + visible(r.file) + " (" + r.state + "; " +
                  pages + reduce::pageList(r.pagesKept) + " of " + std::to_string(r.pagesBefore) +
                  ", " + sizeText(static_cast<double>(r.sizeAfter)) + " of " +
                  sizeText(static_cast<double>(r.sizeBefore)) + ")");
        }
    }
    if (errorTexts > 0) {
        print("\nerror texts:");
        for (const Record& r : run->records) {
            if (r.status == Status::Ok && r.errorText) {
                print("  " + visible(r.document) + ": " + visible(firstLine(r)));
            }
        }
    }
    // Reuses nothing from the loops above: it picks the Ok records itself and points into *run.
    const RunQuality measured = measureRun(*run);
    const std::string quality = qualitySummary(measured);
    std::fwrite(quality.data(), 1, quality.size(), stdout);
    // Pushes the report out before the JSON is tried, so that an error on stderr comes after it.
    std::fflush(stdout);
    if (!jsonFile.empty()) {
        std::string error;
        if (!replaceFile(jsonFile, summaryJson(*run, measured), error)) {
            std::fprintf(stderr, "folivox-probe summary: cannot write '%s': %s\n",
                         visible(jsonFile).c_str(), error.c_str());
            return 2;
        }
    }
    return 0;
}

} // namespace corpus
