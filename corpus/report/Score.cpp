// folivox-probe score: a run's texts against reference texts.

#include "corpus/quality/Similarity.h"
#include "corpus/report/Quality.h"
#include "corpus/report/Reports.h"
#include "corpus/store/Files.h"
#include "corpus/store/Json.h"
#include "corpus/store/Numbers.h"
#include "corpus/store/Outputs.h"
#include "corpus/store/Runs.h"

#include <unicode/utf8.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace corpus {

namespace fs = std::filesystem;

namespace {

// The reference of a document, its text and how it fared.
struct Scored {
    const Record* record = nullptr;
    std::string reference; // its file
    bool hasReference = false;
    std::string note; // why there is no figure
    std::optional<TextScore> score;
    bool failed = false;
};

bool validUtf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int64_t>(bytes.size());
    for (std::int64_t i = 0; i < length;) {
        const auto window = static_cast<std::int32_t>(std::min<std::int64_t>(length - i, 1 << 30));
        std::int32_t k = 0;
        while (k < window) {
            UChar32 c;
            U8_NEXT(s + i, k, window, c);
            if (c < 0) {
                return false;
            }
        }
        i += k;
    }
    return true;
}

std::string figure(const std::optional<CharacterSimilarity>& c) {
    if (!c) {
        return "n/a";
    }
    return fixed(c->value, 4) + (c->exact ? "" : "+");
}

bool writeReport(const std::string& path, const std::string& content) {
    std::string error;
    if (!replaceFile(path, content, error)) {
        std::fprintf(stderr, "folivox-probe score: %s\n", error.c_str());
        return false;
    }
    return true;
}

} // namespace

int scoreRuns(const ScoreOptions& o) {
    std::error_code ec;
    if (!fs::is_directory(o.truth, ec)) {
        std::fprintf(stderr, "folivox-probe score: the reference folder '%s' is not there\n",
                     visible(o.truth).c_str());
        return 2;
    }
    std::string error;
    const auto run = loadRun(o.runs, error);
    if (!run) {
        std::fprintf(stderr, "folivox-probe score: %s\n", error.c_str());
        return 2;
    }
    for (const OutputPath& output :
         {OutputPath{"--json", o.jsonFile}, OutputPath{"--junit", o.junitFile}}) {
        const std::string refusal =
            output.path.empty() ? std::string() : outputRefusal(output, {&*run}, {o.truth});
        if (!refusal.empty()) {
            std::fprintf(stderr, "folivox-probe score: %s\n", refusal.c_str());
            return 2;
        }
    }
    std::vector<Scored> rows;
    for (const Record& r : run->records) {
        Scored s;
        s.record = &r;
        s.reference = (fs::path(o.truth) / (r.document + ".txt")).string();
        const auto reference = readWhole(s.reference);
        s.hasReference = reference.has_value();
        if (!reference) {
            rows.push_back(std::move(s));
            continue;
        }
        if (!validUtf8(*reference)) {
            s.note = "the reference is not UTF-8";
        } else if (r.status != Status::Ok) {
            s.note = std::string("no text: ") + std::string(statusName(r.status));
            s.failed = o.minScore.has_value();
        } else {
            std::optional<std::string> text = r.text.empty()
                                                  ? std::optional<std::string>(r.returned)
                                                  : readWhole(run->textFile(r));
            if (!text) {
                s.note = "the text cannot be read";
                s.failed = o.minScore.has_value();
            } else {
                s.score = scoreText(*reference, *text);
                if (!s.score->characters) {
                    s.note = "too long for a character similarity";
                }
                s.failed =
                    o.minScore && s.score->characters && s.score->characters->value < *o.minScore;
            }
        }
        rows.push_back(std::move(s));
    }

    // The means, over the documents with a figure.
    double characters = 0;
    double precision = 0;
    double recall = 0;
    double f1 = 0;
    double agreement = 0;
    int scored = 0;
    int withCharacters = 0;
    int failures = 0;
    int without = 0;
    for (const Scored& s : rows) {
        failures += s.failed ? 1 : 0;
        without += s.hasReference ? 0 : 1;
        if (!s.score) {
            continue;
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
    const auto mean = [](double sum, int n) {
        return n > 0 ? std::optional<double>(sum / n) : std::nullopt;
    };

    std::string out = "document                                                characters  F1      "
                      "precision recall  agreement\n";
    const auto pad = [](std::string s, std::size_t width) {
        if (s.size() < width) {
            s.append(width - s.size(), ' ');
        }
        return s;
    };
    for (const Scored& s : rows) {
        if (!s.hasReference) {
            continue;
        }
        std::string line = pad(visible(s.record->document), 56);
        if (s.score) {
            line += pad(figure(s.score->characters), 12) + pad(fixed(s.score->words.f1, 4), 8) +
                    pad(fixed(s.score->words.precision, 4), 10) +
                    pad(fixed(s.score->words.recall, 4), 8) + fixed(s.score->agreement.value, 4) +
                    (s.score->agreement.approximate ? "+" : "");
        }
        if (!s.note.empty()) {
            line += (s.score ? "  " : "n/a: ") + s.note;
        }
        if (s.failed) {
            line += "  FAILED (below " + fixed(*o.minScore, 4) + ")";
        }
        out += line + "\n";
    }
    if (without > 0) {
        out += "\nwithout a reference:\n";
        for (const Scored& s : rows) {
            if (!s.hasReference) {
                out += "  " + visible(s.record->document) + "\n";
            }
        }
    }
    const auto meanText = [&](double sum, int n) {
        const auto m = mean(sum, n);
        return m ? fixed(*m, 4) : std::string("n/a");
    };
    out += "\ndocuments:          " + std::to_string(rows.size()) + " (" + std::to_string(scored) +
           " scored, " + std::to_string(without) + " without a reference)\n";
    out += "mean characters:    " + meanText(characters, withCharacters) + "\n";
    out += "mean word F1:       " + meanText(f1, scored) + " (precision " +
           meanText(precision, scored) + ", recall " + meanText(recall, scored) + ")\n";
    out += "mean agreement:     " + meanText(agreement, scored) + "\n";
    if (o.minScore) {
        out += "below " + fixed(*o.minScore, 4) + ":        " + std::to_string(failures) + "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);

    bool written = true;
    if (!o.jsonFile.empty()) {
        // Each scored text's own measures and verdict beside its score: a
        // text far from the truth is often garbled too. Kept in the run
        // folder, as compare and summary keep them.
        std::vector<const Record*> records;
        for (const Scored& s : rows) {
            records.push_back(s.score ? s.record : nullptr);
        }
        Lexicon lexicon;
        const std::vector<Quality> qualities = measureRecords(*run, records, lexicon);
        std::string json;
        json::Writer w(json, true);
        w.beginObject().member("truth", o.truth).member("min_score", o.minScore);
        w.key("documents").beginArray();
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const Scored& s = rows[k];
            w.beginObject()
                .member("document", s.record->document)
                .member("status", statusName(s.record->status))
                .member("reference",
                        s.hasReference ? std::optional<std::string>(s.reference) : std::nullopt);
            const auto characterMembers = [&w](const std::optional<CharacterSimilarity>& c) {
                w.member("characters", c ? std::optional<double>(c->value) : std::nullopt)
                    .member("characters_exact", c ? c->exact : false);
            };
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
            qualities[k] ? writeQuality(w, *qualities[k]) : (void)w.null();
            w.member("note", s.note.empty() ? std::nullopt : std::optional<std::string>(s.note))
                .member("failed", s.failed)
                .endObject();
        }
        w.endArray();
        w.key("summary")
            .beginObject()
            .member("documents", static_cast<long>(rows.size()))
            .member("scored", scored)
            .member("without_reference", without)
            .member("failures", failures)
            .member("mean_characters", mean(characters, withCharacters))
            .member("mean_precision", mean(precision, scored))
            .member("mean_recall", mean(recall, scored))
            .member("mean_f1", mean(f1, scored))
            .member("mean_agreement", mean(agreement, scored))
            .endObject()
            .endObject();
        json += '\n';
        written = writeReport(o.jsonFile, json) && written;
    }
    if (!o.junitFile.empty()) {
        int cases = 0;
        std::string body;
        for (const Scored& s : rows) {
            if (!s.hasReference) {
                continue;
            }
            ++cases;
            body += "    <testcase classname=\"folivox-probe.score\" name=\"" +
                    xmlEscaped(visible(s.record->document)) + "\"";
            if (!s.failed) {
                body += "/>\n";
                continue;
            }
            const std::string message = s.score ? "character similarity " +
                                                      figure(s.score->characters) + " below " +
                                                      fixed(*o.minScore, 4)
                                                : s.note;
            body += ">\n      <failure type=\"score\" message=\"" + xmlEscaped(message) +
                    "\"/>\n    </testcase>\n";
        }
        const std::string counts = "tests=\"" + std::to_string(cases) + "\" failures=\"" +
                                   std::to_string(failures) + "\" errors=\"0\"";
        const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<testsuites name=\"folivox-probe score\" " +
                                counts + ">\n  <testsuite name=\"folivox-probe score\" " + counts +
                                ">\n" + body + "  </testsuite>\n</testsuites>\n";
        written = writeReport(o.junitFile, xml) && written;
    }
    if (!written) {
        return 2;
    }
    return failures > 0 ? 1 : 0;
}

} // namespace corpus
