/*
 * Turns the result of a reduction into text for people and for programs. The caller fills one
 * ReduceReport and passes it with the exit code to printReport or writeReportJson, which choose
 * what to say from that code and from the flaky flag. The strings that go into the report are
 * built here too: outcomeText joins a status and its detail, and reproduceCommand writes shell
 * commands from the options. Nothing is kept between calls, so the functions need no order among
 * themselves.
 */
#include "corpus/reduce/ReduceReport.h"

#include "corpus/store/Json.h"
#include "corpus/store/Visible.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace corpus::reduce {

namespace {

// As a POSIX shell reads it back: bare when it is safe, else in single quotes.
std::string shellWord(const std::string& word) {
    // An empty word counts as unsafe, since written bare it would vanish from the command line and
    // shift the arguments after it; it comes out as ''.
    const bool safe = !word.empty() &&
                      word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                             "0123456789_-./=:,+@%") == std::string::npos;
    if (safe) {
        return word;
    }
    std::string quoted = "'";
    for (const char c : word) {
        // Nothing can be escaped inside single quotes, so a quote in the word closes the quoted
        // part, adds an escaped quote and opens a new part: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Builds one run over the reduced file, o.output. Options left empty are omitted, so that run
// falls back on its own defaults. The library is a parameter because a regression needs two runs
// that differ in nothing but library and folder. runDir goes in unquoted, so callers must pass a
// plain word.
std::string runCommand(const ReduceOptions& o, const std::string& library,
                       const std::string& runDir) {
    std::string command = "folivox-probe run";
    if (!library.empty()) {
        command.append(" --library ").append(shellWord(library));
    }
    // Each element is quoted as one word, so an option and its value must be separate elements or
    // be joined by "=".
    for (const std::string& option : o.requestOptions) {
        command.append(" ").append(shellWord(option));
    }
    if (!o.timeout.empty()) {
        command.append(" --timeout ").append(shellWord(o.timeout));
    }
    if (!o.memoryLimit.empty()) {
        command.append(" --memory-limit ").append(shellWord(o.memoryLimit));
    }
    return command + " -o " + runDir + " " + shellWord(o.output);
}

} // namespace

std::string outcomeText(const Record& record) {
    std::string text(statusName(record.status));
    if (const std::string detail = detailOf(record); !detail.empty()) {
        text += " (" + detail + ")";
    }
    return text;
}

// A regression shows only between two libraries, so it takes a run with each and then a comparison
// under the same agreement threshold. For the other kinds, one run and its summary are enough.
std::string reproduceCommand(const ReduceOptions& o) {
    if (o.keep == KeepKind::Regression) {
        return runCommand(o, o.baseLibrary, "base-run") + " && " +
               runCommand(o, o.library, "new-run") + " && folivox-probe compare --min-agreement " +
               json::number(o.minAgreement) + " base-run new-run";
    }
    return runCommand(o, o.library, "reduced-run") + " && folivox-probe summary reduced-run";
}

// Expects pages in ascending order: i marks the start of a run of consecutive numbers and j its
// end. With 1, 2, 4 the first pass stops at j = 1 and writes "1-2", then i = 2 gives ", 4". A
// repeated number starts a new run, and an empty list gives an empty string.
std::string pageList(const std::vector<std::size_t>& pages) {
    std::string list;
    for (std::size_t i = 0; i < pages.size();) {
        std::size_t j = i;
        while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1) {
            ++j;
        }
        if (!list.empty()) {
            list += ", ";
        }
        list += std::to_string(pages[i]);
        if (j > i) {
            list.append("-").append(std::to_string(pages[j]));
        }
        i = j + 1;
    }
    return list;
}

// Codes 2 and 1 each print their message and return early, as there is no reduced result to
// describe. Codes 130 and 0 share the full set of figures.
void printReport(const ReduceReport& r, int code, const ReduceOptions& o) {
    (void)o;
    if (code == 2) {
        std::fprintf(stderr, "folivox-probe reduce: %s: %s\n", visible(r.input).c_str(),
                     visible(r.message).c_str());
        return;
    }
    // The separate tries are listed to let the reader see how the outcomes differed.
    if (code == 1 && r.flaky) {
        std::printf("flaky: %s\n", visible(r.message).c_str());
        for (std::size_t i = 0; i < r.triesOfWhole.size(); ++i) {
            std::printf("  try %zu of the whole file: %s\n", i + 1,
                        visible(r.triesOfWhole[i]).c_str());
        }
        if (!r.outcomeAfter.empty()) {
            std::printf("  on the reduced file %s: %s\n", visible(r.output).c_str(),
                        visible(r.outcomeAfter).c_str());
        }
        return;
    }
    if (code == 1) {
        std::printf("not reduced: %s\n", visible(r.message).c_str());
        return;
    }
    // No return here: a stopped reduction still has a smaller file, so its figures follow.
    if (code == 130) {
        std::printf("stopped: %s holds the smallest file found so far\n",
                    visible(r.output).c_str());
    }
    std::printf("reduced:   %s -> %s\n", visible(r.input).c_str(), visible(r.output).c_str());
    std::printf("pages:     %s (%zu of %zu)\n", pageList(r.pagesKept).c_str(), r.pagesKept.size(),
                r.pagesBefore);
    std::printf("size:      %llu -> %llu bytes\n", static_cast<unsigned long long>(r.sizeBefore),
                static_cast<unsigned long long>(r.sizeAfter));
    std::printf("trials:    %d in %.1f s\n", r.trials, r.seconds);
    if (r.candidateTimeout > 0) {
        std::printf("timeout:   %.1f s a candidate (the whole file was killed after %.1f s; the "
                    "result was checked with the whole timeout)\n",
                    r.candidateTimeout, r.wholeTimeout);
    }
    // One column for every stage's figures, however long the longest name.
    int width = 0;
    // The extra 1 is for the colon added to the name when it is printed.
    for (const StageFigures& stage : r.stages) {
        width = std::max(width, static_cast<int>(stage.name.size()) + 1);
    }
    for (const StageFigures& stage : r.stages) {
        std::printf("  %-*s %4d trials, %6.1f s\n", width, (stage.name + ":").c_str(), stage.trials,
                    stage.seconds);
    }
    if (r.contentBefore > 0) {
        std::printf("content:   %llu -> %llu bytes on the pages kept\n",
                    static_cast<unsigned long long>(r.contentBefore),
                    static_cast<unsigned long long>(r.contentAfter));
    }
    std::printf("kept:      %s\n", visible(r.outcome).c_str());
    // Left out after a stop, where only the outcome found on the whole file is printed.
    if (code == 0) {
        std::printf("outcome:   %s\n", visible(r.outcomeAfter).c_str());
    }
    std::printf("reproduce: %s\n", visible(r.command).c_str());
}

// Returns false with `error` set when the file can't be written or put in place. The JSON is built
// whole in memory before any file is opened.
bool writeReportJson(const ReduceReport& r, int code, const std::string& file, std::string& error) {
    std::string out;
    json::Writer w(out, true);
    w.beginObject();
    w.member("input", r.input).member("output", r.output);
    // Codes 1 and 2 share the last two states, so a usage error without the flaky flag reads "not
    // reduced"; the message member tells them apart.
    const char* state = code == 0     ? "reduced"
                        : code == 130 ? "stopped"
                        : r.flaky     ? "flaky"
                                      : "not reduced";
    w.member("state", state);
    w.member("pages_before", static_cast<unsigned long long>(r.pagesBefore));
    w.key("pages_kept").beginArray();
    for (const std::size_t p : r.pagesKept) {
        w.value(static_cast<unsigned long long>(p));
    }
    w.endArray();
    w.member("size_before", static_cast<unsigned long long>(r.sizeBefore));
    w.member("size_after", static_cast<unsigned long long>(r.sizeAfter));
    w.member("trials", r.trials).member("seconds", r.seconds);
    w.member("kept", r.outcome).member("outcome", r.outcomeAfter);
    w.member("flaky", r.flaky).member("message", r.message);
    w.member("command", r.command);
    w.member("content_before", static_cast<unsigned long long>(r.contentBefore));
    w.member("content_after", static_cast<unsigned long long>(r.contentAfter));
    // The member is absent, rather than 0, when candidates ran with the run's own timeout.
    if (r.candidateTimeout > 0) {
        w.member("candidate_timeout", r.candidateTimeout);
    }
    w.key("stages").beginArray();
    for (const StageFigures& stage : r.stages) {
        w.beginObject().member("name", stage.name).member("trials", stage.trials);
        w.member("seconds", stage.seconds).endObject();
    }
    w.endArray();
    w.endObject();
    out += '\n';
    // Writing beside the target and renaming at the end keeps a half-written report from appearing
    // under the final name. The suffix leaves both in one folder, so the rename stays within one
    // file system.
    const std::string temporary = file + ".partial";
    {
        std::ofstream f(temporary, std::ios::binary | std::ios::trunc);
        f << out;
        // Flushing brings out errors still hidden in the buffer, such as a full disk, and also
        // catches a failed open. The enclosing block closes the stream before the rename.
        if (!f.flush()) {
            error = file + ": cannot be written";
            return false;
        }
    }
    if (std::rename(temporary.c_str(), file.c_str()) != 0) {
        error = file + ": cannot be written";
        return false;
    }
    return true;
}

} // namespace corpus::reduce
