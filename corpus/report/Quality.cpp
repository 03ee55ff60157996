/*
 * Turns the texts of run records into measures and verdicts, keeps the measures as JSON entries,
 * and writes both out as members of the JSON reports. measureRecords() hands each record to
 * measureOne() in parallel, which takes measures found elsewhere first, then a valid entry from
 * the run folder, and reads and measures the stored text last. The verdict is not part of an
 * entry: it is worked out anew from the measures and the record's error text. One table of
 * counters drives both the writing and the reading of entries, so the two cannot drift apart.
 */
#include "corpus/report/Quality.h"
#include "corpus/report/Parallel.h"
#include "corpus/store/Files.h"

#include "corpus/store/Numbers.h"
#include "corpus/store/Sha256.h"
#include "corpus/store/Stored.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace corpus {

namespace {

namespace fs = std::filesystem;

// Raised whenever what a measure means changes: older entries are then
// measured again rather than read.
constexpr int kCacheVersion = 9;

// A pointer to member lets one loop reach the same field in whichever Measures object it is given.
struct Counter {
    const char* name;
    std::uint64_t Measures::*member;
};

// writeCounts() writes every row and measuresFrom() demands every row, so an entry that lacks a
// newly added counter is rejected and its text measured again. The same rows appear in the
// reports, through writeMeasureMembers().
constexpr Counter kCounters[] = {
    {"characters", &Measures::characters},
    {"words", &Measures::words},
    {"lines", &Measures::lines},
    {"pages", &Measures::pages},
    {"letters", &Measures::letters},
    {"checked_words", &Measures::checkedWords},
    {"known_words", &Measures::knownWords},
    {"non_ascii", &Measures::nonAscii},
    {"replacement", &Measures::replacement},
    {"private_use", &Measures::privateUse},
    {"controls", &Measures::controls},
    {"invalid_bytes", &Measures::invalidBytes},
    {"misread_utf8", &Measures::misreadUtf8},
    {"misread_legacy", &Measures::misreadLegacy},
    {"glyph_codes", &Measures::glyphCodes},
    {"empty_pages", &Measures::emptyPages},
    {"run_together", &Measures::runTogether},
    {"letter_spaced", &Measures::letterSpaced},
    {"doubled_words", &Measures::doubledWords},
    {"text_lines", &Measures::textLines},
    {"repeated_lines", &Measures::repeatedLines},
    {"ideographic_words", &Measures::ideographicWords},
    {"lone_ideographs", &Measures::loneIdeographs},
    {"script_checked", &Measures::scriptChecked},
    {"script_uncommon", &Measures::scriptUncommon},
    {"ligatures", &Measures::ligatures},
    {"soft_hyphens", &Measures::softHyphens},
    {"hyphenated_line_ends", &Measures::hyphenatedLineEnds},
};

// Writes members into an object the caller has already opened. Cache entries and reports share it,
// so a key changed here changes in both.
void writeCounts(json::Writer& w, const Measures& m) {
    w.member("language", m.language)
        .member("language_share", m.languageShare)
        .member("dictionary", m.dictionary);
    for (const Counter& c : kCounters) {
        // The member access binds tighter than the pointer-to-member operator: this is
        // m.*(c.member).
        w.member(c.name, m.*c.member);
    }
    // Script names are data, so they get an object of their own, where they cannot collide with
    // the fixed keys.
    w.key("script_letters").beginObject();
    for (const auto& [script, n] : m.scriptLetters) {
        w.member(script, n);
    }
    w.endObject();
}

// The inverse of writeCounts(), all or nothing: one member that is absent or of the wrong type
// gives up the whole object, so a damaged entry is never read as zeros.
std::optional<Measures> measuresFrom(const json::Value& v) {
    if (v.type != json::Value::Type::Object) {
        return std::nullopt;
    }
    Measures m;
    const json::Value* language = v.find("language");
    const json::Value* share = v.find("language_share");
    const json::Value* dictionary = v.find("dictionary");
    const json::Value* scripts = v.find("script_letters");
    // The types are checked here because the fields str, num, boolean and members are read
    // directly below.
    if (!language || language->type != json::Value::Type::String || !share ||
        share->type != json::Value::Type::Number || !dictionary ||
        dictionary->type != json::Value::Type::Bool || !scripts ||
        scripts->type != json::Value::Type::Object) {
        return std::nullopt;
    }
    m.language = language->str;
    m.languageShare = share->num;
    m.dictionary = dictionary->boolean;
    for (const Counter& c : kCounters) {
        const json::Value* n = v.find(c.name);
        // An absent counter and one that integer() refuses end the same way, as an empty value.
        const auto value = n ? n->integer<std::uint64_t>() : std::nullopt;
        if (!value) {
            return std::nullopt;
        }
        m.*c.member = *value;
    }
    for (const auto& [script, n] : scripts->members) {
        const auto value = n.integer<std::uint64_t>();
        if (!value) {
            return std::nullopt;
        }
        m.scriptLetters[script] = *value;
    }
    return m;
}

// A new file in place of the old, whole or not at all: another command may
// read the folder meanwhile. A run folder that cannot be written to is
// measured again next time, nothing worse.
void writeAtomically(const std::string& path, const std::string& content) {
    // Shared by the threads of inParallel(): the process number keeps two commands apart, the
    // serial two threads of one command. Process 4711 writes first to PATH.tmp.4711.0, then to
    // PATH.tmp.4711.1.
    static std::atomic<unsigned> serial{0};
    const std::string temporary =
        path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(serial.fetch_add(1));
    {
        // The inner scope closes the stream before the rename below, so the file is complete when
        // it gets its final name.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        // A failed open or write leaves the stream in a failed state, which shows here at the
        // latest. The partial file is removed and the old one stays as it was.
        if (!out.flush()) {
            out.close();
            std::error_code ec;
            fs::remove(temporary, ec);
            return;
        }
    }
    std::error_code ec;
    // The temporary file lies in the same folder, hence on the same file system, where a rename
    // replaces the target in one step.
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary, ec);
    }
}

// The hash becomes a file name, so only 64 lowercase hex digits are accepted. A recorded value
// with a slash, a dot or a capital never enters a path.
bool isHex64(const std::string& s) {
    return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Returns null for a record that is not ok or whose text cannot be read. An entry that is missing,
// damaged or outdated is no error: the text is measured and the entry replaced.
Quality measureOne(const Record& r, Lexicon& lexicon, const Quality& known) {
    if (r.status != Status::Ok) {
        return nullptr;
    }
    // An empty run folder leaves cacheFile empty too, which below means that no entry is looked
    // for and none is written.
    const std::string folder = r.folder.empty() ? std::string() : r.folder + "/measures";
    std::string key = r.sha256;
    std::string cacheFile;
    if (!folder.empty() && isHex64(key) && !r.text.empty()) {
        cacheFile = folder + "/" + key + ".json";
        if (known) {
            // This run's folder keeps them too, for the commands that read
            // this run alone; a look at the folder costs far less than
            // reading and parsing the entry.
            std::error_code ec;
            // Written only when the file is surely absent. If the look itself fails, nothing is
            // tried, and the known measures are returned all the same.
            if (!fs::exists(cacheFile, ec) && !ec) {
                fs::create_directories(folder, ec);
                writeAtomically(cacheFile, toCacheEntry(known->measures, key, r.length));
            }
            return known;
        }
        if (const auto entry = readWhole(cacheFile)) {
            if (auto measures = fromCacheEntry(*entry, key, r.length)) {
                auto q = std::make_shared<TextQuality>();
                q->measures = std::move(*measures);
                // Assessed on each load, so a change to assess() takes effect without raising
                // kCacheVersion, which concerns the measures alone.
                q->assessment = assess(q->measures, r.errorText);
                return q;
            }
        }
    }
    // Reached when the record has no usable entry name, for instance no folder or a malformed
    // hash. Known measures still spare the reading.
    if (known) {
        return known;
    }
    // A text refused or damaged is not measured: its figures would be of
    // other bytes than the library's.
    std::string why;
    const std::optional<std::string> text = readStoredText(r, why);
    if (!text) {
        return nullptr;
    }
    auto q = std::make_shared<TextQuality>();
    q->measures = measureText(*text, lexicon);
    q->assessment = assess(q->measures, r.errorText);
    // Only a text whose bytes are the ones recorded gets an entry under
    // their hash.
    if (!cacheFile.empty() && text->size() == r.length && sha256Hex(*text) == key) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        writeAtomically(cacheFile, toCacheEntry(q->measures, key, r.length));
    }
    return q;
}

} // namespace

// The version, hash and length come first as the entry's identity, which fromCacheEntry()
// compares. Then follow the whole document's counts and an array with one object a page, in page
// order.
std::string toCacheEntry(const TextMeasures& measures, const std::string& sha256,
                         std::uint64_t length) {
    std::string out;
    json::Writer w(out);
    w.beginObject()
        .member("version", kCacheVersion)
        .member("sha256", sha256)
        .member("length", length)
        .key("document")
        .beginObject();
    writeCounts(w, measures.document);
    w.endObject().key("pages").beginArray();
    for (const Measures& page : measures.pages) {
        w.beginObject();
        writeCounts(w, page);
        w.endObject();
    }
    w.endArray().endObject();
    out += '\n';
    return out;
}

// Accepts an entry only if it names this very version, hash and length, and if every part of it
// can be read.
std::optional<TextMeasures> fromCacheEntry(std::string_view entry, const std::string& sha256,
                                           std::uint64_t length) {
    const auto v = json::parse(entry);
    // The defaults are chosen to fail: a missing version reads as -1, which is no valid version,
    // and a missing length reads as length + 1, so for a text of 100 bytes as 101.
    if (!v || v->type != json::Value::Type::Object || v->int64Or("version", -1) != kCacheVersion ||
        v->stringOr("sha256") != sha256 || v->uint64Or("length", length + 1) != length) {
        return std::nullopt;
    }
    const json::Value* document = v->find("document");
    const json::Value* pages = v->find("pages");
    if (!document || !pages || pages->type != json::Value::Type::Array) {
        return std::nullopt;
    }
    TextMeasures out;
    auto d = measuresFrom(*document);
    if (!d) {
        return std::nullopt;
    }
    out.document = std::move(*d);
    for (const json::Value& page : pages->items) {
        auto p = measuresFrom(page);
        if (!p) {
            return std::nullopt;
        }
        out.pages.push_back(std::move(*p));
    }
    // The document's own page count must match the array, so an entry that lost or gained pages is
    // refused although each page parses.
    if (out.pages.size() != out.document.pages) {
        return std::nullopt;
    }
    return out;
}

// Each record knows its run folder, which is all of the run its text needs.
std::vector<Quality> measureRecords(const Run&, const std::vector<const Record*>& records,
                                    Lexicon& lexicon, const std::vector<Quality>& known) {
    // Sized before the threads start: each task writes its own slot k, so the results need no lock
    // and stay in the order of the records.
    std::vector<Quality> out(records.size());
    inParallel(records.size(), [&](std::size_t k) {
        // A null record yields a null result, which lets a caller keep its own indices aligned.
        // `known` may be shorter than `records` or empty; the records beyond its end count as not
        // known.
        out[k] = records[k]
                     ? measureOne(*records[k], lexicon, k < known.size() ? known[k] : nullptr)
                     : nullptr;
    });
    return out;
}

std::string knownWordText(const Measures& m) {
    // The rate is optional, and its absence is told apart from a rate of zero, which prints as
    // 0.0000.
    const auto rate = m.knownWordRate();
    return rate ? fixed(*rate, 4) : "n/a";
}

namespace {

// Adds the derived rates and shares to the raw counts. It opens no object, so that writeQuality()
// can put these members beside a page's verdict in the same object. Entries hold the counts alone,
// since the rates follow from them.
void writeMeasureMembers(json::Writer& w, const Measures& m) {
    writeCounts(w, m);
    w.member("known_word_rate", m.knownWordRate())
        .member("damaged", m.damaged())
        .member("damaged_share", m.damagedShare())
        .member("letter_spaced_share", m.share(m.letterSpaced))
        .member("doubled_share", m.share(m.doubledWords))
        .member("run_together_share", m.share(m.runTogether))
        .member("repeated_line_share", m.repeatedLineShare())
        .member("lone_ideograph_share", m.loneIdeographShare());
}

} // namespace

void writeMeasures(json::Writer& w, const Measures& m) {
    w.beginObject();
    writeMeasureMembers(w, m);
    w.endObject();
}

namespace {

// Writes an array as a bare value: inside an object the caller must have written the key before.
void writeFindings(json::Writer& w, const std::vector<Finding>& findings) {
    w.beginArray();
    for (const Finding& f : findings) {
        w.beginObject().member("measure", f.measure).member("text", f.text).endObject();
    }
    w.endArray();
}

} // namespace

// Needs an open object and leaves it open, so the caller can go on with members of its own.
void writeAssessmentMembers(json::Writer& w, const Assessment& a) {
    w.member("verdict", nameOf(a.verdict));
    w.key("findings");
    writeFindings(w, a.findings);
    w.key("untold").beginArray();
    for (const Untold& u : a.untold) {
        w.beginObject()
            .member("reason", u.reason)
            .member("about", u.about)
            .member("text", u.text)
            .endObject();
    }
    w.endArray();
}

// Writes one complete object. Page numbers in it start at 1, while the vectors are indexed from 0.
void writeQuality(json::Writer& w, const TextQuality& q) {
    w.beginObject();
    writeAssessmentMembers(w, q.assessment.document);
    w.key("empty_pages").beginArray();
    for (std::size_t k = 0; k < q.measures.pages.size(); ++k) {
        if (q.measures.pages[k].emptyPages > 0) {
            // Index 0 is page 1.
            w.value(k + 1);
        }
    }
    w.endArray();
    // Each list's key is the verdict's name followed by "_pages". All three are written even when
    // empty, so a reader finds the same keys in every report.
    for (const Verdict v : {Verdict::Unjudged, Verdict::Suspect, Verdict::Garbled}) {
        w.key(std::string(nameOf(v)) + "_pages").beginArray();
        // What pagesOf() gives goes out as it is, without the + 1 of the loops over indices.
        for (const std::size_t page : q.assessment.pagesOf(v)) {
            w.value(page);
        }
        w.endArray();
    }
    w.key("measures");
    writeMeasures(w, q.measures.document);
    // Each page's verdict beside its measures.
    w.key("pages").beginArray();
    for (std::size_t k = 0; k < q.measures.pages.size(); ++k) {
        w.beginObject().member("page", k + 1);
        // A page with no assessment of its own still gets its number and measures; only the
        // verdict members are left out.
        if (k < q.assessment.pages.size()) {
            writeAssessmentMembers(w, q.assessment.pages[k]);
        }
        writeMeasureMembers(w, q.measures.pages[k]);
        w.endObject();
    }
    w.endArray().endObject();
}

// The findings for and against are kept in two lists, each in the form that writeFindings() also
// gives a verdict's findings.
void writeJudgement(json::Writer& w, const Judgement& j) {
    w.beginObject().member("side", nameOf(j.side));
    w.key("better");
    writeFindings(w, j.better);
    w.key("worse");
    writeFindings(w, j.worse);
    w.endObject();
}

} // namespace corpus
