// The report's data: data/overview.js (the runs and a row per document) and
// data/docs/N.js (a document's texts, record and captured output), each a
// script that hands its JSON to the page, since a page opened from disk may
// load scripts but not fetch files. Every name and text is JSON-encoded
// here and set as text by the page.

#include "corpus/report/HtmlReport.h"

#include "corpus/report/Comparison.h"
#include "corpus/report/Composition.h"
#include "corpus/report/PagePictures.h"
#include "corpus/report/Parallel.h"
#include "corpus/report/ReportTexts.h"
#include "corpus/run/CorpusRun.h"
#include "corpus/store/Files.h"
#include "corpus/store/Json.h"
#include "corpus/store/Outputs.h"
#include "corpus/store/Sha256.h"
#include "corpus/store/Stored.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <unordered_map>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

namespace corpus {

namespace fs = std::filesystem;

namespace {

// A report folder says so, so that -o never replaces a folder of anything else.
constexpr const char* kMarker = ".folivox-probe-report";
// Of a captured output, what the page shows.
constexpr std::size_t kOutputShown = 256 * 1024;

// The page's built assets: beside the program in the build tree, in
// share/folivox-probe/report when installed.
std::string findAssets() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return {};
    }
    for (const fs::path& candidate :
         {self.parent_path() / "report",
          self.parent_path() / ".." / "share" / "folivox-probe" / "report"}) {
        if (fs::is_regular_file(candidate / "index.html", ec)) {
            return candidate.lexically_normal().string();
        }
    }
    return {};
}

struct Entry {
    std::string document;
    const Record* base = nullptr;
    const Record* fresh = nullptr;
    const Row* row = nullptr; // with a base run
    // The texts' measures and verdicts: null for no ok text.
    Quality baseQuality;
    Quality freshQuality;
};

// What the page shows of a text's measures: figures, each by its name.
void writeShownMeasures(json::Writer& w, const Measures& m) {
    w.beginObject().member("language", m.language);
    w.key("known_word_rate").value(m.knownWordRate());
    w.member("words", static_cast<unsigned long long>(m.words))
        .member("pages", static_cast<unsigned long long>(m.pages))
        .member("empty_pages", static_cast<unsigned long long>(m.emptyPages))
        .member("damaged", static_cast<unsigned long long>(m.damaged()))
        .member("damaged_share", m.damagedShare())
        .member("letter_spaced_share", m.share(m.letterSpaced))
        .member("doubled_share", m.share(m.doubledWords))
        .member("run_together_share", m.share(m.runTogether))
        .member("repeated_line_share", m.repeatedLineShare())
        .member("lone_ideograph_share", m.loneIdeographShare())
        .member("ligatures", static_cast<unsigned long long>(m.ligatures))
        .member("soft_hyphens", static_cast<unsigned long long>(m.softHyphens));
    w.endObject();
}

// A call of `function` with `arguments` and the JSON value `json`, the JSON
// as a string literal handed to JSON.parse: browsers read that several times
// faster than the same value written as a literal of the script.
std::string scriptCall(const char* function, const std::string& arguments,
                       const std::string& json) {
    std::string out = std::string(function) + "(" + arguments + "JSON.parse('";
    out.reserve(out.size() + json.size() + json.size() / 16 + 8);
    for (const char c : json) {
        if (c == '\\' || c == '\'') {
            out += '\\';
        }
        out += c;
    }
    out += "'));\n";
    return out;
}

// The text as a POSIX shell reads one word.
std::string shellWord(const std::string& text) {
    if (!text.empty() &&
        text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                               "0123456789_-./=:,+@%") == std::string::npos) {
        return text;
    }
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Asked once: every document's page names it twice.
const std::string& programPath() {
    static const std::string path = [] {
        std::error_code ec;
        const fs::path self = fs::read_symlink("/proc/self/exe", ec);
        return ec ? std::string("folivox-probe") : self.string();
    }();
    return path;
}

// The command that runs this one document again as `run` did.
std::string rerunCommand(const Run& run, const Record& record, const std::string& role) {
    std::vector<std::string> words{programPath(), "run"};
    const json::Value& info = run.info;
    if (const json::Value* library = info.find("library")) {
        if (const std::string path = library->stringOr("path"); !path.empty()) {
            words.insert(words.end(), {"--library", path});
            // So that a library rebuilt since says so, and runs all the same.
            if (const std::string sha = library->stringOr("sha256"); !sha.empty()) {
                words.insert(words.end(), {"--library-sha256", sha});
            }
        }
    }
    if (const json::Value* r = info.find("request"); r && r->type == json::Value::Type::Object) {
        if (const long option = std::lround(r->numberOr("option", 3)); option != 3) {
            words.insert(words.end(), {"--option", std::to_string(option)});
        }
        static const std::pair<const char*, const char*> flags[] = {
            {"fast", "--fast"},
            {"no_leading_spaces", "--no-leading-spaces"},
            {"positions", "--positions"},
            {"sandclock", "--sandclock"},
            {"no_multiple_spaces", "--no-multiple-spaces"},
            {"word_list", "--word-list"},
            {"hash", "--hash"}};
        for (const auto& [member, flag] : flags) {
            if (r->boolOr(member, false)) {
                words.emplace_back(flag);
            }
        }
        if (const json::Value* prefix = r->find("prefix");
            prefix && prefix->type == json::Value::Type::String && prefix->str != "page") {
            words.insert(words.end(), {"--prefix", prefix->str});
        }
        for (const auto& [member, flag] :
             {std::pair{"page", "--page"}, std::pair{"time_limit", "--time-limit"}}) {
            if (const long n = std::lround(r->numberOr(member, 0)); n != 0) {
                words.insert(words.end(), {flag, std::to_string(n)});
            }
        }
    }
    if (const json::Value* t = info.find("timeout"); t && t->type == json::Value::Type::Number) {
        words.insert(words.end(), {"--timeout", json::number(t->num)});
    }
    if (const json::Value* m = info.find("memory_limit_mb");
        m && m->type == json::Value::Type::Number) {
        words.insert(words.end(), {"--memory-limit", json::number(m->num)});
    }
    std::string folder = "/tmp/folivox-rerun-";
    folder += role;
    words.insert(words.end(), {"--restart", "-o", folder, record.path});
    std::string out;
    for (const std::string& w : words) {
        if (!out.empty()) {
            out += ' ';
        }
        out += shellWord(w);
    }
    return out;
}

void writeRun(json::Writer& w, const Run& run) {
    const json::Value none;
    const json::Value* library = run.info.find("library");
    const auto member = [&](const char* key) -> const json::Value& {
        const json::Value* v = run.info.find(key);
        return v ? *v : none;
    };
    w.beginObject();
    w.key("folders").beginArray();
    for (const std::string& folder : run.folders) {
        w.value(folder);
    }
    w.endArray();
    w.key("library").beginObject();
    for (const char* key : {"path", "sha256", "build_id"}) {
        const json::Value* v = library ? library->find(key) : nullptr;
        w.key(key).raw(v ? *v : none);
    }
    w.endObject();
    w.key("request").raw(member("request"));
    const json::Value* tool = run.info.find("tool");
    w.member("tool_version", tool ? tool->stringOr("version") : std::string());
    w.member("host", run.info.stringOr("host"));
    w.key("start").raw(member("start"));
    w.key("end").raw(member("end"));
    w.member("state", stateName(run.state))
        .member("complete", run.complete())
        .member("state_text", run.stateText())
        .member("documents", run.records.size());
    std::map<std::string, long long> counts;
    for (const Record& r : run.records) {
        ++counts[std::string(statusName(r.status))];
    }
    w.key("statuses").beginObject();
    for (const auto& [name, n] : counts) {
        w.member(name, n);
    }
    w.endObject().endObject();
}

// A side's record as the document's page shows it.
void writeSide(json::Writer& w, const Run& run, const Record* r, const std::string& role,
               const Quality& quality, const Causes* causes) {
    if (r == nullptr) {
        w.null();
        return;
    }
    w.beginObject()
        .member("status", statusName(r->status))
        .member("pages", r->pages)
        .member("seconds", r->seconds)
        .member("peak_kb", r->peakKb)
        .member("call", r->call)
        .member("message", r->message)
        .member("signal", r->signal)
        .member("signal_number", r->signalNumber)
        .member("address", r->address)
        .member("module", r->module)
        .member("kind", r->kind)
        .member("exit_code", r->exitCode)
        .member("timeout", r->timeout)
        .member("memory_limit_mb", r->memoryLimitMb)
        .member("returned", r->returned)
        .member("length", r->length)
        .member("error_text", r->errorText)
        .member("detail", r->status == Status::Ok ? std::string() : detailOf(*r))
        .member("path", r->path)
        .member("pdf_sha256", r->pdfSha256)
        .member("command", rerunCommand(run, *r, role))
        .member("output_bytes", r->outputBytes)
        .member("output_cut_at_run", r->outputCut);
    w.key("output");
    std::uint64_t whole = 0;
    std::string outputRefused;
    const auto output = r->output.empty() ? std::nullopt
                                          : readStoredHead(r->folder, r->output, kOutputShown,
                                                           whole, outputRefused);
    output ? w.value(*output) : w.null();
    w.member("output_shown_cut", output && whole > output->size());
    // Where the text-quality measures will be written: {"name": number},
    // "clean" | "suspect" | "garbled", ["layout", ...].
    w.key("measures");
    quality ? writeShownMeasures(w, quality->measures.document) : (void)w.null();
    w.key("verdict");
    quality ? (void)w.value(nameOf(quality->assessment.document.verdict)) : (void)w.null();
    // What made the verdict, or why there is none: lines a person reads.
    const auto reasons = [&w](const Assessment& a) {
        w.beginArray();
        for (const Finding& f : a.findings) {
            w.value(f.text);
        }
        for (const Untold& u : a.untold) {
            w.value(u.text);
        }
        w.endArray();
    };
    w.key("findings");
    quality ? reasons(quality->assessment.document) : (void)w.beginArray().endArray();
    // Each page's: [{"verdict", "reasons"}], by page.
    w.key("page_verdicts").beginArray();
    if (quality) {
        for (const Assessment& page : quality->assessment.pages) {
            w.beginObject().member("verdict", nameOf(page.verdict)).key("reasons");
            reasons(page);
            w.endObject();
        }
    }
    w.endArray();
    w.key("causes");
    if (causes) {
        w.beginArray();
        for (const CauseFigure& c : causes->causes) {
            w.value(nameOf(c.cause));
        }
        w.endArray();
        w.member("causes_text", describe(*causes));
    } else {
        w.null();
    }
    // What reduce --run cut the document down to.
    w.key("reduced");
    if (const auto at = run.reduced.find(r->document); at != run.reduced.end()) {
        w.beginObject().member("file", at->second.file);
        writeFigures(w, at->second);
        w.endObject();
    } else {
        w.null();
    }
    w.endObject();
}

// The side's text by page, or nullopt (and why) when it has none.
std::optional<ShownText> sideText(const Run&, const Record* r, std::string& why) {
    if (r == nullptr) {
        why = "not in this run";
        return std::nullopt;
    }
    if (r->status != Status::Ok) {
        why = "no text: " + std::string(statusName(r->status));
        return std::nullopt;
    }
    const auto text = readStoredText(*r, why);
    if (!text) {
        return std::nullopt;
    }
    return shownText(*text);
}

// The pages of a document that differ between the runs: a page of one text
// that the other lacks, or whose words are not the same.
std::vector<bool> differingPages(const std::optional<ShownText>& base,
                                 const std::optional<ShownText>& fresh) {
    const std::size_t pages =
        std::max(base ? base->pages.size() : 0, fresh ? fresh->pages.size() : 0);
    std::vector<bool> out(pages);
    for (std::size_t p = 0; p < pages; ++p) {
        const PageText* a = base && p < base->pages.size() ? &base->pages[p] : nullptr;
        const PageText* b = fresh && p < fresh->pages.size() ? &fresh->pages[p] : nullptr;
        out[p] = !a || !b || !sameWords(a->text, b->text);
    }
    return out;
}

struct Writer {
    const Comparison* comparison;
    const Run* baseRun;
    const Run& freshRun;
    fs::path folder;
    int renderPages;
    std::map<std::pair<std::size_t, std::size_t>, std::string> pictures; // (document, page) -> file
    // The first file that could not be written, from any of the threads:
    // the report is then not put in place.
    std::mutex failureMutex;
    std::string failure;

    void write(const fs::path& path, const std::string& bytes) {
        std::string error;
        if (!writeWholeFile(path, bytes, error)) {
            const std::lock_guard lock(failureMutex);
            if (failure.empty()) {
                failure = error;
            }
        }
    }

    static std::string pictureName(std::size_t n, std::size_t page) {
        return "pages/" + std::to_string(n) + "-" + std::to_string(page + 1) + ".png";
    }

    // The pictures a document's page will show: the first `renderPages` of
    // its pages that differ, when the texts can differ at all.
    void plan(std::size_t n, const Entry& e, const PdfDescription& pdf,
              std::vector<PagePicture>& out, std::vector<std::pair<std::size_t, std::size_t>>& at) {
        const Record* any = e.fresh ? e.fresh : e.base;
        if (!baseRun || renderPages == 0 || !any || !pdf.error.empty() ||
            (e.row && e.row->kind == Kind::Same && e.row->agreement &&
             e.row->agreement->value == 1)) {
            return;
        }
        std::string why;
        const auto base = sideText(*baseRun, e.base, why);
        const auto fresh = sideText(freshRun, e.fresh, why);
        if (!base && !fresh) {
            return;
        }
        const std::vector<bool> differs = differingPages(base, fresh);
        int planned = 0;
        for (std::size_t p = 0; p < differs.size() && planned < renderPages; ++p) {
            if (differs[p]) {
                ++planned;
                out.push_back({any->path,
                               static_cast<int>(p) + 1,
                               (folder / pictureName(n, p)).string(),
                               false,
                               {}});
                at.emplace_back(n, p);
            }
        }
    }

    void document(std::size_t n, const Entry& e, const PdfDescription& pdf) {
        std::string whyBase;
        std::string whyNew;
        const auto base = baseRun ? sideText(*baseRun, e.base, whyBase) : std::nullopt;
        const auto fresh = sideText(freshRun, e.fresh, whyNew);
        const std::size_t pages =
            std::max(base ? base->pages.size() : 0, fresh ? fresh->pages.size() : 0);
        const Record* any = e.fresh ? e.fresh : e.base;
        std::string out;
        json::Writer w(out);
        w.beginObject().member("name", e.document);
        w.key("base");
        baseRun ? writeSide(w, *baseRun, e.base, "base", e.baseQuality, nullptr) : (void)w.null();
        w.key("new");
        writeSide(w, freshRun, e.fresh, "new", e.freshQuality,
                  e.row && e.row->causes ? &*e.row->causes : nullptr);
        w.key("details").beginArray();
        if (e.row) {
            for (const std::string& d : e.row->details) {
                w.value(d);
            }
        }
        w.endArray();
        w.member("base_text_missing", base ? std::string() : whyBase)
            .member("new_text_missing", fresh ? std::string() : whyNew)
            .member("pages_left_out",
                    std::max(base ? base->pagesLeftOut : 0, fresh ? fresh->pagesLeftOut : 0))
            .member("page_shown_bytes", kPageShown)
            .member("pdf", any ? any->path : std::string())
            .member("pdf_error", pdf.error);
        w.key("pages").beginArray();
        const bool compared = baseRun != nullptr && (base || fresh);
        const std::vector<bool> differing = differingPages(base, fresh);
        for (std::size_t p = 0; p < pages; ++p) {
            const PageText* a = base && p < base->pages.size() ? &base->pages[p] : nullptr;
            const PageText* b = fresh && p < fresh->pages.size() ? &fresh->pages[p] : nullptr;
            const bool differs = compared && differing[p];
            const auto drawn = pictures.find({n, p});
            const std::string picture = drawn == pictures.end() ? std::string() : drawn->second;
            w.beginObject().member("differs", differs);
            // Most pages of two builds are the same bytes: those are written
            // once, on the new side.
            const bool same = a && b && a->bytes == b->bytes && a->text == b->text;
            const auto side = [&w](const char* key, const PageText* t, bool once) {
                w.key(key);
                if (t == nullptr) {
                    w.null();
                    return;
                }
                w.beginObject();
                once ? (void)w.member("same_as_new", true) : (void)w.member("text", t->text);
                w.member("bytes", t->bytes).member("cut", t->bytes > t->text.size()).endObject();
            };
            side("base", a, same);
            side("new", b, false);
            w.member("picture", picture);
            // The causes' spans on this page: [{"cause", "side", "from", "to"}].
            w.key("causes").null();
            w.endObject();
        }
        w.endArray().endObject();
        write(folder / "data" / "docs" / (std::to_string(n) + ".js"),
              scriptCall("FOLIVOX_DOC", std::to_string(n) + ",", out));
    }
};

const char* const kRowFields[] = {"name",   "kind",     "bs",      "ns",      "bp",   "np",
                                  "bt",     "nt",       "bm",      "nm",      "agr",  "approx",
                                  "detail", "producer", "creator", "version", "encr", "tagged",
                                  "unread", "causes",   "bv",      "nv",      "bkw",  "nkw"};

// The strings that recur from row to row (kinds, statuses, producers), each
// written once and then by its number: it halves what a browser has to read.
class Codes {
public:
    int code(const char* field, const std::string& value) {
        auto& list = lists_[field];
        const auto [it, added] = index_[field].try_emplace(value, static_cast<int>(list.size()));
        if (added) {
            list.push_back(value);
        }
        return it->second;
    }
    void write(json::Writer& w) const {
        w.beginObject();
        for (const auto& [field, list] : lists_) {
            w.key(field).beginArray();
            for (const std::string& value : list) {
                w.value(value);
            }
            w.endArray();
        }
        w.endObject();
    }

private:
    std::map<std::string, std::vector<std::string>> lists_;
    std::map<std::string, std::unordered_map<std::string, int>> index_;
};

// A row as the fields of kRowFields, numbers for the strings of `codes`, 0
// or 1 for a truth, and the nulls at its end left out.
// Every ok text's measures, read back from its run folder where compare or
// summary kept them; those compare measured already are taken as they are.
// A text of the new run with the base's bytes is measured once: most texts
// of two builds are.
void measureEntries(std::vector<Entry>& entries, const Run* base, const Run& fresh) {
    Lexicon lexicon;
    const auto sameText = [](const Entry& e) {
        return e.base && e.fresh && e.baseQuality && e.base->status == Status::Ok &&
               !e.base->text.empty() && !e.fresh->text.empty() && !e.base->sha256.empty() &&
               e.base->sha256 == e.fresh->sha256 && e.base->length == e.fresh->length;
    };
    const auto fill = [&](const Run& run, auto side, auto quality) {
        std::vector<const Record*> records;
        std::vector<Entry*> owners;
        std::vector<Quality> known;
        for (Entry& e : entries) {
            const Record* r = e.*side;
            if (r && r->status == Status::Ok && !(e.*quality)) {
                records.push_back(r);
                owners.push_back(&e);
                known.push_back(side == &Entry::fresh && sameText(e) ? e.baseQuality : nullptr);
            }
        }
        const std::vector<Quality> measured = measureRecords(run, records, lexicon, known);
        for (std::size_t k = 0; k < owners.size() && k < measured.size(); ++k) {
            owners[k]->*quality = measured[k];
        }
    };
    for (Entry& e : entries) {
        if (e.row) {
            e.baseQuality = e.row->baseQuality;
            e.freshQuality = e.row->freshQuality;
        }
    }
    if (base) {
        fill(*base, &Entry::base, &Entry::baseQuality);
    }
    fill(fresh, &Entry::fresh, &Entry::freshQuality);
}

void writeRow(json::Writer& w, Codes& codes, const Entry& e, const PdfDescription& pdf) {
    const auto coded = [&](const char* field, const std::optional<std::string>& value) {
        value ? (void)w.value(codes.code(field, *value)) : (void)w.null();
    };
    const auto status = [&](const Record* r) {
        coded("status", r ? std::optional<std::string>(statusName(r->status)) : std::nullopt);
    };
    const auto pages = [&w](const Record* r) {
        r ? (void)w.value(r->pages) : (void)w.null();
    };
    const auto seconds = [&w](const Record* r) {
        r ? (void)w.value(r->seconds) : (void)w.null();
    };
    const auto peak = [&w](const Record* r) {
        r ? (void)w.value(static_cast<long long>(r->peakKb)) : (void)w.null();
    };
    const auto truth = [&w](bool value) {
        w.value(value ? 1 : 0);
    };
    w.beginArray().value(e.document);
    coded("kind", std::string(e.row ? nameOf(e.row->kind) : ""));
    status(e.base);
    status(e.fresh);
    pages(e.base);
    pages(e.fresh);
    seconds(e.base);
    seconds(e.fresh);
    peak(e.base);
    peak(e.fresh);
    if (e.row && e.row->agreement) {
        // Six decimals tell documents apart in a sort and keep the data small.
        w.value(std::round(e.row->agreement->value * 1e6) / 1e6);
        truth(e.row->agreement->approximate);
    } else {
        w.null();
        truth(false);
    }
    w.value(e.row && !e.row->details.empty()           ? e.row->details.front()
            : e.fresh && e.fresh->status != Status::Ok ? detailOf(*e.fresh)
                                                       : std::string());
    coded("producer", pdf.producer);
    coded("creator", pdf.creator);
    coded("version", pdf.version);
    truth(pdf.encrypted);
    truth(pdf.tagged);
    truth(!pdf.error.empty());
    w.beginArray();
    if (e.row && e.row->causes) {
        for (const CauseFigure& c : e.row->causes->causes) {
            w.value(nameOf(c.cause));
        }
    }
    w.endArray();
    const auto verdict = [&](const Quality& q) {
        coded("verdict", q ? std::optional<std::string>(nameOf(q->assessment.document.verdict))
                           : std::nullopt);
    };
    verdict(e.baseQuality);
    verdict(e.freshQuality);
    const auto known = [&w](const Quality& q) {
        const auto rate = q ? q->measures.document.knownWordRate() : std::nullopt;
        rate ? (void)w.value(std::round(*rate * 1e4) / 1e4) : (void)w.null();
    };
    known(e.baseQuality);
    known(e.freshQuality);
    w.endArray();
}

// The folders that reports into the same place left unfinished (stopped,
// killed, the machine gone down): no report holds their lock any more.
void removeAbandoned(const fs::path& parent, const std::string& prefix) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(parent, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0 || !entry.is_directory(ec) || entry.is_symlink(ec)) {
            continue;
        }
        const run::UniqueFd folder(
            ::open(entry.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder && ::flock(folder.get(), LOCK_EX | LOCK_NB) == 0) {
            fs::remove_all(entry.path(), ec);
        }
    }
}

// `from` put where `to` is: swapped with an earlier report in one step,
// which is then removed.
bool putInPlace(const fs::path& from, const fs::path& to, std::string& error) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec))) {
        if (!fs::is_directory(to, ec) || (!fs::is_empty(to, ec) && !fs::exists(to / kMarker, ec))) {
            error = "'" + to.string() +
                    "' exists and is no report folder: it is left alone (give another -o)";
            return false;
        }
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0) {
            error = "cannot replace '" + to.string() + "': " + std::strerror(errno);
            return false;
        }
        fs::remove_all(from, ec);
        return true;
    }
    fs::rename(from, to, ec);
    if (ec) {
        error = "cannot move the report to '" + to.string() + "': " + ec.message();
        return false;
    }
    return true;
}

} // namespace

bool writeHtmlReport(const Comparison* comparison, const Run& fresh, const std::string& dir,
                     int renderPages) {
    const auto fail = [](const std::string& why) {
        std::fprintf(stderr, "folivox-probe report: %s\n", visible(why).c_str());
        return false;
    };
    const std::string assets = findAssets();
    if (assets.empty()) {
        return fail("the report's page (report/index.html) is not installed beside folivox-probe");
    }
    fs::path target = fs::absolute(fs::path(dir)).lexically_normal();
    if (target.filename().empty()) {
        target = target.parent_path();
    }
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    const std::string partial = "." + target.filename().string() + ".partial-";
    removeAbandoned(target.parent_path(), partial);
    // Made under another name, locked, and only then given the name that
    // removeAbandoned looks for: it never sees one unlocked that is in use.
    std::string pattern =
        (target.parent_path() / ("." + target.filename().string() + ".new-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return fail("cannot make a folder beside '" + target.string() +
                    "': " + std::strerror(errno));
    }
    const fs::path temp = target.parent_path() / (partial + pattern.substr(pattern.size() - 6));
    // Held while the report is written: a folder whose lock is free was
    // left by a report that did not finish.
    const run::UniqueFd held(::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!held || ::flock(held.get(), LOCK_EX | LOCK_NB) != 0 ||
        ::renameat2(AT_FDCWD, pattern.c_str(), AT_FDCWD, temp.c_str(), RENAME_NOREPLACE) != 0) {
        const int error = errno;
        fs::remove_all(pattern, ec);
        return fail("cannot make a folder beside '" + target.string() +
                    "': " + std::strerror(error));
    }
    bool ok = false;
    std::string error;
    try {
        fs::copy(assets, temp, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::create_directories(temp / "data" / "docs");
        fs::create_directories(temp / "pages");

        std::vector<Entry> entries;
        if (comparison) {
            for (const Row& row : comparison->rows) {
                entries.push_back({row.document, row.base, row.fresh, &row, {}, {}});
            }
        } else {
            for (const Record& r : fresh.records) {
                entries.push_back({r.document, nullptr, &r, nullptr, {}, {}});
            }
        }
        measureEntries(entries, comparison ? comparison->base : nullptr, fresh);
        // A record names its PDF by a path outside the run folder, and a run
        // folder may come from anyone: only a file that is the record's PDF
        // (its size and time as recorded, else its SHA-256) is described
        // and pictured, so that no record can put another file in the report.
        std::vector<PdfToDescribe> pdfs;
        std::vector<std::size_t> notTheirs;
        for (const Entry& e : entries) {
            const Record* r = e.fresh ? e.fresh : e.base;
            const run::FileStamp now = run::stampOf(r->path);
            const bool same =
                !r->pdfSha256.empty() &&
                ((r->pdfMtimeNs != 0 && now.size == r->size && now.mtimeNs == r->pdfMtimeNs) ||
                 sha256OfFile(r->path) == r->pdfSha256);
            if (!same && !r->path.empty()) {
                notTheirs.push_back(pdfs.size());
            }
            pdfs.push_back({same ? r->path : std::string(), r->pdfSha256});
        }
        const std::string cache =
            fresh.folders.empty() ? std::string()
                                  : (fs::path(fresh.parts.empty() ? fresh.folders.front()
                                                                  : fresh.parts.front().folder) /
                                     "report-cache.jsonl")
                                        .string();
        std::vector<PdfDescription> described = describePdfs(pdfs, cache);
        for (std::size_t i : notTheirs) {
            described[i].error = "the file at its path is not the PDF of its record (SHA-256)";
        }

        Writer writer{
            comparison, comparison ? comparison->base : nullptr, fresh, temp, renderPages, {}, {},
            {}};
        // The pictures first, drawn a core each, then the documents' pages
        // that show them.
        std::vector<PagePicture> planned;
        std::vector<std::pair<std::size_t, std::size_t>> plannedAt;
        for (std::size_t n = 0; n < entries.size(); ++n) {
            writer.plan(n, entries[n], described[n], planned, plannedAt);
        }
        const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
        corpus::renderPages(planned, static_cast<int>(std::clamp(cores, 1L, 8L)));
        for (std::size_t k = 0; k < planned.size(); ++k) {
            if (planned[k].drawn) {
                writer.pictures[plannedAt[k]] =
                    Writer::pictureName(plannedAt[k].first, plannedAt[k].second);
            }
        }
        std::string out;
        json::Writer w(out);
        w.beginObject().member("format", 1).member("generated", run::isoNow());
        w.key("base");
        comparison ? writeRun(w, *comparison->base) : (void)w.null();
        w.key("new");
        writeRun(w, fresh);
        w.key("comparison");
        if (comparison) {
            w.beginObject().member("min_agreement", comparison->options.minAgreement);
            w.member("regressed", comparison->regressed());
            w.key("warnings").beginArray();
            for (const std::string& warning : comparison->warnings) {
                w.value(warning);
            }
            w.endArray();
            w.key("totals").beginObject();
            for (const auto& [name, n] : comparison->totals) {
                w.member(name, n);
            }
            w.endObject().endObject();
        } else {
            w.null();
        }
        w.key("fields").beginArray();
        for (const char* field : kRowFields) {
            w.value(field);
        }
        w.endArray();
        w.key("rows").beginArray();
        Codes codes;
        for (std::size_t n = 0; n < entries.size(); ++n) {
            writeRow(w, codes, entries[n], described[n]);
        }
        w.endArray();
        inParallel(entries.size(),
                   [&](std::size_t n) { writer.document(n, entries[n], described[n]); });
        w.key("codes");
        codes.write(w);
        w.member("pictures", writer.pictures.size()).endObject();
        writer.write(temp / "data" / "overview.js", scriptCall("FOLIVOX_OVERVIEW", "", out));
        writer.write(temp / kMarker, "");
        // Only a report whose every file was written whole takes the place
        // of the last one.
        error = writer.failure;
        ok = error.empty() && putInPlace(temp, target, error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!ok) {
        fs::remove_all(temp, ec);
        return fail(error);
    }
    fs::permissions(target,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    ec);
    return true;
}

int reportRuns(const ReportOptions& options) {
    std::string error;
    const auto freshRun = loadRun({options.run}, error);
    if (!freshRun) {
        std::fprintf(stderr, "folivox-probe report: %s\n", visible(error).c_str());
        return 2;
    }
    std::optional<Run> baseRun;
    if (!options.base.empty()) {
        baseRun = loadRun({options.base}, error);
        if (!baseRun) {
            std::fprintf(stderr, "folivox-probe report: %s\n", visible(error).c_str());
            return 2;
        }
    }
    std::vector<const Run*> read{&*freshRun};
    if (baseRun) {
        read.push_back(&*baseRun);
    }
    if (const std::string refusal = outputRefusal({"-o", options.output, true}, read);
        !refusal.empty()) {
        std::fprintf(stderr, "folivox-probe report: %s\n", refusal.c_str());
        return 2;
    }
    std::optional<Comparison> c;
    if (baseRun) {
        CompareOptions compareOptions;
        compareOptions.allowIncomplete = true;
        c = compare(*baseRun, *freshRun, compareOptions);
    }
    if (!writeHtmlReport(c ? &*c : nullptr, *freshRun, options.output, options.renderPages)) {
        return 2;
    }
    // Chromium refuses to start as root without its sandbox switched off.
    const std::string index =
        shellWord((fs::absolute(options.output).lexically_normal() / "index.html").string());
    std::printf("report in %s; open it in a browser, for example: %s %s\n", index.c_str(),
                ::geteuid() == 0 ? "chromium --no-sandbox" : "xdg-open", index.c_str());
    return 0;
}

} // namespace corpus
