// reduce --run: every failed document of a run, one after the other, each
// with the run's library, request, timeout and memory limit.

#include "corpus/quality/Agreement.h"
#include "corpus/reduce/Reduce.h"
#include "corpus/reduce/ReduceReport.h"
#include "corpus/reduce/Trials.h"
#include "corpus/store/Files.h"
#include "corpus/store/Json.h"
#include "corpus/store/Outputs.h"
#include "corpus/store/Records.h"
#include "corpus/store/Reduced.h"
#include "corpus/store/Request.h"
#include "corpus/store/Runs.h"
#include "corpus/store/Sha256.h"
#include "corpus/store/Stored.h"
#include "corpus/store/Visible.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace corpus {

namespace fs = std::filesystem;

namespace {

using reduce::fileText;

// The request as run's options, so that each reduction asks what the run asked.
std::vector<std::string> requestOptions(const folivox::ExtractionRequest& r) {
    // Option, prefix, page and time limit are passed whatever their value, an empty prefix as an
    // empty argument of its own, so the run command's defaults never stand in for what the run
    // asked.
    std::vector<std::string> o{"--option",     std::to_string(static_cast<int>(r.option)),
                               "--prefix",     r.pagePrefix,
                               "--page",       std::to_string(r.pageNumber),
                               "--time-limit", std::to_string(r.timeLimitSeconds)};
    // These options take no value: the name alone switches one on, so a member that is zero must
    // add nothing at all. Any value other than zero counts as on.
    const std::pair<const char*, std::int32_t> flags[] = {
        {"--fast", r.fastWay},
        {"--no-leading-spaces", r.noLeadingSpaces},
        {"--positions", r.withPositions},
        {"--sandclock", r.sandclock},
        {"--no-multiple-spaces", r.noMultipleSpaces},
        {"--word-list", r.wordList},
        {"--hash", r.hashAsResult}};
    for (const auto& [name, on] : flags) {
        if (on) {
            o.emplace_back(name);
        }
    }
    return o;
}

// A document's name as one file name in the output folder.
std::string flatName(const std::string& document) {
    // "a/b.pdf" becomes "a__b.pdf" and "a/b" becomes "a__b.pdf" too, so the reduced files lie side
    // by side without subfolders.
    std::string name;
    for (const char c : document) {
        name += c == '/' ? std::string("__") : std::string(1, c);
    }
    // The size is tested first because size() - 4 would wrap around for a name of under four
    // characters. The comparison minds case, so "x.PDF" becomes "x.PDF.pdf".
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".pdf") != 0) {
        name += ".pdf";
    }
    return name;
}

// The reduced file in its run's folder, where summary and the report look;
// a run folder that cannot be written to loses only the pointer.
void noteReduced(const Record& record, const std::string& out, const std::string& report,
                 const json::Value& said) {
    ReducedFile r;
    // Stored as absolute paths, since whoever reads the run folder later may start from another
    // working directory than this command did.
    r.file = fs::absolute(out).lexically_normal().string();
    r.report = fs::absolute(report).lexically_normal().string();
    r.pdfSha256 = record.pdfSha256;
    readFigures(said, r);
    std::string error;
    // A failure is only printed: nothing is returned, so it changes neither the loop nor the exit
    // code of reduceRunFolder.
    if (!writeReduced(record.folder, {{record.document, r}}, error)) {
        std::fprintf(stderr, "folivox-probe reduce: %s\n", visible(error).c_str());
    }
}

// The library a run recorded, at the path it was recorded under: one that
// has changed since is said to have, and reduced with as it is now.
bool libraryStillThere(const std::string& path, const std::string& sha) {
    // A run without a recorded path is treated like one whose library cannot be read: there is
    // nothing to reduce with, and false ends the command.
    const auto now = path.empty() ? std::nullopt : sha256OfFile(path);
    if (!now) {
        std::fprintf(stderr,
                     "folivox-probe reduce: the run's library '%s' is no longer there; give "
                     "--library PATH\n",
                     path.c_str());
        return false;
    }
    // An empty hash means that the run recorded none, so there is nothing to compare and nothing
    // is said. A changed library is only noted and still counts as there.
    if (!sha.empty() && *now != sha) {
        std::fprintf(stderr,
                     "folivox-probe reduce: note: %s has changed since the run (sha256 %s, now "
                     "%s); it is reduced with as it is now\n",
                     path.c_str(), sha.c_str(), now->c_str());
    }
    return true;
}

} // namespace

// Returns 2 when the work cannot start or the summary cannot be written, 130 when a reduction was
// interrupted, 1 when at least one reduction failed, and 0 otherwise. Runs, output path, request
// and libraries are all checked before the output folder is created, so a refused call leaves no
// folder behind.
int reduceRunFolder(const ReduceOptions& options) {
    std::string error;
    const auto run = loadRun({options.runDir}, error);
    if (!run) {
        std::fprintf(stderr, "folivox-probe reduce: %s\n", visible(error).c_str());
        return 2;
    }
    std::optional<Run> base;
    if (!options.baseRunDir.empty()) {
        base = loadRun({options.baseRunDir}, error);
        if (!base) {
            std::fprintf(stderr, "folivox-probe reduce: %s\n", visible(error).c_str());
            return 2;
        }
    }
    // The pointers lead into the two optionals above, which must not be reassigned while this list
    // is in use.
    std::vector<const Run*> read{&*run};
    if (base) {
        read.push_back(&*base);
    }
    if (const std::string refusal = outputRefusal({"-o", options.output, true}, read);
        !refusal.empty()) {
        std::fprintf(stderr, "folivox-probe reduce: %s\n", refusal.c_str());
        return 2;
    }
    std::error_code ec;
    // The error code overloads keep a path that cannot be examined from throwing here.
    if (fs::exists(options.output, ec) && !fs::is_directory(options.output, ec)) {
        std::fprintf(stderr,
                     "folivox-probe reduce: %s: not a folder; with --run, -o names the "
                     "folder of reduced files\n",
                     visible(options.output).c_str());
        return 2;
    }
    const json::Value* request = run->info.find("request");
    const auto asked = request ? requestFrom(*request) : std::nullopt;
    if (!asked) {
        std::fprintf(stderr, "folivox-probe reduce: %s: run.json holds no request\n",
                     visible(options.runDir).c_str());
        return 2;
    }
    // One set of options serves every document. What the command line left empty is filled in from
    // the run, while the request options are replaced in any case. Input, output, report, keep and
    // base library are set anew for each document below.
    ReduceOptions each = options;
    each.requestOptions = requestOptions(*asked);
    // A library given on the command line wins over the recorded one and skips the check of its
    // hash.
    if (const json::Value* library = run->info.find("library"); library && each.library.empty()) {
        each.library = library->stringOr("path");
        if (!libraryStillThere(each.library, library->stringOr("sha256"))) {
            return 2;
        }
    }
    if (each.timeout.empty()) {
        each.timeout = json::number(run->info.numberOr("timeout", 120));
    }
    // A null limit means that the run had none, so the option stays empty instead of becoming a
    // number.
    if (const json::Value* mb = run->info.find("memory_limit_mb");
        each.memoryLimit.empty() && mb && !mb->isNull()) {
        each.memoryLimit = json::number(mb->num);
    }

    // Checked before the loop, so that a missing base library ends the command at once and not
    // after hours of other reductions.
    std::string baseLibrary;
    if (base) {
        if (const json::Value* library = base->info.find("library")) {
            baseLibrary = library->stringOr("path");
            if (!libraryStillThere(baseLibrary, library->stringOr("sha256"))) {
                return 2;
            }
        }
    }
    // An existing folder is no error here, which lets a later call go on with the files of an
    // earlier one.
    fs::create_directories(options.output, ec);
    // A document both builds read whose texts agree below R: a regression
    // to keep, where a failure of the new run is a status to keep.
    const auto regressed = [&](const Record& record) {
        // Without a base run this is null for each record, so nothing counts as regressed and only
        // failures are reduced.
        const Record* before = base ? base->find(record.document) : nullptr;
        if (before == nullptr || before->status != Status::Ok || record.status != Status::Ok) {
            return false;
        }
        // A text refused or damaged is nothing to reduce towards.
        std::string why;
        const auto a = readStoredText(*before, why);
        const auto b = readStoredText(record, why);
        // Strictly below: with a minimum of 0.99, an agreement of 0.985 is a regression and one of
        // exactly 0.99 is not.
        return a && b && textAgreement(*a, *b, options.minAgreement).value < options.minAgreement;
    };

    std::string summary;
    // The writer appends to summary, which has to outlive it and may be touched again only after
    // the last endObject.
    json::Writer w(summary, true);
    w.beginObject().member("run", options.runDir).key("documents").beginArray();
    int worst = 0;
    std::size_t failed = 0, reduced = 0, skipped = 0;
    for (const Record& record : run->records) {
        // A record with status Null is no failure, and regressed() turns it down as not ok, so it
        // is passed over entirely.
        const bool failure = record.status != Status::Ok && record.status != Status::Null;
        const bool regression = !failure && regressed(record);
        if (!failure && !regression) {
            continue;
        }
        // Both are set on every pass because the options are reused: otherwise the settings of a
        // regression would carry over to the next failed document.
        each.keep = regression ? KeepKind::Regression : options.keep;
        each.baseLibrary = regression ? baseLibrary : std::string();
        ++failed;
        const std::string name = flatName(record.document);
        const std::string out = (fs::path(options.output) / name).string();
        const std::string report = out + ".json";
        int code = 0;
        std::string why;
        // The report, not the PDF, marks a document as done. A call after an interruption
        // therefore takes up where the last one ended, and deleting the report makes the document
        // be reduced again.
        if (fs::exists(report, ec)) {
            ++skipped;
            why = "already reduced in " + out;
            std::printf("%s: %s\n", visible(record.document).c_str(), visible(why).c_str());
        } else {
            std::printf("%s: %s\n", visible(record.document).c_str(),
                        visible(reduce::outcomeText(record)).c_str());
            // Flushed so that the line is seen before a reduction that may take long, even when
            // stdout is a pipe.
            std::fflush(stdout);
            each.input = record.path;
            each.output = out;
            each.jsonFile = report;
            code = reducePdf(each, why);
            // 130 is the shell's code for an end by SIGINT, 128 + 2. Only the loop is left: the
            // summary is still written for the documents before this one, which gets no entry
            // itself.
            if (code == 130) {
                worst = 130;
                break;
            }
            reduced += code == 0 ? 1 : 0;
            // Every other failure counts as 1, so that a code of 2 from one document does not read
            // as a command that could not start.
            worst = std::max(worst, code == 0 ? 0 : 1);
            if (code != 0) {
                std::printf("%s: skipped: %s\n", visible(record.document).c_str(),
                            visible(why).c_str());
            }
        }
        // Read back for documents reduced earlier as well, so that the run folder's pointer is
        // renewed and the summary holds their figures too.
        const auto said = json::parse(fileText(report));
        if (said && fs::exists(out, ec)) {
            noteReduced(record, out, report, *said);
        }
        w.beginObject()
            .member("document", record.document)
            .member("status", statusName(record.status));
        // Only the file name, relative to the output folder, or an empty string when there is no
        // reduced file.
        w.member("reduced", fs::exists(out, ec) ? name : std::string());
        w.key("report");
        said ? w.raw(*said) : w.null();
        w.key("skipped");
        why.empty() ? w.null() : w.value(why);
        w.endObject();
    }
    w.endArray().endObject();
    summary += '\n';
    if (!replaceFile(fs::path(options.output) / "summary.json", summary, error)) {
        std::fprintf(stderr, "folivox-probe reduce: %s\n", error.c_str());
        return 2;
    }
    std::printf("%zu failed or regressed %s: %zu reduced now, %zu reduced before; summary in %s\n",
                failed, failed == 1 ? "document" : "documents", reduced, skipped,
                (fs::path(options.output) / "summary.json").string().c_str());
    return worst;
}

} // namespace corpus
