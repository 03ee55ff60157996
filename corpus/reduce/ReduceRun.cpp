// reduce --run: every failed document of a run, one after the other, each
// with the run's library, request, timeout and memory limit.

#include "corpus/quality/Agreement.h"
#include "corpus/reduce/Reduce.h"
#include "corpus/reduce/ReduceReport.h"
#include "corpus/reduce/Trials.h"
#include "corpus/store/Json.h"
#include "corpus/store/Records.h"
#include "corpus/store/Reduced.h"
#include "corpus/store/Request.h"
#include "corpus/store/Runs.h"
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
    std::vector<std::string> o{"--option",     std::to_string(static_cast<int>(r.option)),
                               "--prefix",     r.pagePrefix,
                               "--page",       std::to_string(r.pageNumber),
                               "--time-limit", std::to_string(r.timeLimitSeconds)};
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
    std::string name;
    for (const char c : document) {
        name += c == '/' ? std::string("__") : std::string(1, c);
    }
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
    r.file = fs::absolute(out).lexically_normal().string();
    r.report = fs::absolute(report).lexically_normal().string();
    r.pdfSha256 = record.pdfSha256;
    readFigures(said, r);
    std::string error;
    if (!writeReduced(record.folder, {{record.document, r}}, error)) {
        std::fprintf(stderr, "folivox-probe reduce: %s\n", visible(error).c_str());
    }
}

} // namespace

int reduceRunFolder(const ReduceOptions& options) {
    std::string error;
    const auto run = loadRun({options.runDir}, error);
    if (!run) {
        std::fprintf(stderr, "folivox-probe reduce: %s\n", visible(error).c_str());
        return 2;
    }
    std::error_code ec;
    if (fs::exists(options.output, ec) && !fs::is_directory(options.output, ec)) {
        std::fprintf(stderr,
                     "folivox-probe reduce: %s: not a folder; with --run, -o names the "
                     "folder of reduced files\n",
                     visible(options.output).c_str());
        return 2;
    }
    fs::create_directories(options.output, ec);
    const json::Value* request = run->info.find("request");
    const auto asked = request ? requestFrom(*request) : std::nullopt;
    if (!asked) {
        std::fprintf(stderr, "folivox-probe reduce: %s: run.json holds no request\n",
                     visible(options.runDir).c_str());
        return 2;
    }
    ReduceOptions each = options;
    each.requestOptions = requestOptions(*asked);
    if (const json::Value* library = run->info.find("library"); library && each.library.empty()) {
        each.library = library->stringOr("path");
    }
    if (each.timeout.empty()) {
        each.timeout = json::number(run->info.numberOr("timeout", 120));
    }
    if (const json::Value* mb = run->info.find("memory_limit_mb");
        each.memoryLimit.empty() && mb && !mb->isNull()) {
        each.memoryLimit = json::number(mb->num);
    }

    std::optional<Run> base;
    std::string baseLibrary;
    if (!options.baseRunDir.empty()) {
        base = loadRun({options.baseRunDir}, error);
        if (!base) {
            std::fprintf(stderr, "folivox-probe reduce: %s\n", visible(error).c_str());
            return 2;
        }
        if (const json::Value* library = base->info.find("library")) {
            baseLibrary = library->stringOr("path");
        }
    }
    // A document both builds read whose texts agree below R: a regression
    // to keep, where a failure of the new run is a status to keep.
    const auto regressed = [&](const Record& record) {
        const Record* before = base ? base->find(record.document) : nullptr;
        if (before == nullptr || before->status != Status::Ok || record.status != Status::Ok) {
            return false;
        }
        return textAgreement(fileText(base->textFile(*before)), fileText(run->textFile(record)),
                             options.minAgreement)
                   .value < options.minAgreement;
    };

    std::string summary;
    json::Writer w(summary, true);
    w.beginObject().member("run", options.runDir).key("documents").beginArray();
    int worst = 0;
    std::size_t failed = 0, reduced = 0, skipped = 0;
    for (const Record& record : run->records) {
        const bool failure = record.status != Status::Ok && record.status != Status::Null;
        const bool regression = !failure && regressed(record);
        if (!failure && !regression) {
            continue;
        }
        each.keep = regression ? KeepKind::Regression : options.keep;
        each.baseLibrary = regression ? baseLibrary : std::string();
        ++failed;
        const std::string name = flatName(record.document);
        const std::string out = (fs::path(options.output) / name).string();
        const std::string report = out + ".json";
        int code = 0;
        if (fs::exists(report, ec)) {
            ++skipped;
            std::printf("%s: already reduced in %s\n", visible(record.document).c_str(),
                        visible(out).c_str());
        } else {
            std::printf("%s: %s\n", visible(record.document).c_str(),
                        visible(reduce::outcomeText(record)).c_str());
            std::fflush(stdout);
            each.input = record.path;
            each.output = out;
            each.jsonFile = report;
            code = reducePdf(each);
            if (code == 130) {
                worst = 130;
                break;
            }
            reduced += code == 0 ? 1 : 0;
            worst = std::max(worst, code == 0 ? 0 : 1);
        }
        const auto said = json::parse(fileText(report));
        if (said && fs::exists(out, ec)) {
            noteReduced(record, out, report, *said);
        }
        w.beginObject()
            .member("document", record.document)
            .member("status", statusName(record.status));
        w.member("reduced", fs::exists(out, ec) ? name : std::string());
        w.key("report");
        said ? w.raw(*said) : w.null();
        w.endObject();
    }
    w.endArray().endObject();
    summary += '\n';
    std::ofstream(fs::path(options.output) / "summary.json", std::ios::trunc) << summary;
    std::printf(
        "%zu failed or regressed documents: %zu reduced now, %zu reduced before; summary in %s\n",
        failed, reduced, skipped, (fs::path(options.output) / "summary.json").string().c_str());
    return worst;
}

} // namespace corpus
