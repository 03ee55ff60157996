/*
 * Shrinks a PDF while a library's outcome on it stays the same. reducePdf checks the paths, opens
 * the input and makes a work folder; Reducer::run then confirms that the outcome is steady and
 * survives qpdf's rewriting, and drops parts in stages, from catalog entries and pages down to
 * single operators. In a stage, ddmin proposes lists of numbered parts to keep, a lambda turns
 * each list into a Cut based on best_, and test() writes the cuts and tries them as one batch. The
 * first that keeps the outcome goes through accept(), which updates the output file and best_
 * together.
 */
#include "corpus/reduce/Reduce.h"

#include "corpus/quality/Agreement.h"
#include "corpus/reduce/Ddmin.h"
#include "corpus/reduce/PdfCut.h"
#include "corpus/reduce/ReduceReport.h"
#include "corpus/reduce/Trials.h"
#include "corpus/run/StopSignals.h"
#include "corpus/store/Json.h"
#include "corpus/store/Visible.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <system_error>
#include <thread>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corpus {

namespace fs = std::filesystem;
using reduce::Cut;
using reduce::Items;
using reduce::Trial;

namespace {

// Parts of one kind tried at most: a structure tree of thousands of
// elements would cost more trials than the file's failure is worth.
constexpr std::size_t kMaxCandidates = 300;

int badInput(const std::string& message) {
    std::fprintf(stderr, "folivox-probe reduce: %s\n", visible(message).c_str());
    return 2;
}

// Accepts the marker anywhere in the first 1024 bytes, so bytes in front of the header do not rule
// a file out. The text is cut to what was read, which is nothing when the file cannot be opened.
bool looksLikePdf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string head(1024, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head.find("%PDF-") != std::string::npos;
}

std::string selfProgram() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("folivox-probe") : self.string();
}

// The same outcome as far as --keep-status tells outcomes apart.
bool sameStatus(const Record& a, const Record& b) {
    if (a.status != b.status) {
        return false;
    }
    // The detail compared depends on the status: two exits with codes 1 and 3 differ, two faults
    // with the same signal in different modules differ, while two timeouts count as the same.
    switch (a.status) {
    case Status::Fault:
        return a.signal == b.signal && a.module == b.module;
    case Status::Killed:
        return a.signal == b.signal;
    case Status::Exited:
        return a.exitCode == b.exitCode;
    case Status::Exception:
        return a.message == b.message;
    case Status::Sanitizer:
        return a.kind == b.kind;
    default:
        return true;
    }
}

// Holds the state of one reduction. model_, best_ and seen_ belong together: the page, stream and
// span numbers in best_ and in the keys of seen_ are those of the file behind model_, so whoever
// changes model_ has to renew the other two. The options and the stop signals are held by
// reference and must outlive the object.
class Reducer {
public:
    Reducer(const ReduceOptions& options, reduce::PdfModel& model, run::StopSignals& stop,
            std::string work)
        : o_(options), model_(&model), stop_(stop), work_(std::move(work)) {
        settings_.program = selfProgram();
        if (o_.jobs > 0) {
            settings_.options.insert(settings_.options.end(), {"--jobs", std::to_string(o_.jobs)});
        }
        if (!o_.timeout.empty()) {
            settings_.options.insert(settings_.options.end(), {"--timeout", o_.timeout});
        }
        if (!o_.memoryLimit.empty()) {
            settings_.options.insert(settings_.options.end(), {"--memory-limit", o_.memoryLimit});
        }
        settings_.options.insert(settings_.options.end(), o_.requestOptions.begin(),
                                 o_.requestOptions.end());
        // The batch is as wide as the jobs asked for, or else the processor's threads;
        // hardware_concurrency may return 0, hence the floor of 1.
        batch_ = o_.jobs > 0 ? static_cast<std::size_t>(o_.jobs)
                             : std::max(1u, std::thread::hardware_concurrency());
        progress_ = !o_.quiet && ::isatty(2);
    }

    int run(reduce::ReduceReport& report);

private:
    enum class Round { Done, Stopped, Failed };
    // Tries each file `copies` times (or once each) with the library and,
    // for a regression, the base library: outcomes per file and try.
    Round tryFiles(const std::vector<std::string>& files, std::vector<Trial>& fresh,
                   std::vector<Trial>& base);
    // `base` is null unless a regression is being kept, in which case a null one counts as not
    // kept.
    bool keeps(const Trial& fresh, const Trial* base) const;
    std::string keptOutcome() const;
    // One verdict per cut, in order. Nullopt means stopped or failed, not that no cut was kept,
    // and it ends the reduction.
    std::optional<std::vector<bool>> test(const std::vector<Cut>& cuts);
    std::optional<Items> stage(const char* name, Items items, bool tryEmpty,
                               const std::function<Cut(const Items&)>& cutOf);
    void show();
    void rebase();
    void shortenHangs(reduce::ReduceReport& report);
    // Starts the figures of the stage `name`, closing the previous one's.
    void enter(const std::string& name);
    void accept(const std::string& file, const Cut& cut);

    const ReduceOptions& o_;
    reduce::PdfModel* model_;
    // Once the pages are cut, candidates are cut from the file of those
    // pages, not from the whole one: qpdf then reads a few pages, not all.
    std::unique_ptr<reduce::PdfModel> rebased_;
    std::vector<std::size_t> originalPages_; // of each page of the rebased file
    run::StopSignals& stop_;
    std::string work_;
    reduce::TrialSettings settings_;
    std::size_t batch_ = 1;
    bool progress_ = false;

    Trial reference_;     // the whole file's outcome with the library
    Trial referenceBase_; // with the base library (--keep-regression)
    Cut best_;
    std::uint64_t bestSize_ = 0;
    std::map<std::string, bool> seen_;
    int rounds_ = 0;
    int trials_ = 0;
    std::string stageName_;
    std::string error_;
    std::vector<reduce::StageFigures> stages_;
    int stageTrials_ = 0;
    std::chrono::steady_clock::time_point stageStart_;
};

// Swaps the model for one of the file reduced so far. The copy is needed because PdfModel::write
// opens its path again for each cut, while accept() keeps replacing the output file. If the copy
// fails or its page count differs, nothing is changed and the old model stays in use.
void Reducer::rebase() {
    const std::string file = work_ + "/pages.pdf";
    std::error_code ec;
    fs::copy_file(o_.output, file, fs::copy_options::overwrite_existing, ec);
    std::string error;
    auto model = ec ? nullptr : reduce::PdfModel::open(file, error);
    if (!model || model->pageCount() != best_.pages.size()) {
        return; // cut from the whole file, as before
    }
    // Saved before best_ is renumbered: with pages 4 and 7 kept, the new file has pages 0 and 1,
    // and originalPages_ maps 1 back to 7 for the report.
    originalPages_ = best_.pages;
    rebased_ = std::move(model);
    model_ = rebased_.get();
    best_ = model_->whole();
    // The old keys hold numbers of the former file, and the same text would now mean another cut.
    seen_.clear();
}

// A hang's candidates each cost their timeout, the run's 120 s by default.
// The whole file hung for all of it; a cut that keeps the hang hangs as
// long, and one that loses it answers as fast as the library reads a small
// file. A twentieth of the whole file's time, at least two seconds, tells
// them apart.
void Reducer::shortenHangs(reduce::ReduceReport& report) {
    const bool hangs =
        reference_.record.status == Status::Timeout ||
        (o_.keep == KeepKind::Regression && referenceBase_.record.status == Status::Timeout);
    if (!hangs) {
        return;
    }
    const double whole = std::max(reference_.record.seconds, referenceBase_.record.seconds);
    // For 120 s this gives 6 s; for 30 s a twentieth is 1.5 s and the floor raises it to 2 s. For
    // a whole time of 1.5 s the outer min returns 1.5 s, which is no gain, so the timeout is left
    // alone.
    const double shorter = std::min(whole, std::max(2.0, whole / 20));
    if (shorter >= whole) {
        return;
    }
    // Figures as every locale reads them back.
    settings_.timeout = json::number(std::round(shorter * 10) / 10);
    report.candidateTimeout = shorter;
    report.wholeTimeout = whole;
}

// Trials and seconds of a stage are known only when the next one begins, so each call fills the
// last entry from the difference to the counters noted at its start. An empty name closes the last
// stage and opens none.
void Reducer::enter(const std::string& name) {
    const auto now = std::chrono::steady_clock::now();
    if (!stages_.empty()) {
        stages_.back().trials = trials_ - stageTrials_;
        stages_.back().seconds = std::chrono::duration<double>(now - stageStart_).count();
    }
    if (!name.empty()) {
        stages_.push_back({name, 0, 0});
    }
    stageName_ = name;
    stageTrials_ = trials_;
    stageStart_ = now;
}

// Two cuts that differ must give different keys, as test() answers a known key without a trial. A
// new field in Cut that changes the written file therefore has to be added here too.
std::string keyOf(const Cut& cut) {
    std::string key;
    for (const std::string& k : cut.catalogKeys) {
        key += k + ",";
    }
    key += "|";
    for (const std::size_t p : cut.pages) {
        key += std::to_string(p) + ",";
    }
    key += "|";
    for (const reduce::Resource& r : cut.droppedResources) {
        key += std::to_string(r.page) + r.category + r.name + "#" + std::to_string(r.index) + ",";
    }
    key += "|";
    for (const reduce::CatalogPart& part : cut.droppedParts) {
        for (const std::string& step : part) {
            // The NUL ends a step, so that the steps "ab", "c" and "a", "bc" do not join into the
            // same text.
            key += step + '\0';
        }
        key += ",";
    }
    key += "|";
    for (const reduce::StreamId& id : cut.emptiedStreams) {
        key += std::to_string(id.first) + " " + std::to_string(id.second) + ",";
    }
    key += "|";
    for (const auto& [page, spans] : cut.contentSpans) {
        // Written even when no span is kept: "3:;" is page 3 with empty content, whereas a page
        // without an entry keeps its content whole.
        key += std::to_string(page) + ":";
        for (const std::size_t s : spans) {
            key += std::to_string(s) + ",";
        }
        key += ";";
    }
    return key + (cut.pruneResources ? "|p" : "|");
}

std::uint64_t fileSize(const std::string& path) {
    std::error_code ec;
    const auto n = fs::file_size(path, ec);
    return ec ? 0 : n;
}

// Into place at `to` whole or not at all: a Ctrl+C or a crash never leaves
// half a file there.
bool installFile(const std::string& from, const std::string& to, std::string& error) {
    // In the same folder as the target, hence on the same file system, where rename replaces the
    // old file in one step.
    const std::string temporary = to + ".partial";
    std::error_code ec;
    fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, ec);
    if (!ec) {
        fs::rename(temporary, to, ec);
    }
    if (ec) {
        fs::remove(temporary);
        error = to + ": " + ec.message();
        return false;
    }
    return true;
}

// Runs one round in a folder of its own. The callers read fresh[i], and base[i] for a regression,
// as the trial of files[i]; a file listed several times gets a name for each place and so is tried
// that often. Without a regression to keep, base is not filled, which is why callers test whether
// it is empty.
Reducer::Round Reducer::tryFiles(const std::vector<std::string>& files, std::vector<Trial>& fresh,
                                 std::vector<Trial>& base) {
    ++rounds_;
    const std::string dir = work_ + "/round-" + std::to_string(rounds_);
    const std::string input = dir + "/in";
    fs::create_directories(input);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < files.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "c%04zu.pdf", i + 1);
        names.emplace_back(name);
        std::error_code ec;
        // A link costs no copying. It can fail, for one when the input lies on another file system
        // than the work folder, and then the file is copied.
        fs::create_hard_link(files[i], input + "/" + name, ec);
        if (ec) {
            fs::copy_file(files[i], input + "/" + name, ec);
        }
    }
    trials_ += static_cast<int>(files.size());
    show();
    auto end =
        reduce::runTrials(settings_, o_.library, input, dir + "/run", names, stop_, fresh, error_);
    if (end == reduce::TrialsEnd::Done && o_.keep == KeepKind::Regression) {
        end = reduce::runTrials(settings_, o_.baseLibrary, input, dir + "/base", names, stop_, base,
                                error_);
    }
    if (end != reduce::TrialsEnd::Done) {
        return end == reduce::TrialsEnd::Stopped ? Round::Stopped : Round::Failed;
    }
    return Round::Done;
}

bool Reducer::keeps(const Trial& fresh, const Trial* base) const {
    switch (o_.keep) {
    case KeepKind::Status:
        return sameStatus(fresh.record, reference_.record);
    case KeepKind::Text:
        // The test on the text is reversed by lacking: the text must be found when it is false,
        // and must be absent when it is true. An outcome other than Ok is not kept here.
        return fresh.record.status == Status::Ok &&
               (fresh.text.find(o_.text) != std::string::npos) != o_.lacking;
    case KeepKind::Regression:
        // Each library must first show the status it had on the whole file. Statuses only are
        // compared, not signals or exit codes.
        if (base == nullptr || fresh.record.status != reference_.record.status ||
            base->record.status != referenceBase_.record.status) {
            return false;
        }
        // If the two libraries end differently, that difference is the regression. If both end the
        // same way, only two Ok results can count, and then their texts must agree less than
        // minAgreement: with 0.9, an agreement of 0.7 is kept and 0.95 is not.
        if (fresh.record.status != base->record.status) {
            return true;
        }
        return fresh.record.status == Status::Ok &&
               textAgreement(base->text, fresh.text, o_.minAgreement).value < o_.minAgreement;
    }
    return false;
}

std::optional<std::vector<bool>> Reducer::test(const std::vector<Cut>& cuts) {
    std::vector<bool> kept(cuts.size(), false);
    std::vector<std::string> files;
    std::vector<std::size_t> at; // the cut of each file
    const std::string dir = work_ + "/candidates";
    fs::create_directories(dir);
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        const std::string key = keyOf(cuts[i]);
        if (const auto it = seen_.find(key); it != seen_.end()) {
            kept[i] = it->second;
            continue;
        }
        const std::string file = dir + "/" + std::to_string(seen_.size()) + ".pdf";
        std::string ignored;
        if (!model_->write(cuts[i], file, ignored)) {
            seen_[key] = false; // not a PDF that qpdf reads back: not kept
            continue;
        }
        // A provisional verdict, replaced after the trial. It makes the next file name a new one,
        // and an equal cut later in this batch is answered from it instead of being tried twice.
        seen_[key] = false;
        files.push_back(file);
        at.push_back(i);
    }
    if (!files.empty()) {
        std::vector<Trial> fresh, base;
        if (const Round r = tryFiles(files, fresh, base); r != Round::Done) {
            return std::nullopt;
        }
        bool accepted = false;
        for (std::size_t f = 0; f < files.size(); ++f) {
            const bool k = keeps(fresh[f], base.empty() ? nullptr : &base[f]);
            kept[at[f]] = k;
            seen_[keyOf(cuts[at[f]])] = k;
            // Later kept cuts of the batch are only recorded. Installing them too would leave
            // best_ at a cut other than the one ddmin goes on from.
            if (k && !accepted) {
                accepted = true;
                accept(files[f], cuts[at[f]]);
            }
        }
        for (const std::string& file : files) {
            fs::remove(file);
        }
    }
    return kept;
}

void Reducer::accept(const std::string& file, const Cut& cut) {
    // ddmin takes the batch's first kept candidate: the one in OUT.pdf.
    std::string error;
    // best_ moves only after the file is in place, so a failed copy leaves both the output file
    // and best_ as they were.
    if (installFile(file, o_.output, error)) {
        best_ = cut;
        bestSize_ = fileSize(o_.output);
    } else {
        std::fprintf(stderr, "folivox-probe reduce: %s\n", visible(error).c_str());
    }
}

void Reducer::show() {
    if (!progress_) {
        return;
    }
    winsize size{};
    const int columns = ::ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    std::string line = "reduce: " + stageName_ + " · round " + std::to_string(rounds_) + " · " +
                       std::to_string(trials_) + " trials · best " + std::to_string(bestSize_) +
                       " bytes, " + std::to_string(best_.pages.size()) + " pages";
    // Columns, not bytes: the middle dots are two bytes, one column each.
    std::size_t shown = 0, cut = 0;
    // One column stays free so that the cursor does not wrap: at 80 columns at most 79 characters
    // are shown.
    while (cut < line.size() && shown + 1 < static_cast<std::size_t>(columns)) {
        std::size_t next = cut + 1;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut falls behind the whole
        // character.
        while (next < line.size() && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80) {
            ++next;
        }
        cut = next;
        ++shown;
    }
    line.resize(cut);
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
}

// Runs ddmin over the numbered items of one stage. cutOf is called anew for each configuration and
// starts from best_ as it is at that moment, then replaces the one field its stage owns; what
// earlier stages dropped in other fields is thereby carried along. Nullopt means a stop or a
// failure, as from test().
std::optional<Items> Reducer::stage(const char* name, Items items, bool tryEmpty,
                                    const std::function<Cut(const Items&)>& cutOf) {
    enter(name);
    return reduce::ddmin(std::move(items), batch_, tryEmpty,
                         [&](const std::vector<Items>& configurations) {
                             std::vector<Cut> cuts;
                             for (const Items& c : configurations) {
                                 cuts.push_back(cutOf(c));
                             }
                             return test(cuts);
                         });
}

std::string Reducer::keptOutcome() const {
    switch (o_.keep) {
    case KeepKind::Status:
        return reduce::outcomeText(reference_.record);
    case KeepKind::Text:
        return std::string("ok, the text ") + (o_.lacking ? "lacking " : "containing ") + "\"" +
               o_.text + "\"";
    case KeepKind::Regression:
        return "base " + reduce::outcomeText(referenceBase_.record) + ", new " +
               reduce::outcomeText(reference_.record);
    }
    return {};
}

// Returns the exit code: 0 for a result that held, 1 for an outcome that is not steady or does not
// survive rewriting, 2 for nothing to reduce or a failure, 130 for a stop. Each return passes
// through finish, which completes the report.
int Reducer::run(reduce::ReduceReport& report) {
    const auto started = std::chrono::steady_clock::now();
    report.input = o_.input;
    report.output = o_.output;
    report.pagesBefore = model_->pageCount();
    report.sizeBefore = fileSize(o_.input);
    best_ = model_->whole();
    bestSize_ = report.sizeBefore;
    const auto finish = [&](int code) {
        if (progress_) {
            std::fputs("\r\033[K", stderr);
        }
        report.trials = trials_;
        report.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        for (const std::size_t p : best_.pages) {
            // Reported 1-based and in the numbering of the input, through originalPages_ once the
            // model has been swapped.
            report.pagesKept.push_back((originalPages_.empty() ? p : originalPages_.at(p)) + 1);
        }
        report.sizeAfter = code == 0 || code == 130 ? fileSize(o_.output) : 0;
        enter({});
        report.stages = stages_;
        // Sizes the content of the pages kept, not of the whole input, so before and after compare
        // the same pages.
        for (const std::size_t p : code == 0 || code == 130 ? best_.pages : Items{}) {
            std::string ignored;
            if (const reduce::PageContent* content = model_->content(p, ignored)) {
                report.contentBefore += content->data.size();
                const auto cut = best_.contentSpans.find(p);
                if (cut == best_.contentSpans.end()) {
                    report.contentAfter += content->data.size();
                    continue;
                }
                for (const std::size_t s : cut->second) {
                    // The extra 1 is the newline that PdfModel::write puts after each span: a span
                    // from 0 to 9 adds 10.
                    report.contentAfter += content->spans[s].end - content->spans[s].begin + 1;
                }
            }
        }
        return code;
    };

    // The whole file, several times, and once as qpdf writes it: an outcome
    // that comes and goes, or that qpdf's rewriting loses, cannot be reduced.
    enter("the whole file");
    const std::string rewritten = work_ + "/whole.pdf";
    std::string error;
    if (!model_->write(best_, rewritten, error)) {
        report.message = "qpdf cannot write the file again: " + error;
        return finish(2);
    }
    // With checks at 3 the list holds the input three times and the rewritten file fourth. The
    // loop below leaves the last one out, and it is judged on its own afterwards.
    std::vector<std::string> files(static_cast<std::size_t>(std::max(o_.checks, 1)), o_.input);
    files.push_back(rewritten);
    std::vector<Trial> fresh, base;
    if (const Round r = tryFiles(files, fresh, base); r != Round::Done) {
        const bool stopped = r == Round::Stopped || stop_.level() != run::StopLevel::None;
        report.message = stopped ? "stopped" : error_;
        return finish(stopped ? 130 : 2);
    }
    // The first try is the yardstick for keeps(), so it has to be set before that is called.
    reference_ = fresh[0];
    if (!base.empty()) {
        referenceBase_ = base[0];
    }
    std::vector<std::string> seenOutcomes;
    std::size_t keptTries = 0;
    for (std::size_t i = 0; i + 1 < files.size(); ++i) {
        seenOutcomes.push_back(o_.keep == KeepKind::Regression
                                   ? "base " + reduce::outcomeText(base[i].record) + ", new " +
                                         reduce::outcomeText(fresh[i].record)
                                   : reduce::outcomeText(fresh[i].record));
        const bool consistent = sameStatus(fresh[i].record, reference_.record) &&
                                (base.empty() || sameStatus(base[i].record, referenceBase_.record));
        keptTries += consistent && keeps(fresh[i], base.empty() ? nullptr : &base[i]) ? 1 : 0;
        if (!consistent) {
            report.flaky = true;
        }
    }
    report.triesOfWhole = seenOutcomes;
    const bool success =
        reference_.record.status == Status::Ok || reference_.record.status == Status::Null;
    // For a status, keeps() compares the first try with itself and would accept a success, so Ok
    // and Null are ruled out separately. Flaky tries skip this branch and are reported below.
    if (!report.flaky && (keptTries == 0 || (o_.keep == KeepKind::Status && success))) {
        if (o_.keep == KeepKind::Status) {
            report.message = "the library's outcome on the whole file is " +
                             reduce::outcomeText(reference_.record) +
                             ", no failure to reduce (to reduce a text, use --keep-text or "
                             "--keep-regression)";
        } else if (o_.keep == KeepKind::Text) {
            report.message = "the library's text of the whole file " +
                             std::string(o_.lacking ? "contains" : "does not contain") + " \"" +
                             o_.text + "\" (outcome " + reduce::outcomeText(reference_.record) +
                             ")";
        } else {
            report.message = "no regression on the whole file: " + seenOutcomes[0];
        }
        return finish(2);
    }
    // Also catches tries with one status and different texts: with 3 checks and the text found in
    // 2 of them, keptTries is 2, not 3.
    if (report.flaky || keptTries != files.size() - 1) {
        report.flaky = true;
        report.message = "the outcome is not the same every time on the whole file; the "
                         "library is flaky, and reducing it would keep nonsense";
        return finish(1);
    }
    report.outcome = keptOutcome();
    // The last entry is the file as qpdf rewrites it. Each candidate is written by qpdf too, so an
    // outcome lost here would be lost in them for a reason other than what was cut.
    if (!keeps(fresh.back(), base.empty() ? nullptr : &base.back())) {
        report.message = "the outcome is lost when qpdf writes the file again (" +
                         reduce::outcomeText(fresh.back().record) +
                         "): it lies in the file's "
                         "bytes, not in its objects, and cannot be reduced here";
        return finish(1);
    }
    // Once this copy is in place, a stop at a later point leaves a file that shows the outcome.
    // The timeout is shortened only now, because it is derived from the time the reference tries
    // took.
    accept(rewritten, best_);
    shortenHangs(report);

    // Catalog entries (outline, structure tree, names) hold on to pages and
    // would keep them in the file: they go first.
    Items catalog;
    for (std::size_t i = 0; i < best_.catalogKeys.size(); ++i) {
        catalog.push_back(i);
    }
    // A copy, because best_.catalogKeys shrinks as cuts are accepted while the item numbers go on
    // referring to the full list.
    const std::vector<std::string> keys = best_.catalogKeys;
    auto kept = stage("catalog", catalog, true, [&](const Items& c) {
        Cut cut = best_;
        cut.catalogKeys.clear();
        for (const std::size_t i : c) {
            cut.catalogKeys.push_back(keys[i]);
        }
        return cut;
    });
    // What the entries kept hold (a form's field tree, a name tree, an
    // action), part by part: a field tree that loops is cut to the loop.
    if (kept) {
        const std::vector<reduce::CatalogPart> parts =
            model_->catalogParts(best_.catalogKeys, kMaxCandidates);
        Items all;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            all.push_back(i);
        }
        if (!parts.empty()) {
            kept = stage("catalog parts", all, true, [&](const Items& c) {
                Cut cut = best_;
                // ddmin gives what to keep and the cut wants what to drop, so the list is rebuilt
                // as the complement. With three parts and part 1 kept, parts 0 and 2 are dropped.
                cut.droppedParts.clear();
                std::set<std::size_t> keep(c.begin(), c.end());
                for (std::size_t i = 0; i < parts.size(); ++i) {
                    if (!keep.count(i)) {
                        cut.droppedParts.push_back(parts[i]);
                    }
                }
                return cut;
            });
        }
    }
    if (kept) {
        // The items are the page numbers themselves, not positions in a list. tryEmpty is false
        // here, as PdfModel::open refuses a file with no pages.
        kept = stage("pages", best_.pages, false, [&](const Items& c) {
            Cut cut = best_;
            cut.pages = c;
            return cut;
        });
    }
    if (kept) {
        // Done between stages, since the resources, streams and spans listed from here on must be
        // numbered in the new file.
        rebase();
    }
    std::vector<reduce::Resource> resources;
    if (kept) {
        for (const std::size_t p : best_.pages) {
            const auto r = model_->resources(p);
            resources.insert(resources.end(), r.begin(), r.end());
        }
        Items all;
        for (std::size_t i = 0; i < resources.size(); ++i) {
            all.push_back(i);
        }
        kept = stage("resources", all, true, [&](const Items& c) {
            Cut cut = best_;
            cut.droppedResources.clear();
            std::set<std::size_t> keep(c.begin(), c.end());
            for (std::size_t i = 0; i < resources.size(); ++i) {
                if (!keep.count(i)) {
                    cut.droppedResources.push_back(resources[i]);
                }
            }
            return cut;
        });
    }
    // Whole streams, emptied: images, fonts, forms, and the content of a
    // page that qpdf cannot parse (a JBIG2 stream it cannot decode is still
    // dropped whole), which no operator-by-operator stage reaches.
    if (kept) {
        const auto streams = model_->streams(best_.pages, kMaxCandidates);
        Items all;
        for (std::size_t i = 0; i < streams.size(); ++i) {
            all.push_back(i);
        }
        if (!streams.empty()) {
            kept = stage("streams", all, true, [&](const Items& c) {
                Cut cut = best_;
                cut.emptiedStreams.clear();
                std::set<std::size_t> keep(c.begin(), c.end());
                for (std::size_t i = 0; i < streams.size(); ++i) {
                    if (!keep.count(i)) {
                        cut.emptiedStreams.push_back(streams[i].first);
                    }
                }
                return cut;
            });
        }
    }
    // Content: text objects and inline images whole first, then each
    // operator of what is left.
    struct Unit {
        // An inclusive range of spans on one page: a block, a line or a single operator, depending
        // on the stage.
        std::size_t page, first, last;
    };
    std::vector<Unit> units;
    if (kept) {
        for (const std::size_t p : best_.pages) {
            std::string ignored;
            if (const reduce::PageContent* content = model_->content(p, ignored)) {
                for (const auto& [first, last] : content->blocks) {
                    units.push_back({p, first, last});
                }
            }
        }
    }
    // Reads units by reference when called, so the item numbers mean whatever list units holds at
    // that time. Each finer stage therefore first builds its list from the units kept and then
    // replaces units, before it calls stage().
    const auto contentCut = [&](const Items& c) {
        Cut cut = best_;
        cut.contentSpans.clear();
        for (const Unit& u : units) {
            cut.contentSpans[u.page]; // a page whose every unit went keeps an empty stream
        }
        for (const std::size_t i : c) {
            for (std::size_t s = units[i].first; s <= units[i].last; ++s) {
                cut.contentSpans[units[i].page].push_back(s);
            }
        }
        return cut;
    };
    if (kept && !units.empty()) {
        Items all;
        for (std::size_t i = 0; i < units.size(); ++i) {
            all.push_back(i);
        }
        kept = stage("text objects", all, true, contentCut);
        // Within the text objects kept, the runs of operators that each end
        // in a string shown: a line of text with its positioning and state.
        if (kept && !kept->empty()) {
            // For BT Tf Td Tj Td Tj ET, numbered 0 to 6, the runs are 0 to 3, 4 to 5 and 6 to 6.
            // The last span of a unit closes a run even if it shows no text, so no span is lost in
            // the split.
            std::vector<Unit> runs;
            for (const std::size_t i : *kept) {
                std::string ignored;
                // The units came from this page's parsed content, which the model has cached, so
                // the pointer is not null.
                const reduce::PageContent* content = model_->content(units[i].page, ignored);
                std::size_t start = units[i].first;
                for (std::size_t s = units[i].first; s <= units[i].last; ++s) {
                    const std::string& op = content->spans[s].op;
                    if (op == "Tj" || op == "TJ" || op == "'" || op == "\"" || s == units[i].last) {
                        runs.push_back({units[i].page, start, s});
                        start = s + 1;
                    }
                }
            }
            // With no more runs than units the split changed nothing, and the stage would repeat
            // the one before.
            if (runs.size() > kept->size()) {
                units = runs;
                Items every;
                for (std::size_t i = 0; i < units.size(); ++i) {
                    every.push_back(i);
                }
                kept = stage("text lines", every, false, contentCut);
            }
        }
        if (kept && !kept->empty()) {
            std::vector<Unit> spans;
            for (const std::size_t i : *kept) {
                for (std::size_t s = units[i].first; s <= units[i].last; ++s) {
                    spans.push_back({units[i].page, s, s});
                }
            }
            units = spans;
            Items every;
            for (std::size_t i = 0; i < units.size(); ++i) {
                every.push_back(i);
            }
            if (units.size() > kept->size()) {
                kept = stage("operators", every, false, contentCut);
            }
        }
    }
    if (kept) {
        // Comes after the content is cut, when names have gone out of use. It is a single
        // candidate: test() accepts it if the outcome holds, and otherwise best_ stays.
        Cut pruned = best_;
        pruned.pruneResources = true;
        enter("unused resources");
        if (!test({pruned})) {
            kept.reset();
        }
    }
    if (!kept) {
        // A stop asked for is a stop, whatever a candidate's trial said
        // before it.
        const bool stopped = stop_.level() != run::StopLevel::None || error_.empty();
        report.message =
            stopped ? "stopped; " + o_.output + " holds the smallest file found so far" : error_;
        // Files reach the output only through accept(), after their trial showed the outcome, so
        // it is reported without another trial.
        report.outcomeAfter = report.outcome;
        return finish(stopped ? 130 : 2);
    }

    // The result once more, several times: a flaky library shows here when
    // the whole file's tries happened to agree. A hang with the whole
    // timeout, so that a candidate merely slow cannot pass for one.
    enter("checking the result");
    settings_.timeout.clear();
    const std::string result = work_ + "/result.pdf";
    std::error_code ec;
    fs::copy_file(o_.output, result, ec);
    files.assign(static_cast<std::size_t>(std::max(o_.checks, 1)), result);
    if (const Round r = tryFiles(files, fresh, base); r != Round::Done) {
        const bool stopped = r == Round::Stopped || stop_.level() != run::StopLevel::None;
        report.message = stopped ? "stopped" : error_;
        return finish(stopped ? 130 : 2);
    }
    std::size_t keptChecks = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        keptChecks += keeps(fresh[i], base.empty() ? nullptr : &base[i]) ? 1 : 0;
    }
    report.outcomeAfter = o_.keep == KeepKind::Regression
                              ? "base " + reduce::outcomeText(base[0].record) + ", new " +
                                    reduce::outcomeText(fresh[0].record)
                              : reduce::outcomeText(fresh[0].record);
    // A single miss is enough: with 3 checks and 2 kept the run ends with exit code 1.
    if (keptChecks != files.size()) {
        report.flaky = true;
        report.message = "the reduced file keeps the outcome " + std::to_string(keptChecks) +
                         " times in " + std::to_string(files.size()) +
                         ": the library is flaky, and the reduction may be nonsense";
        return finish(1);
    }
    return finish(0);
}

} // namespace

int reducePdf(const ReduceOptions& options, std::string& why) {
    // Shadows the function of the same name, so that the message also reaches the caller through
    // why.
    const auto badInput = [&why](const std::string& message) {
        why = message;
        return ::corpus::badInput(message);
    };
    std::error_code ec;
    const fs::file_status in = fs::status(options.input, ec);
    if (!fs::exists(in)) {
        return badInput(options.input + ": no such file");
    }
    if (!fs::is_regular_file(in)) {
        return badInput(options.input + ": not a file");
    }
    if (!looksLikePdf(options.input)) {
        return badInput(options.input + ": not a PDF (no %PDF- header)");
    }
    if (options.output.empty()) {
        return badInput("no output file: give -o OUT.pdf");
    }
    if (fs::is_directory(options.output, ec)) {
        return badInput(options.output + ": is a folder; -o names the reduced PDF");
    }
    // equivalent() compares the files, not the spelling of the paths, so a link to the input is
    // found too.
    if (fs::exists(options.output, ec) && fs::equivalent(options.input, options.output, ec)) {
        return badInput(options.output + ": is the input itself; the reduced file goes elsewhere");
    }
    // The reduced file may not exist yet, so here the paths are compared as text once made
    // absolute and normal: out.pdf and ./out.pdf are the same.
    if (!options.jsonFile.empty() && ((fs::exists(options.jsonFile, ec) &&
                                       fs::equivalent(options.input, options.jsonFile, ec)) ||
                                      fs::absolute(options.jsonFile).lexically_normal() ==
                                          fs::absolute(options.output).lexically_normal())) {
        return badInput(options.jsonFile +
                        ": is the input or the reduced file; --json goes elsewhere");
    }
    // Made absolute first, because a plain out.pdf has an empty parent path.
    const fs::path parent = fs::absolute(options.output).parent_path();
    if (!fs::is_directory(parent, ec)) {
        return badInput(options.output + ": its folder " + parent.string() + " does not exist");
    }
    std::string error;
    auto model = reduce::PdfModel::open(options.input, error);
    if (!model) {
        return badInput(options.input + ": qpdf cannot read it: " + error);
    }

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/folivox-reduce-XXXXXX";
    // mkdtemp replaces the six X's in place, so afterwards pattern is the path of the folder.
    if (::mkdtemp(pattern.data()) == nullptr) {
        return badInput("cannot make a work folder in " + pattern);
    }
    // Removed on the way out of an exception as well.
    struct Removed {
        std::string folder;
        ~Removed() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } const workFolder{pattern};
    int code = 0;
    reduce::ReduceReport report;
    {
        // The inner block ends the reducer, and with it the model that reads from the work folder,
        // before that folder is removed.
        run::StopSignals stop;
        Reducer reducer(options, *model, stop, pattern);
        code = reducer.run(report);
    }
    fs::remove_all(pattern, ec);
    report.command = reduce::reproduceCommand(options);
    reduce::printReport(report, code, options);
    if (code != 0) {
        why = report.message;
    }
    // Exit code 2 writes no JSON, and a failure to write it turns the code itself into 2.
    if (!options.jsonFile.empty() && (code == 0 || code == 1 || code == 130)) {
        if (!reduce::writeReportJson(report, code, options.jsonFile, error)) {
            std::fprintf(stderr, "folivox-probe reduce: %s\n", visible(error).c_str());
            return 2;
        }
    }
    return code;
}

int reducePdf(const ReduceOptions& options) {
    std::string why;
    return reducePdf(options, why);
}

} // namespace corpus
