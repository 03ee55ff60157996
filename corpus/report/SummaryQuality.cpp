// What summary says of a run's texts: the verdicts' counts, and the worst
// documents by each measure.

#include "corpus/report/Quality.h"
#include "corpus/report/Reports.h"
#include "corpus/store/Numbers.h"

#include <algorithm>
#include <functional>
#include <map>

namespace corpus {

namespace {

constexpr std::size_t kWorst = 5;

struct Scored {
    const Record* record;
    const TextQuality* quality;
};

std::string left(const std::string& text, std::size_t width) {
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

std::string percent(double share) {
    return fixed(100 * share, 1) + " %";
}

std::string counted(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The documents whose `badness` is above 0, worst first, each as `line`
// says, under `title`; nothing when none is.
std::string worstBy(const std::vector<Scored>& texts, const std::string& title,
                    const std::function<double(const Measures&)>& badness,
                    const std::function<std::string(const Measures&)>& line) {
    std::vector<Scored> bad;
    for (const Scored& s : texts) {
        if (badness(s.quality->measures.document) > 0) {
            bad.push_back(s);
        }
    }
    if (bad.empty()) {
        return {};
    }
    std::stable_sort(bad.begin(), bad.end(), [&badness](const Scored& a, const Scored& b) {
        return badness(a.quality->measures.document) > badness(b.quality->measures.document);
    });
    std::string out = "\n" + title + ":\n";
    for (std::size_t k = 0; k < std::min(kWorst, bad.size()); ++k) {
        out += "  " + left(line(bad[k].quality->measures.document), 28) + " " +
               visible(bad[k].record->document) + "\n";
    }
    return out;
}

} // namespace

std::string qualitySummary(const Run& run) {
    std::vector<const Record*> ok;
    for (const Record& r : run.records) {
        if (r.status == Status::Ok) {
            ok.push_back(&r);
        }
    }
    Lexicon lexicon;
    const std::vector<Quality> measured = measureRecords(run, ok, lexicon);
    std::vector<Scored> texts;
    std::map<Verdict, std::size_t> verdicts;
    std::map<std::string, std::size_t> suspectBy;
    for (std::size_t k = 0; k < ok.size(); ++k) {
        if (!measured[k]) {
            continue;
        }
        texts.push_back({ok[k], measured[k].get()});
        const Assessment& a = measured[k]->assessment;
        ++verdicts[a.verdict];
        for (const Finding& f : a.findings) {
            ++suspectBy[f.measure];
        }
    }
    std::string out = "\ntexts:     " + std::to_string(texts.size()) + " ok texts measured";
    if (texts.size() < ok.size()) {
        out += " (" + std::to_string(ok.size() - texts.size()) + " could not be read)";
    }
    out += "\n";
    for (Verdict v : {Verdict::Clean, Verdict::Suspect, Verdict::Garbled}) {
        out += "  " + left(nameOf(v), 14) + " " + std::to_string(verdicts[v]) + "\n";
    }
    if (!suspectBy.empty()) {
        std::string by;
        for (const auto& [measure, n] : suspectBy) {
            by += (by.empty() ? "" : ", ") + measure + " " + std::to_string(n);
        }
        out += "  by measure:    " + by + "\n";
    }
    out += worstBy(
        texts, "lowest known-word rate",
        [](const Measures& m) {
            const auto rate = m.knownWordRate();
            return rate && *rate < 1 ? 1 - *rate : 0;
        },
        [](const Measures& m) {
            return knownWordText(m) + " of " + std::to_string(m.checkedWords) + " (" + m.language +
                   ")";
        });
    out += worstBy(
        texts, "most damaged characters", [](const Measures& m) { return m.damagedShare(); },
        [](const Measures& m) {
            return percent(m.damagedShare()) + " (" + std::to_string(m.damaged()) + ")";
        });
    out += worstBy(
        texts, "most empty pages",
        [](const Measures& m) { return m.pages ? double(m.emptyPages) / double(m.pages) : 0; },
        [](const Measures& m) {
            return std::to_string(m.emptyPages) + " of " + std::to_string(m.pages) + " pages";
        });
    const auto byShare = [&texts](const std::string& title, std::uint64_t Measures::*count) {
        return worstBy(
            texts, title, [count](const Measures& m) { return m.share(m.*count); },
            [count](const Measures& m) {
                return percent(m.share(m.*count)) + " (" + counted(m.*count, "word", "words") + ")";
            });
    };
    out += byShare("most letter-spaced words", &Measures::letterSpaced);
    out += byShare("most doubled words", &Measures::doubledWords);
    out += byShare("most run-together words", &Measures::runTogether);
    out += worstBy(
        texts, "most repeated lines", [](const Measures& m) { return m.repeatedLineShare(); },
        [](const Measures& m) {
            return percent(m.repeatedLineShare()) + " (" +
                   counted(m.repeatedLines, "line", "lines") + ")";
        });
    return out;
}

} // namespace corpus
