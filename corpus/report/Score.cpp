// folivox-probe score: a run's texts, and any extractor's, against reference
// texts.

#include "corpus/quality/Similarity.h"
#include "corpus/report/Parallel.h"
#include "corpus/report/Quality.h"
#include "corpus/report/Reports.h"
#include "corpus/store/Files.h"
#include "corpus/store/Json.h"
#include "corpus/store/Numbers.h"
#include "corpus/store/Outputs.h"
#include "corpus/store/Request.h"
#include "corpus/store/Runs.h"
#include "corpus/store/Stored.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

namespace corpus {

namespace fs = std::filesystem;

namespace {

// The bytes of a document's reference and texts beyond which it is scored
// alone rather than beside others.
constexpr std::uintmax_t kAlone = 64u << 20;

// Where the texts come from: the run, or a folder of texts.
struct Source {
    std::string name; // as the table shows it
    std::string folder;
    // Decides where a text comes from: the row's record for a run, the map `texts` for a folder.
    bool isRun = false;
    // Kept per source, since only a run has a request that may put lines of its own on each page.
    ScoreRules rules;
    std::map<std::string, std::string> texts; // a folder's, by stem (see stemOf)
};

// A document's text from one source, and how it fared.
struct Scored {
    // An index into the vectors of sources and of means.
    std::size_t source = 0;
    std::string document;
    // Points into the loaded run, which must outlive the rows. When there is a run, the rows of
    // the text folders carry the record too, so isRun and not this pointer tells the kind of
    // source.
    const Record* record = nullptr; // the run's
    // Empty for a run, and for a folder that holds no text of this document.
    std::string text;               // a folder's text file
    std::string reference;          // its file
    bool hasReference = false;
    std::string note; // why there is no figure
    std::optional<TextScore> score;
    // Set only when a minimum score was asked for; the table and the JUnit report rely on that
    // when they read the minimum.
    bool failed = false;
};

// A folder's last component ("texts/" and "./texts" are "texts").
std::string lastName(const std::string& folder) {
    std::error_code ec;
    fs::path p = fs::absolute(folder, ec).lexically_normal();
    if (p.filename().empty()) {
        p = p.parent_path();
    }
    return ec || p.filename().empty() ? folder : p.filename().string();
}

// The name without a last ".pdf" of any case: NAME.pdf's reference and
// texts may be NAME.pdf.txt or NAME.txt.
std::string stemOf(std::string name) {
    const std::size_t n = name.size();
    // Setting bit 0x20 makes ASCII capitals small. "A.PDF" becomes "A", a bare ".pdf" stays, and
    // of "a.pdf.pdf" only the last ending goes.
    if (n > 4 && name[n - 4] == '.' && (name[n - 3] | 0x20) == 'p' && (name[n - 2] | 0x20) == 'd' &&
        (name[n - 1] | 0x20) == 'f') {
        name.resize(n - 4);
    }
    return name;
}

// The .txt files under `folder` by stem, NAME.pdf.txt before NAME.txt;
// anything else there (the PDFs themselves) is passed over. False, with
// the reason, when the folder cannot be read through.
bool textsUnder(const std::string& folder, std::map<std::string, std::string>& out,
                std::string& error) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    // The iterator's paths are `folder` and a separator before the name:
    // cut off as a string, as lexically_relative would cost more than the
    // rest for a folder of 100 000 references.
    const std::size_t skip = folder.size() + (folder.ends_with('/') ? 0 : 1);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // A separate error code, so that an entry whose type cannot be told is passed over, while
        // `ec` alone ends the walk.
        std::error_code type;
        const std::string& full = it->path().native();
        // The size test asks for at least one character before ".txt", so a file named just ".txt"
        // is no text.
        if (full.size() <= skip + 4 || !full.ends_with(".txt") || !it->is_regular_file(type)) {
            continue;
        }
        const std::string name = full.substr(skip);
        const std::string document = name.substr(0, name.size() - 4);
        const std::string stem = stemOf(document);
        // A directory is listed in no particular order, so the preference must hold either way.
        // After a.txt, a.pdf.txt has the stem "a" but the name "a.pdf" and replaces it; the other
        // way round, a.txt has equal stem and name and changes nothing.
        const auto [at, fresh] = out.emplace(stem, it->path().string());
        if (!fresh && stem != document) {
            at->second = it->path().string();
        }
    }
    // Covers both a folder that could not be opened and a walk that broke off midway. `out` may
    // then hold part of the files, so callers must not use it.
    if (ec) {
        error = "cannot read '" + visible(folder) + "': " + ec.message();
        return false;
    }
    return true;
}

// Where the bytes stop being UTF-8, if they do.
std::optional<std::size_t> notUtf8At(std::string_view bytes) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int64_t>(bytes.size());
    for (std::int64_t i = 0; i < length;) {
        // U8_NEXT counts in 32-bit integers, so positions are kept relative to s + i and a window
        // is at most 1 << 30 bytes.
        const auto window = static_cast<std::int32_t>(std::min<std::int64_t>(length - i, 1 << 30));
        std::int32_t k = 0;
        while (k < window) {
            // U8_NEXT moves k past what it reads, so the start is kept for the report of a
            // malformed sequence.
            const std::int32_t at = k;
            UChar32 c;
            U8_NEXT(s + i, k, window, c);
            if (c < 0) {
                return static_cast<std::size_t>(i + at);
            }
        }
        i += k;
    }
    return std::nullopt;
}

// A "+" after the number marks a similarity that is not exact, as in "0.9312+"; "n/a" means that
// there is none.
std::string figure(const std::optional<CharacterSimilarity>& c) {
    if (!c) {
        return "n/a";
    }
    return fixed(c->value, 4) + (c->exact ? "" : "+");
}

// Columns a terminal gives a code point: none for combining marks, two
// for wide and full-width ones.
std::size_t columnsOf(UChar32 c) {
    const auto category = u_charType(c);
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK) {
        return 0;
    }
    // Characters whose width is ambiguous count as one column, like all that are neither wide nor
    // full-width.
    const auto width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

// `name` (valid UTF-8, as visible() makes it) in exactly `width` columns:
// padded, or its middle cut out for "…", so that the head and the file
// name at its end both show and the columns after it stay aligned.
std::string fitted(const std::string& name, std::size_t width) {
    // Each mark is a character's boundary, so a cut at a mark never splits a character.
    std::vector<std::pair<std::size_t, std::size_t>> marks; // byte offset, columns so far
    std::size_t columns = 0;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(name.size());) {
        marks.emplace_back(static_cast<std::size_t>(i), columns);
        UChar32 c;
        U8_NEXT(name.data(), i, static_cast<std::int32_t>(name.size()), c);
        columns += columnsOf(c < 0 ? 0xfffd : c);
    }
    // The end is a mark as well, where the search for the tail starts with nothing taken.
    marks.emplace_back(name.size(), columns);
    if (columns <= width) {
        return name + std::string(width - columns, ' ');
    }
    const std::size_t room = width - 1;
    const std::size_t head = room / 3;
    std::size_t cut = 0;
    while (cut + 1 < marks.size() && marks[cut + 1].second <= head) {
        ++cut;
    }
    std::size_t resume = marks.size() - 1;
    // Grows the tail backwards as long as it fits beside the head. Columns the head could not use,
    // because a wide character would have passed its third, go to the tail.
    while (resume > cut && columns - marks[resume - 1].second <= room - marks[cut].second) {
        --resume;
    }
    std::string out = name.substr(0, marks[cut].first) + "…" + name.substr(marks[resume].first);
    const std::size_t used = marks[cut].second + 1 + columns - marks[resume].second;
    // A wide character that no longer fits can leave a column free, which is filled so that the
    // width is exact.
    return out + std::string(width - used, ' ');
}

// Reports a failure and returns, so the caller can still write its other report before it ends
// with an error.
bool writeReport(const std::string& path, const std::string& content) {
    std::string error;
    if (!replaceFile(path, content, error)) {
        std::fprintf(stderr, "folivox-probe score: %s\n", error.c_str());
        return false;
    }
    return true;
}

// The means over one source's documents with a figure.
struct Means {
    // These are sums until mean() divides them. Characters have a count of their own, as a scored
    // text may lack a character similarity.
    double characters = 0, precision = 0, recall = 0, f1 = 0, agreement = 0;
    int documents = 0, scored = 0, withCharacters = 0, failures = 0, without = 0;
    void add(const Scored& s) {
        ++documents;
        failures += s.failed ? 1 : 0;
        without += s.hasReference ? 0 : 1;
        // A row without a score still counts as a document and perhaps as a failure, but adds
        // nothing to the sums.
        if (!s.score) {
            return;
        }
        ++scored;
        if (s.score->characters) {
            ++withCharacters;
            characters += s.score->characters->value;
        }
        precision += s.score->words.precision;
        recall += s.score->words.recall;
        f1 += s.score->words.f1;
        agreement += s.score->agreement.value;
    }
};

// No documents give no mean, rather than a division by zero or a misleading 0.
std::optional<double> mean(double sum, int n) {
    return n > 0 ? std::optional<double>(sum / n) : std::nullopt;
}

std::string meanText(double sum, int n) {
    const auto m = mean(sum, n);
    return m ? fixed(*m, 4) : std::string("n/a");
}

// Leaves either a score or a note that says why there is none; a text too long for a character
// similarity gets both. A missing or unreadable text is a failure only when a minimum score was
// asked for.
void scoreOne(Scored& s, const std::string& reference, const Source& source, const Run*,
              const ScoreOptions& o) {
    std::optional<std::string> text;
    std::string why;
    if (source.isRun) {
        const Record& r = *s.record;
        if (r.status != Status::Ok) {
            s.note = std::string("no text: ") + std::string(statusName(r.status));
            s.failed = o.minScore.has_value();
            return;
        }
        // The record's file, inside its run folder and as long as recorded.
        text = readStoredText(r, why);
    } else if (s.text.empty()) {
        s.note = "no text in " + visible(source.folder);
        s.failed = o.minScore.has_value();
        return;
    } else {
        text = readWhole(s.text);
    }
    if (!text) {
        // `why` is filled by readStoredText() alone; for a folder's file it is empty and the short
        // note is used.
        s.note = why.empty() ? "the text cannot be read" : "the text cannot be read: " + why;
        s.failed = o.minScore.has_value();
        return;
    }
    s.score = scoreText(reference, *text, source.rules);
    if (!s.score->characters) {
        s.note = "too long for a character similarity";
    }
    // Strictly below: with a minimum of 0.99 a similarity of exactly 0.99 passes. The unrounded
    // value is compared, so 0.98999 fails although the table shows 0.9900.
    s.failed = o.minScore && s.score->characters && s.score->characters->value < *o.minScore;
}

} // namespace

// Folders, run and output paths are all checked before any text is scored, so a wrong argument
// ends the command early with 2. Then the rows are laid out, scored, summed per source, printed,
// and written to the files asked for. Returns 1 when a minimum score is missed or nothing could be
// held against it.
int scoreRuns(const ScoreOptions& o) {
    std::error_code ec;
    if (!fs::is_directory(o.truth, ec)) {
        std::fprintf(stderr, "folivox-probe score: the reference folder '%s' is not there\n",
                     visible(o.truth).c_str());
        return 2;
    }
    std::string error;
    std::map<std::string, std::string> references;
    if (!textsUnder(o.truth, references, error)) {
        std::fprintf(stderr, "folivox-probe score: %s\n", error.c_str());
        return 2;
    }
    std::optional<Run> run;
    std::vector<Source> sources;
    if (!o.runs.empty()) {
        // Several run folders are loaded as one run and form one source, which takes its name and
        // folder from the first.
        run = loadRun(o.runs, error);
        if (!run) {
            std::fprintf(stderr, "folivox-probe score: %s\n", error.c_str());
            return 2;
        }
        Source s;
        s.isRun = true;
        s.folder = o.runs.front();
        s.name = lastName(o.runs.front());
        s.rules.raw = o.raw;
        // The lines the run's own request put first on each page.
        const json::Value* request = run->info.find("request");
        // Without a readable request the prefix stays as it is by default. A page number of zero
        // or less counts as 1.
        if (const auto r = request ? requestFrom(*request) : std::nullopt) {
            s.rules.prefix = {r->pagePrefix, r->pageNumber > 0 ? r->pageNumber : 1};
        }
        // The run is pushed before any folder of texts, so it is source 0 wherever there is one;
        // means[0] below relies on it.
        sources.push_back(std::move(s));
    }
    for (const std::string& folder : o.texts) {
        if (!fs::is_directory(folder, ec)) {
            std::fprintf(stderr, "folivox-probe score: the folder of texts '%s' is not there\n",
                         visible(folder).c_str());
            return 2;
        }
        Source s;
        s.folder = folder;
        s.name = lastName(folder);
        s.rules.raw = o.raw;
        if (!textsUnder(folder, s.texts, error)) {
            std::fprintf(stderr, "folivox-probe score: %s\n", error.c_str());
            return 2;
        }
        sources.push_back(std::move(s));
    }
    // Two sources of one name are told apart by their folders as given.
    for (Source& s : sources) {
        // The names are derived from the folders again, not taken from s.name, which this loop
        // changes: after "a/texts" was renamed, "b/texts" would find no namesake left. Each source
        // counts itself, hence more than 1.
        if (std::count_if(sources.begin(), sources.end(), [&](const Source& t) {
                return lastName(t.folder) == lastName(s.folder);
            }) > 1) {
            s.name = s.folder;
        }
    }
    if (sources.empty()) {
        std::fprintf(stderr, "folivox-probe score: no run and no texts to score\n");
        return 2;
    }
    std::vector<const Run*> read;
    if (run) {
        read.push_back(&*run);
    }
    // Passed to outputRefusal() with the run, so that an output path is judged against everything
    // this command reads.
    std::vector<std::string> readFolders{o.truth};
    readFolders.insert(readFolders.end(), o.texts.begin(), o.texts.end());
    for (const OutputPath& output :
         {OutputPath{"--json", o.jsonFile}, OutputPath{"--junit", o.junitFile}}) {
        const std::string refusal =
            output.path.empty() ? std::string() : outputRefusal(output, read, readFolders);
        if (!refusal.empty()) {
            std::fprintf(stderr, "folivox-probe score: %s\n", refusal.c_str());
            return 2;
        }
    }

    // The documents: the run's, or without one every reference's.
    struct Document {
        std::string name;
        const Record* record = nullptr;
    };
    std::vector<Document> documents;
    if (run) {
        for (const Record& r : run->records) {
            documents.push_back({r.document, &r});
        }
    } else {
        for (const auto& [stem, path] : references) {
            // The name is taken from the file and not from the stem, so it keeps a ".pdf":
            // sub/a.pdf.txt is listed as "sub/a.pdf" once the four characters of ".txt" are cut
            // off.
            const std::string name = fs::path(path).lexically_relative(o.truth).generic_string();
            documents.push_back({name.substr(0, name.size() - 4), nullptr});
        }
    }
    // Each document's rows, one a source, side by side in `rows`; then
    // each document read and scored on a core of its own.
    std::vector<Scored> rows;
    struct Task {
        // A half-open range of rows: with two sources the first document may have rows 0 and 1, so
        // first is 0 and last is 2.
        std::size_t first = 0, last = 0; // rows
        std::string reference;           // its file, or empty
    };
    std::vector<Task> tasks;
    // Keyed by stem, so two documents that share a reference count it once in "matched a
    // document".
    std::map<std::string, bool> matched;
    for (const Document& d : documents) {
        // Both sides go through stemOf(), so a document "a.PDF" finds a reference "a.txt".
        const auto found = references.find(stemOf(d.name));
        Task task{rows.size(), rows.size(), {}};
        if (found != references.end()) {
            matched[found->first] = true;
            task.reference = found->second;
        }
        for (std::size_t k = 0; k < sources.size(); ++k) {
            Scored s;
            s.source = k;
            s.document = d.name;
            s.record = d.record;
            s.hasReference = found != references.end();
            s.reference = task.reference;
            if (!sources[k].isRun) {
                const auto text = sources[k].texts.find(stemOf(d.name));
                s.text = text == sources[k].texts.end() ? std::string() : text->second;
            }
            // A run's document keeps its row without a reference, to be listed as such. For a
            // folder of texts such a row would say nothing and is dropped.
            if (s.hasReference || sources[k].isRun) {
                rows.push_back(std::move(s));
            }
        }
        task.last = rows.size();
        // Without a reference there is no task, so the row keeps neither score nor note and cannot
        // fail.
        if (!task.reference.empty()) {
            tasks.push_back(std::move(task));
        }
    }
    // Reads a document's reference once for all its sources. Each task writes only the rows of its
    // own range, and `rows` no longer grows, so tasks can run side by side without a lock.
    const auto scoreTask = [&](const Task& task) {
        const std::optional<std::string> reference = readWhole(task.reference);
        // Checked once here, before any source is scored: every row of the document then gets the
        // same note with the byte's position.
        const std::optional<std::size_t> bad = reference ? notUtf8At(*reference) : std::nullopt;
        for (std::size_t k = task.first; k < task.last; ++k) {
            Scored& s = rows[k];
            if (!reference) {
                s.note = "the reference cannot be read";
            } else if (bad) {
                s.note = "the reference is not UTF-8 (byte " + std::to_string(*bad) + ")";
            } else {
                scoreOne(s, *reference, sources[s.source], run ? &*run : nullptr, o);
            }
        }
    };
    // A document whose files are large is scored alone: several of them at
    // once would hold several times its copies, some ten times its size.
    std::vector<const Task*> small;
    // A size that cannot be told counts as 0. It only decides how the document is scheduled; a
    // file that cannot be read gets its note when it is scored.
    const auto sizeOf = [](const std::string& file) {
        std::error_code error;
        const std::uintmax_t size = file.empty() ? 0 : fs::file_size(file, error);
        return error ? 0 : size;
    };
    for (const Task& task : tasks) {
        std::uintmax_t bytes = sizeOf(task.reference);
        for (std::size_t k = task.first; k < task.last; ++k) {
            const Scored& s = rows[k];
            const bool ran = sources[s.source].isRun && s.record->status == Status::Ok &&
                             !s.record->text.empty();
            // A record's length is what its stored text may hold at most.
            bytes += ran ? s.record->length : sizeOf(s.text);
        }
        // Scored at once on this thread, before inParallel() starts, so nothing else is being
        // scored meanwhile. A reference of 30 MiB with two texts of 20 MiB makes 70 MiB and passes
        // the limit of 64.
        if (bytes > kAlone) {
            scoreTask(task);
        } else {
            // Pointers into `tasks`, which must not grow from here on.
            small.push_back(&task);
        }
    }
    inParallel(small.size(), [&](std::size_t k) { scoreTask(*small[k]); });
    std::vector<Means> means(sources.size());
    for (const Scored& s : rows) {
        means[s.source].add(s);
    }
    // A gate that scored nothing has checked nothing.
    const bool several = sources.size() > 1;
    std::vector<bool> emptyGate(sources.size(), false);
    int failures = 0;
    for (std::size_t k = 0; k < sources.size(); ++k) {
        // With a minimum score, a source without a single score has an empty gate. This adds one
        // failure beside those of its rows, so the command returns 1 even if no row failed.
        emptyGate[k] = o.minScore && means[k].scored == 0;
        failures += means[k].failures + (emptyGate[k] ? 1 : 0);
    }

    constexpr std::size_t kName = 54;
    constexpr std::size_t kSource = 14;
    // Each heading is two columns wider than its field, for the two spaces that follow the field
    // in the rows.
    std::string out = fitted("document", kName + 2) +
                      (several ? fitted("source", kSource + 2) : "") +
                      "characters  F1      precision recall  agreement\n";
    // Counts bytes, which is enough for figures of plain ASCII; names go through fitted() instead.
    // A longer string is left whole.
    const auto pad = [](std::string s, std::size_t width) {
        if (s.size() < width) {
            s.append(width - s.size(), ' ');
        }
        return s;
    };
    for (const Scored& s : rows) {
        // These rows are listed by name after the table.
        if (!s.hasReference) {
            continue;
        }
        std::string line = fitted(visible(s.document), kName) + "  ";
        if (several) {
            line += fitted(visible(sources[s.source].name), kSource) + "  ";
        }
        if (s.score) {
            line += pad(figure(s.score->characters), 12) + pad(fixed(s.score->words.f1, 4), 8) +
                    pad(fixed(s.score->words.precision, 4), 10) +
                    pad(fixed(s.score->words.recall, 4), 8) + fixed(s.score->agreement.value, 4) +
                    (s.score->agreement.approximate ? "+" : "");
        }
        if (!s.note.empty()) {
            line += (s.score ? "  " : "n/a: ") + s.note;
        }
        // A failed row implies a minimum score, so reading it here is valid.
        if (s.failed) {
            line += "  FAILED (below " + fixed(*o.minScore, 4) + ")";
        }
        out += line + "\n";
    }
    // Only a run's rows can lack a reference, and the run is source 0.
    if (run && means[0].without > 0) {
        out += "\nwithout a reference:\n";
        for (const Scored& s : rows) {
            if (!s.hasReference) {
                out += "  " + visible(s.document) + "\n";
            }
        }
    }
    // `references` holds one file a stem, so NAME.txt beside NAME.pdf.txt does not raise the
    // total.
    out += "\nreferences:         " + std::to_string(matched.size()) + " of " +
           std::to_string(references.size()) + " matched a document\n";
    for (std::size_t k = 0; k < sources.size(); ++k) {
        const Means& m = means[k];
        const std::string indent = several ? "  " : "";
        if (several) {
            out += "\n" + visible(sources[k].name) + " (" +
                   (sources[k].isRun ? "run" : "texts in " + visible(sources[k].folder)) + "):\n";
        } else {
            out += "\n";
        }
        out += indent + "documents:          " + std::to_string(m.documents) + " (" +
               std::to_string(m.scored) + " scored";
        out +=
            sources[k].isRun ? ", " + std::to_string(m.without) + " without a reference)\n" : ")\n";
        // Divided by the documents that have a character similarity; the means below use all that
        // were scored.
        out += indent + "mean characters:    " + meanText(m.characters, m.withCharacters) + "\n";
        out += indent + "mean word F1:       " + meanText(m.f1, m.scored) + " (precision " +
               meanText(m.precision, m.scored) + ", recall " + meanText(m.recall, m.scored) + ")\n";
        out += indent + "mean agreement:     " + meanText(m.agreement, m.scored) + "\n";
        if (o.minScore) {
            out += indent + "below " + fixed(*o.minScore, 4) + ":        " +
                   std::to_string(m.failures) + "\n";
            if (emptyGate[k]) {
                out += indent + "FAILED: nothing scored, so nothing was checked\n";
            }
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);

    bool written = true;
    if (!o.jsonFile.empty()) {
        // Each scored text's own measures and verdict beside its score: a
        // text far from the truth is often garbled too. Kept in the run
        // folder, as compare and summary keep them.
        std::vector<Quality> qualities(rows.size());
        if (run) {
            std::vector<const Record*> records;
            for (const Scored& s : rows) {
                // Null for a row that is not to be measured, so that result k still belongs to row
                // k. Folder texts are not measured and get a null "quality".
                records.push_back(s.score && sources[s.source].isRun ? s.record : nullptr);
            }
            Lexicon lexicon;
            qualities = measureRecords(*run, records, lexicon);
        }
        // Writes into an object the caller has opened, as it serves both "summary" and each entry
        // of "sources".
        const auto summary = [&](json::Writer& w, std::size_t k) {
            const Means& m = means[k];
            w.member("documents", m.documents)
                .member("scored", m.scored)
                .member("without_reference", m.without)
                .member("failures", m.failures + (emptyGate[k] ? 1 : 0))
                .member("nothing_scored", m.scored == 0)
                .member("mean_characters", mean(m.characters, m.withCharacters))
                .member("mean_precision", mean(m.precision, m.scored))
                .member("mean_recall", mean(m.recall, m.scored))
                .member("mean_f1", mean(m.f1, m.scored))
                .member("mean_agreement", mean(m.agreement, m.scored));
        };
        std::string json;
        json::Writer w(json, true);
        w.beginObject()
            .member("truth", o.truth)
            .member("min_score", o.minScore)
            .member("raw", o.raw)
            .member("references", static_cast<long>(references.size()))
            .member("references_matched", static_cast<long>(matched.size()));
        w.key("documents").beginArray();
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const Scored& s = rows[k];
            const Source& source = sources[s.source];
            w.beginObject().member("document", s.document).member("source", source.name);
            // A run's row tells its status, a folder's row the path of its text, so a reader must
            // look at the source to know which to expect.
            if (source.isRun) {
                w.member("status", statusName(s.record->status));
            } else {
                w.member("text",
                         s.text.empty() ? std::nullopt : std::optional<std::string>(s.text));
            }
            w.member("reference",
                     s.hasReference ? std::optional<std::string>(s.reference) : std::nullopt);
            // Shared by the document and its pages. Without a similarity, "characters_exact" is
            // false, so it has a meaning only beside a figure.
            const auto characterMembers = [&w](const std::optional<CharacterSimilarity>& c) {
                w.member("characters", c ? std::optional<double>(c->value) : std::nullopt)
                    .member("characters_exact", c ? c->exact : false);
            };
            // A row without a score lacks these members and "pages" altogether; its "note" may say
            // why.
            if (s.score) {
                characterMembers(s.score->characters);
                w.member("precision", s.score->words.precision)
                    .member("recall", s.score->words.recall)
                    .member("f1", s.score->words.f1)
                    .member("agreement", s.score->agreement.value)
                    .member("agreement_approximate", s.score->agreement.approximate);
                w.key("pages").beginArray();
                for (const PageScore& p : s.score->pages) {
                    w.beginObject().member("page", p.page);
                    characterMembers(p.characters);
                    w.member("f1", p.words.f1).member("agreement", p.agreement.value).endObject();
                }
                w.endArray();
            }
            w.key("quality");
            // Both arms of the conditional must be void, hence the cast of what null() returns.
            qualities[k] ? writeQuality(w, *qualities[k]) : (void)w.null();
            w.member("note", s.note.empty() ? std::nullopt : std::optional<std::string>(s.note))
                .member("failed", s.failed)
                .endObject();
        }
        w.endArray();
        // The first source's figures, as before there were several; each
        // source's in `sources`.
        w.key("summary").beginObject();
        // Source 0 exists: a command without any source returned earlier.
        summary(w, 0);
        w.endObject();
        w.key("sources").beginArray();
        for (std::size_t k = 0; k < sources.size(); ++k) {
            w.beginObject()
                .member("source", sources[k].name)
                .member("kind", sources[k].isRun ? "run" : "texts")
                .member("folder", sources[k].folder);
            summary(w, k);
            w.endObject();
        }
        w.endArray().endObject();
        json += '\n';
        // The call stands before `written`, so a failure of one report does not keep the other
        // from being tried.
        written = writeReport(o.jsonFile, json) && written;
    }
    if (!o.junitFile.empty()) {
        int cases = 0;
        std::string body;
        for (std::size_t k = 0; k < sources.size(); ++k) {
            const std::string classname =
                "folivox-probe.score" + (several ? "." + visible(sources[k].name) : "");
            // The empty gate gets a test case of its own, so that a reader of the JUnit file alone
            // sees the failure as well.
            if (emptyGate[k]) {
                ++cases;
                body += "    <testcase classname=\"" + xmlEscaped(classname) +
                        "\" name=\"nothing scored\">\n      <failure type=\"score\" "
                        "message=\"no document had a reference and a text\"/>\n    </testcase>\n";
            }
            // `rows` is ordered by document, so each source goes through all of them and picks its
            // own, which groups the cases by source.
            for (const Scored& s : rows) {
                if (s.source != k || !s.hasReference) {
                    continue;
                }
                ++cases;
                body += "    <testcase classname=\"" + xmlEscaped(classname) + "\" name=\"" +
                        xmlEscaped(visible(s.document)) + "\"";
                if (!s.failed) {
                    body += "/>\n";
                    continue;
                }
                // A row with a score failed by its character similarity, so that figure is there
                // to be shown. A row without one failed for the reason in its note.
                const std::string message = s.score ? "character similarity " +
                                                          figure(s.score->characters) + " below " +
                                                          fixed(*o.minScore, 4)
                                                    : s.note;
                body += ">\n      <failure type=\"score\" message=\"" + xmlEscaped(message) +
                        "\"/>\n    </testcase>\n";
            }
        }
        // Rows without a reference are never scored and so never fail, which keeps this number
        // equal to the failure elements in `body`. The same counts serve the suite and the element
        // around it.
        const std::string counts = "tests=\"" + std::to_string(cases) + "\" failures=\"" +
                                   std::to_string(failures) + "\" errors=\"0\"";
        const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<testsuites name=\"folivox-probe score\" " +
                                counts + ">\n  <testsuite name=\"folivox-probe score\" " + counts +
                                ">\n" + body + "  </testsuite>\n</testsuites>\n";
        written = writeReport(o.junitFile, xml) && written;
    }
    // A report that could not be written outweighs a missed score: 2 is returned even when there
    // are failures. The table is on standard output by then.
    if (!written) {
        return 2;
    }
    return failures > 0 ? 1 : 0;
}

} // namespace corpus
