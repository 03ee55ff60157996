/*
 * Compares two runs document by document and says what became worse, better or different.
 * compareRuns loads both runs, has compare build the rows, then prints the table and writes the
 * reports asked for. compare gathers the names from both runs and lets several threads fill one
 * row each through compareOne, which passes documents that are ok in both runs on to compareOk.
 * Judging, sorting and counting follow once every thread has ended. The result points into the two
 * runs, so they have to outlive it.
 */
#include "corpus/quality/Agreement.h"
#include "corpus/quality/Words.h"
#include "corpus/report/CauseReports.h"
#include "corpus/report/Comparison.h"
#include "corpus/report/HtmlReport.h"
#include "corpus/store/Files.h"
#include "corpus/store/Json.h"
#include "corpus/store/Numbers.h"
#include "corpus/store/Outputs.h"
#include "corpus/store/Stored.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace corpus {

namespace fs = std::filesystem;

// These names are also the keys under which count() adds up regressions, so a changed name has to
// be changed there as well.
const char* nameOf(Regression r) {
    switch (r) {
    case Regression::Status:
        return "status";
    case Regression::Pages:
        return "pages";
    case Regression::Text:
        return "text";
    case Regression::Time:
        return "time";
    case Regression::Memory:
        return "memory";
    case Regression::Missing:
        return "missing";
    }
    return "?";
}

const char* nameOf(Kind kind) {
    switch (kind) {
    case Kind::Regression:
        return "REGRESSION";
    case Kind::Missing:
        return "missing";
    case Kind::Improvement:
        return "improvement";
    case Kind::ChangedInput:
        return "changed input";
    case Kind::Changed:
        return "changed";
    case Kind::OnlyNew:
        return "only in new";
    case Kind::Same:
        return "same";
    }
    return "?";
}

namespace {

constexpr const char* kPathPlaceholder = "<document-path>";

// A document's text with every spelling of its path, as its run named it,
// made one placeholder: a library that quotes the path it was given (in an
// error text, say) then reads the same wherever the corpus lies.
std::string withoutPath(std::string text, const Record& record) {
    // A path such as "/c/./a.pdf" may be quoted as it stands or as "/c/a.pdf", so both forms are
    // looked for.
    std::vector<std::string> spellings{record.path};
    const std::string normal = fs::path(record.path).lexically_normal().string();
    if (normal != record.path) {
        spellings.push_back(normal);
    }
    // Longest first, so that a spelling within another does not cut it.
    std::sort(spellings.begin(), spellings.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& spelling : spellings) {
        // An empty spelling would be found at every position without moving on, and the search
        // below would never end.
        if (spelling.empty()) {
            continue;
        }
        std::string out;
        std::size_t from = 0;
        for (std::size_t at; (at = text.find(spelling, from)) != std::string::npos;
             from = at + spelling.size()) {
            out.append(text, from, at - from);
            out += kPathPlaceholder;
        }
        if (from == 0) {
            continue;
        }
        out.append(text, from);
        text = std::move(out);
    }
    return text;
}

// What an ok document delivered (see readStoredText); nullopt, and `lost`
// says why, when the text is gone or damaged.
std::optional<std::string> textOf(const Record& r, std::string& lost) {
    std::string why;
    auto text = readStoredText(r, why);
    if (!text) {
        lost = visible(why);
    }
    return text;
}

std::string megabytes(long long kb) {
    // Counts 1024 kB to the megabyte: 1536 gives "1.5 MB".
    return fixed(static_cast<double>(kb) / 1024.0, 1) + " MB";
}

// The new text's dictionaries, for the causes to tell a garbled word from a
// changed one: of its language and of each of its pages' (a word some
// dictionary of the text knows is no damage); none when none has one.
Dictionary dictionaryOf(const Quality& quality, Lexicon& lexicon) {
    if (!quality) {
        return {};
    }
    std::vector<std::string> languages;
    const auto consider = [&](const std::string& language) {
        if (std::find(languages.begin(), languages.end(), language) == languages.end() &&
            lexicon.has(language)) {
            languages.push_back(language);
        }
    };
    // The document's language comes first, then those of its pages. Each is taken once, and only
    // if the lexicon has a dictionary for it.
    consider(quality->measures.document.language);
    for (const Measures& page : quality->measures.pages) {
        consider(page.language);
    }
    if (languages.empty()) {
        return {};
    }
    // The languages are copied into the returned function but the lexicon is held by reference, so
    // it must live as long as the function is used. One dictionary that knows the word is enough,
    // and a lookup without an answer counts as not knowing it.
    return [&lexicon, languages](std::string_view word) {
        return std::any_of(languages.begin(), languages.end(), [&](const std::string& language) {
            return lexicon.knows(language, word).value_or(false);
        });
    };
}

void compareOk(Row& row, const CompareOptions& options, Lexicon& lexicon) {
    const Record& a = *row.base;
    const Record& b = *row.fresh;
    // Equal lengths and hashes settle the matter without reading either text. Two empty hashes are
    // equal as well but prove nothing, hence the last condition.
    if (a.length == b.length && a.sha256 == b.sha256 && !a.sha256.empty()) {
        row.agreement = Agreement{1.0, false, 0, 0};
    } else {
        std::string lostA;
        std::string lostB;
        auto textA = textOf(a, lostA);
        auto textB = textOf(b, lostB);
        if (textA && textB) {
            // Each text is cleared of its own record's path, since the two runs may have named the
            // same document differently.
            const std::string x = withoutPath(std::move(*textA), a);
            const std::string y = withoutPath(std::move(*textB), b);
            const WordPair words = wordsOf(x, y);
            // The causes first: the agreement takes the lengths of what
            // their alignment solved, so that the two texts' LCS is not
            // computed twice.
            diff::Differ differ(words.alphabet);
            // Has to come before differenceCauses, whose alignments are the ones to be remembered
            // for textAgreement.
            differ.rememberLengths();
            // The texts can be equal here although their hashes differ, when only the quoted path
            // was different. Then there are no causes to look for.
            if (x != y) {
                row.causes =
                    differenceCauses(x, y, words, dictionaryOf(row.freshQuality, lexicon), differ);
            }
            row.agreement = textAgreement(words, differ);
        } else {
            // Different texts, and one of them is not there to compare: no
            // figure would be true, so none is given.
            row.regressions.push_back(Regression::Text);
            // When both texts are lost, the reason given is the base run's. The agreement stays
            // unset, so the check below does not add a second text regression.
            row.details.push_back("no text to compare: " + (textA ? lostB : lostA));
        }
    }
    // An agreement exactly at the minimum passes.
    if (row.agreement && row.agreement->value < options.minAgreement) {
        row.regressions.push_back(Regression::Text);
        row.details.push_back(agreementDetail(*row.agreement, row.causes, options.minAgreement));
    }
    // A base time of 0 allows no ratio. Otherwise the ratio is kept in the row even when it is no
    // regression.
    if (a.seconds > 0) {
        row.timeRatio = b.seconds / a.seconds;
        // The slower of the two must also reach minSeconds, so that jitter in short runs is not
        // flagged: with a limit of 1.5 and a minimum of 1 s, 0.2 s -> 0.5 s is x2.50 and still
        // passes, while 0.8 s -> 2 s is a regression.
        if (options.maxSlowdown && *row.timeRatio > *options.maxSlowdown &&
            std::max(a.seconds, b.seconds) >= options.minSeconds) {
            row.regressions.push_back(Regression::Time);
            row.details.push_back("time x" + fixed(*row.timeRatio, 2) + " (" + fixed(a.seconds, 3) +
                                  " s -> " + fixed(b.seconds, 3) + " s)");
        }
    }
    // A peak of 0 or less on either side gives no ratio and no verdict.
    if (a.peakKb > 0 && b.peakKb > 0) {
        row.memoryRatio = static_cast<double>(b.peakKb) / static_cast<double>(a.peakKb);
        // Growth has to exceed the ratio and also come to a fixed number of kilobytes, so that a
        // small process that doubles is not reported for a trifle.
        if (options.maxMemoryGrowth && *row.memoryRatio > *options.maxMemoryGrowth &&
            b.peakKb - a.peakKb >= kMemoryGrowthFloorKb) {
            row.regressions.push_back(Regression::Memory);
            row.details.push_back("peak memory x" + fixed(*row.memoryRatio, 2) + " (" +
                                  megabytes(a.peakKb) + " -> " + megabytes(b.peakKb) + ")");
        }
    }
}

Row compareOne(const std::string& document, const Run& baseRun, const Run& freshRun,
               const CompareOptions& options, Quality baseQuality, Quality freshQuality,
               Lexicon& lexicon) {
    Row row;
    row.document = document;
    row.baseQuality = std::move(baseQuality);
    row.freshQuality = std::move(freshQuality);
    row.base = baseRun.find(document);
    row.fresh = freshRun.find(document);
    // The names come from the two runs' records, so a document missing in the new run is in the
    // base run and row.base can be used below without a test.
    if (row.fresh == nullptr) {
        row.kind = Kind::Missing;
        // Of a new run accepted unfinished, the documents it has not done
        // yet are no regression; of a finished one, each is.
        const bool accepted = options.allowIncomplete && !freshRun.complete();
        if (!accepted) {
            row.regressions.push_back(Regression::Missing);
        }
        row.details.push_back(std::string("not in the new run (") +
                              std::string(statusName(row.base->status)) + " in the base run)" +
                              (accepted ? ", which is not finished" : ""));
        // Returning here keeps the kind at Missing even when a regression was added; the last step
        // of this function would turn it into Regression.
        return row;
    }
    if (row.base == nullptr) {
        row.kind = Kind::OnlyNew;
        return row;
    }
    const Record& a = *row.base;
    const Record& b = *row.fresh;
    // Built before the branches because several of them use it. The new run's detail is added only
    // when its status is not ok.
    const std::string change = std::string(statusName(a.status)) + " -> " +
                               std::string(statusName(b.status)) +
                               (b.status == Status::Ok ? "" : ": " + detailOf(b));
    // Decided only when both runs recorded a hash. This comes before all other checks, so a
    // replaced PDF is never counted as a regression, whatever its status or text.
    if (!a.pdfSha256.empty() && !b.pdfSha256.empty() && a.pdfSha256 != b.pdfSha256) {
        // Another PDF under the same name: nothing about it says how the
        // library changed.
        row.kind = Kind::ChangedInput;
        row.details.push_back("the PDF's bytes differ (sha256 " + a.pdfSha256.substr(0, 12) +
                              " -> " + b.pdfSha256.substr(0, 12) + ")");
        if (a.status != b.status) {
            row.details.push_back(change);
        }
        return row;
    }
    if (a.status == Status::Ok && b.status != Status::Ok) {
        row.regressions.push_back(Regression::Status);
        row.details.push_back(change);
    } else if (a.status != Status::Ok && b.status == Status::Ok) {
        row.kind = Kind::Improvement;
        // This kind is provisional: a regression found further down still replaces it.
        row.details.push_back(change);
    } else if (a.status != b.status) {
        row.kind = Kind::Changed;
        row.details.push_back(change);
    }
    // Page counts are compared whenever both runs have one, whatever the statuses.
    if (a.pages && b.pages && *a.pages != *b.pages) {
        row.regressions.push_back(Regression::Pages);
        row.details.push_back("page count " + std::to_string(*a.pages) + " -> " +
                              std::to_string(*b.pages));
    }
    if (a.status == Status::Ok && b.status == Status::Ok) {
        compareOk(row, options, lexicon);
    }
    // Regression wins over the kind chosen above: a document that is ok for the first time but has
    // another page count ends up as a regression, not as an improvement.
    if (!row.regressions.empty()) {
        row.kind = Kind::Regression;
    }
    return row;
}

// The request's members that differ, as "name: base -> new".
std::vector<std::string> requestDifferences(const json::Value& base, const json::Value& fresh) {
    const json::Value* a = base.find("request");
    const json::Value* b = fresh.find("request");
    const json::Value none;
    // If either request is absent or no object, there are no members to go through, so the two are
    // compared whole. A side without a request is shown as a null value, and two absent ones do
    // not differ.
    if (a == nullptr || b == nullptr || a->type != json::Value::Type::Object ||
        b->type != json::Value::Type::Object) {
        if ((a == nullptr) != (b == nullptr) || (a != nullptr && !json::equal(*a, *b))) {
            return {"request: " + json::serialize(a ? *a : none) + " -> " +
                    json::serialize(b ? *b : none)};
        }
        return {};
    }
    std::vector<std::string> names;
    // Takes the base run's members in their order and then those found only in the new run, each
    // name once.
    for (const auto* side : {a, b}) {
        for (const auto& member : side->members) {
            if (std::find(names.begin(), names.end(), member.first) == names.end()) {
                names.push_back(member.first);
            }
        }
    }
    std::vector<std::string> out;
    for (const std::string& name : names) {
        const json::Value* x = a->find(name);
        const json::Value* y = b->find(name);
        // A member that only one side has always counts as a difference and shows "(none)" for the
        // other.
        if (x == nullptr || y == nullptr || !json::equal(*x, *y)) {
            out.push_back(name + ": " + (x ? json::serialize(*x) : "(none)") + " -> " +
                          (y ? json::serialize(*y) : "(none)"));
        }
    }
    return out;
}

void count(Comparison& c) {
    auto& t = c.totals;
    // Sets each of these keys to 0 first, so that a report finds them even when there is no row to
    // count.
    for (const char* name :
         {"documents", "in_both", "missing", "only_new", "regressions", "status", "pages", "text",
          "time", "memory", "improvements", "status_changes", "changed_input"}) {
        t[name] = 0;
    }
    for (const Row& row : c.rows) {
        ++t["documents"];
        t["missing"] += row.kind == Kind::Missing ? 1 : 0;
        t["in_both"] += row.base != nullptr && row.fresh != nullptr ? 1 : 0;
        t["only_new"] += row.kind == Kind::OnlyNew ? 1 : 0;
        // Counts documents, while the loop below counts reasons: a row with a status and a page
        // regression adds 1 here and 1 each to "status" and "pages".
        t["regressions"] += row.regressions.empty() ? 0 : 1;
        for (Regression r : row.regressions) {
            // Missing documents were counted by their kind above, accepted ones included; counting
            // them here too would double them.
            if (r != Regression::Missing) {
                ++t[nameOf(r)];
            }
        }
        t["improvements"] += row.kind == Kind::Improvement ? 1 : 0;
        t["status_changes"] += row.kind == Kind::Changed ? 1 : 0;
        t["changed_input"] += row.kind == Kind::ChangedInput ? 1 : 0;
        countCauses(t, row.causes);
    }
    // From 0 to 2: an unfinished base run counts here and once more under its own key.
    t["incomplete"] = (c.incompleteRegression ? 1 : 0) + (c.incompleteBaseRegression ? 1 : 0);
    t["incomplete_base"] = c.incompleteBaseRegression ? 1 : 0;
}

bool writeReport(const std::string& path, const std::string& content) {
    std::string error;
    if (!replaceFile(path, content, error)) {
        std::fprintf(stderr, "folivox-probe compare: %s\n", error.c_str());
        return false;
    }
    return true;
}

} // namespace

Comparison compare(const Run& baseRun, const Run& freshRun, const CompareOptions& options) {
    Comparison c;
    c.base = &baseRun;
    c.fresh = &freshRun;
    c.options = options;
    const std::vector<std::string> differences = requestDifferences(baseRun.info, freshRun.info);
    if (!differences.empty()) {
        std::string text = "the runs differ in request: ";
        for (std::size_t i = 0; i < differences.size(); ++i) {
            text += (i ? ", " : "") + differences[i];
        }
        c.warnings.push_back(text);
    }
    // An unfinished run is either accepted with a warning or marked as a regression of the whole
    // comparison, never passed over in silence.
    if (!baseRun.complete()) {
        if (options.allowIncomplete) {
            c.warnings.push_back("the base run is " + baseRun.stateText() +
                                 " (accepted: --allow-incomplete)");
        } else {
            c.incompleteBaseRegression = true;
        }
    }
    if (!freshRun.complete()) {
        if (options.allowIncomplete) {
            c.warnings.push_back("the new run is " + freshRun.stateText() +
                                 " (accepted: --allow-incomplete)");
        } else {
            c.incompleteRegression = true;
        }
    }

    // The set gives every document once and in sorted order, so the list does not depend on the
    // order in which either run recorded them.
    std::set<std::string> documents;
    for (const Record& r : baseRun.records) {
        documents.insert(r.document);
    }
    for (const Record& r : freshRun.records) {
        documents.insert(r.document);
    }
    // Documents are compared on every core: one text pair's diff is the
    // work, and each knows nothing of the others.
    const std::vector<std::string> names(documents.begin(), documents.end());
    Lexicon lexicon;
    // The qualities are indexed like names: entry k of each belongs to names[k].
    const TextPairQualities qualities = measureDifferingTexts(baseRun, freshRun, names, lexicon);
    // Sized before the threads start. Each of them then writes only to elements of its own, and
    // since the vector no longer grows, no lock is needed for the rows.
    c.rows.resize(names.size());
    // The longest texts first: the work of a pair grows with its length,
    // and the last one taken should not be the longest of all.
    std::vector<std::size_t> order(names.size());
    std::vector<std::uint64_t> lengths(names.size(), 0);
    for (std::size_t k = 0; k < names.size(); ++k) {
        order[k] = k;
        for (const Record* r : {baseRun.find(names[k]), freshRun.find(names[k])}) {
            // A document missing from one run counts with the length of the other alone.
            lengths[k] += r != nullptr ? r->length : 0;
        }
    }
    // Sorts positions, not names: lengths 5, 90 and 40 give the order 1, 2, 0. Equal lengths keep
    // the order of the names.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return lengths[x] > lengths[y]; });
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // The atomic increment gives each position to exactly one thread, and a thread ends when
        // it draws a number past the last one.
        for (std::size_t n; (n = next++) < order.size();) {
            const std::size_t k = order[n];
            c.rows[k] = compareOne(names[k], baseRun, freshRun, options, qualities.base[k],
                                   qualities.fresh[k], lexicon);
        }
    };
    // hardware_concurrency may return 0, which is raised to 1, and no more threads are used than
    // there are documents. Without documents this is 0: no thread is started and work() returns at
    // once.
    const std::size_t helpers =
        std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), names.size());
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread takes a share of the work itself.
    for (std::size_t t = 1; t < helpers; ++t) {
        threads.emplace_back(work);
    }
    work();
    // Every thread has to be joined before the rows are read, and also because destroying a thread
    // that is still joinable ends the program.
    for (std::thread& t : threads) {
        t.join();
    }
    judgeTexts(c);
    // From here on a row's position no longer matches names or qualities, so whatever needs that
    // index has to come before.
    sortRows(c.rows);
    count(c);
    countJudgements(c);
    return c;
}

// Returns 0 without a regression, 1 with one, and 2 when a run cannot be loaded, an output path is
// refused or a report cannot be written.
int compareRuns(const CompareOptions& options) {
    std::string error;
    const auto baseRun = loadRun({options.base}, error);
    if (!baseRun) {
        std::fprintf(stderr, "folivox-probe compare: %s\n", visible(error).c_str());
        return 2;
    }
    const auto freshRun = loadRun({options.fresh}, error);
    if (!freshRun) {
        std::fprintf(stderr, "folivox-probe compare: %s\n", visible(error).c_str());
        return 2;
    }
    // Checked before the comparison, so that a refused path costs no long wait. An empty path
    // means that this report was not asked for.
    for (const OutputPath& output :
         {OutputPath{"--json", options.jsonFile}, OutputPath{"--junit", options.junitFile},
          OutputPath{"--html", options.htmlDir, true}}) {
        const std::string refusal =
            output.path.empty() ? std::string() : outputRefusal(output, {&*baseRun, &*freshRun});
        if (!refusal.empty()) {
            std::fprintf(stderr, "folivox-probe compare: %s\n", refusal.c_str());
            return 2;
        }
    }
    const Comparison c = compare(*baseRun, *freshRun, options);

    for (const std::string& warning : c.warnings) {
        // Warnings go to stderr, which keeps them out of a table that is piped on from stdout.
        std::fprintf(stderr, "folivox-probe compare: warning: %s\n", visible(warning).c_str());
    }
    const std::string table = tableReport(c);
    std::fwrite(table.data(), 1, table.size(), stdout);
    std::fflush(stdout);

    bool written = true;
    if (!options.jsonFile.empty()) {
        // The call stands before "&& written", so each report is attempted even after an earlier
        // one failed.
        written = writeReport(options.jsonFile, jsonReport(c)) && written;
    }
    if (!options.junitFile.empty()) {
        written = writeReport(options.junitFile, junitReport(c)) && written;
    }
    if (!options.htmlDir.empty()) {
        written = writeHtmlReport(&c, *freshRun, options.htmlDir, options.renderPages) && written;
    }
    // A report that was not written outranks the verdict: 2 is returned even if there were
    // regressions.
    if (!written) {
        return 2;
    }
    return c.regressed() ? 1 : 0;
}

} // namespace corpus
