// What summary says of a run's texts: the verdicts' counts, and the worst
// documents by each measure.

#include "corpus/report/Quality.h"
#include "corpus/report/Reports.h"
#include "corpus/store/Numbers.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace corpus {

namespace {

// Upper limit for each list worstBy makes; fewer lines appear when fewer documents qualify.
constexpr std::size_t kWorst = 5;

// Owns neither object: the record belongs to the Run and the quality to the RunQuality, and both
// must outlive it. scoredTexts leaves out null qualities, so users dereference without a check.
struct Scored {
    const Record* record;
    const TextQuality* quality;
};

std::string left(const std::string& text, std::size_t width) {
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

// Takes a fraction, not a percentage: 0.125 gives "12.5 %".
std::string percent(double share) {
    return fixed(100 * share, 1) + " %";
}

// Only 1 takes the singular, so 0 gives "0 pages".
std::string counted(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The documents whose `badness` is above 0, worst first, each as `line`
// says, under `title`; nothing when none is. `judged` leaves out the texts
// too short for the measure to speak (as the verdict leaves them): a rate
// of 0 over two words leads no list.
std::string worstBy(const std::vector<Scored>& texts, const std::string& title,
                    const std::function<bool(const Measures&)>& judged,
                    const std::function<double(const Measures&)>& badness,
                    const std::function<std::string(const Measures&)>& line) {
    std::vector<Scored> bad;
    for (const Scored& s : texts) {
        const Measures& m = s.quality->measures.document;
        // Error texts are left out of these lists whatever their measures say. `judged` runs
        // before `badness`, so a text with too little to go on is dropped before its rate counts.
        if (!s.record->errorText && judged(m) && badness(m) > 0) {
            bad.push_back(s);
        }
    }
    if (bad.empty()) {
        return {};
    }
    // Stable, so documents that are equally bad keep the order of `texts`, which is the run's
    // order.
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

// Sets the order of verdicts in both the text and the JSON. A verdict missing here would still be
// counted by countVerdicts but written by neither.
constexpr Verdict kVerdicts[] = {Verdict::Clean, Verdict::Unjudged, Verdict::Suspect,
                                 Verdict::Garbled, Verdict::ErrorText};

// "no dictionary (th)": how summary names a reason a page was not judged.
std::string reasonName(const Untold& u) {
    std::string out = u.reason;
    // Only the reason has its underscores replaced; `about` is appended as it stands.
    std::replace(out.begin(), out.end(), '_', ' ');
    return u.about.empty() ? out : out + " (" + u.about + ")";
}

// The maps hold only keys that occurred, so readers must treat a missing verdict as 0.
struct Counts {
    std::map<Verdict, std::size_t> documents;
    std::map<Verdict, std::size_t> pages;
    std::map<std::string, std::size_t> byMeasure;  // documents a measure spoke against
    std::map<std::string, std::size_t> unjudgedBy; // pages, each by its first reason
    std::size_t allPages = 0;
};

Counts countVerdicts(const std::vector<Scored>& texts) {
    Counts c;
    for (const Scored& s : texts) {
        const TextAssessment& a = s.quality->assessment;
        ++c.documents[a.document.verdict];
        // A set, so a document with several findings of one measure counts once for it: two
        // findings of one measure and one of another add 1 to each. Findings under "pages" are
        // left out of the tally.
        std::set<std::string> measures;
        for (const Finding& f : a.document.findings) {
            if (f.measure != "pages") {
                measures.insert(f.measure);
            }
        }
        for (const std::string& m : measures) {
            ++c.byMeasure[m];
        }
        for (const Assessment& page : a.pages) {
            ++c.allPages;
            ++c.pages[page.verdict];
            if (page.verdict == Verdict::Unjudged && !page.untold.empty()) {
                // Only the first reason counts, so a page with three reasons adds 1 and the sum
                // over reasons never exceeds the number of unjudged pages.
                ++c.unjudgedBy[reasonName(page.untold.front())];
            }
        }
    }
    return c;
}

// Relies on q.ok and q.measured running in parallel, index by index. A null entry is a text that
// could not be read; callers get the number of those as q.ok.size() minus the size of this result.
std::vector<Scored> scoredTexts(const RunQuality& q) {
    std::vector<Scored> texts;
    for (std::size_t k = 0; k < q.ok.size(); ++k) {
        if (q.measured[k]) {
            texts.push_back({q.ok[k], q.measured[k].get()});
        }
    }
    return texts;
}

} // namespace

// Stores addresses of the run's records, so the Run must outlive the result and its records must
// not be moved or reallocated meanwhile.
RunQuality measureRun(const Run& run) {
    RunQuality q;
    for (const Record& r : run.records) {
        if (r.status == Status::Ok) {
            q.ok.push_back(&r);
        }
    }
    // One Lexicon serves the whole call to measureRecords and is gone when this function returns.
    Lexicon lexicon;
    q.measured = measureRecords(run, q.ok, lexicon);
    return q;
}

std::string qualitySummary(const RunQuality& q) {
    const std::vector<Scored> texts = scoredTexts(q);
    const Counts c = countVerdicts(texts);
    std::string out = "\ntexts:     " + std::to_string(texts.size()) + " ok texts measured";
    if (texts.size() < q.ok.size()) {
        out += " (" + std::to_string(q.ok.size() - texts.size()) + " could not be read)";
    }
    out += "\n";
    // Documents get a line for each verdict, with 0 for those that did not occur; the pages line
    // below names only verdicts that did.
    for (Verdict v : kVerdicts) {
        const auto n = c.documents.find(v);
        out += "  " + left(nameOf(v), 14) + " " +
               std::to_string(n == c.documents.end() ? 0 : n->second) + "\n";
    }
    if (!c.byMeasure.empty()) {
        std::string by;
        for (const auto& [measure, n] : c.byMeasure) {
            by += (by.empty() ? "" : ", ") + measure + " " + std::to_string(n);
        }
        out += "  by measure:    " + by + "\n";
    }
    std::string pages;
    for (Verdict v : kVerdicts) {
        if (const auto n = c.pages.find(v); n != c.pages.end()) {
            pages += std::string(pages.empty() ? "" : ", ") + std::to_string(n->second) + " " +
                     nameOf(v);
        }
    }
    out += "pages:     " + counted(c.allPages, "page", "pages") +
           (pages.empty() ? std::string() : ": " + pages) + "\n";
    if (!c.unjudgedBy.empty()) {
        // Summed from the reasons, so an unjudged page that gives no reason is in the pages line
        // but not in this number.
        std::size_t all = 0;
        std::string by;
        for (const auto& [reason, n] : c.unjudgedBy) {
            all += n;
            by += (by.empty() ? "" : ", ") + reason + " " + std::to_string(n);
        }
        out += "  not judged:    " + counted(all, "page", "pages") + " (" + by + ")\n";
    }
    out += worstBy(
        texts, "lowest known-word rate",
        [](const Measures& m) { return m.checkedWords >= threshold::kMinCheckedWords; },
        [](const Measures& m) {
            // Turns a rate where high is good into a badness: 0.93 gives 0.07. A missing rate, or
            // one of 1, gives 0, which keeps the document off the list.
            const auto rate = m.knownWordRate();
            return rate && *rate < 1 ? 1 - *rate : 0;
        },
        [](const Measures& m) {
            return knownWordText(m) + " of " + std::to_string(m.checkedWords) + " (" + m.language +
                   ")";
        });
    // Builds the `judged` test for a counter named by a member pointer. Both values are captured
    // by copy, since the returned lambda is used after this call has ended.
    const auto atLeast = [](std::uint64_t Measures::*count, std::uint64_t least) {
        return [count, least](const Measures& m) {
            return m.*count >= least;
        };
    };
    out += worstBy(
        texts, "most damaged characters",
        [](const Measures& m) { return m.damaged() >= threshold::kMinDamaged; },
        [](const Measures& m) { return m.damagedShare(); },
        [](const Measures& m) {
            return percent(m.damagedShare()) + " (" + std::to_string(m.damaged()) + ")";
        });
    out += worstBy(
        texts, "most empty pages", [](const Measures&) { return true; },
        [](const Measures& m) { return m.pages ? double(m.emptyPages) / double(m.pages) : 0; },
        [](const Measures& m) {
            return std::to_string(m.emptyPages) + " of " + std::to_string(m.pages) + " pages";
        });
    // Shared form for counters whose share comes from Measures::share and whose unit is words. The
    // same member pointer drives the threshold, the ranking and the printed count, so the three
    // cannot drift apart.
    const auto byShare = [&](const std::string& title, std::uint64_t Measures::*count,
                             std::uint64_t least) {
        return worstBy(
            texts, title, atLeast(count, least),
            [count](const Measures& m) { return m.share(m.*count); },
            [count](const Measures& m) {
                return percent(m.share(m.*count)) + " (" + counted(m.*count, "word", "words") + ")";
            });
    };
    out +=
        byShare("most letter-spaced words", &Measures::letterSpaced, threshold::kMinLetterSpaced);
    out += byShare("most doubled words", &Measures::doubledWords, threshold::kMinDoubled);
    out += byShare("most run-together words", &Measures::runTogether, threshold::kMinRunTogether);
    // Does not go through byShare because it ranks by repeatedLineShare and counts lines instead
    // of words.
    out += worstBy(
        texts, "most repeated lines",
        atLeast(&Measures::repeatedLines, threshold::kMinRepeatedLines),
        [](const Measures& m) { return m.repeatedLineShare(); },
        [](const Measures& m) {
            return percent(m.repeatedLineShare()) + " (" +
                   counted(m.repeatedLines, "line", "lines") + ")";
        });
    return out;
}

// Writes members into an object the caller has already opened and leaves that object open, so the
// caller can add more and must close it.
void writeQualitySummary(json::Writer& w, const RunQuality& q) {
    const std::vector<Scored> texts = scoredTexts(q);
    const Counts c = countVerdicts(texts);
    // Writes each verdict of kVerdicts, 0 included, so both verdict objects have the same keys for
    // any run.
    const auto counts = [&w](const std::map<Verdict, std::size_t>& of) {
        w.beginObject();
        for (Verdict v : kVerdicts) {
            const auto n = of.find(v);
            w.member(nameOf(v), n == of.end() ? 0 : n->second);
        }
        w.endObject();
    };
    // The two numbers add up to the count of Ok records.
    w.member("texts_measured", texts.size()).member("texts_unread", q.ok.size() - texts.size());
    w.key("verdicts");
    counts(c.documents);
    w.key("page_verdicts");
    counts(c.pages);
    w.key("by_measure").beginObject();
    for (const auto& [measure, n] : c.byMeasure) {
        w.member(measure, n);
    }
    w.endObject().key("unjudged_pages_by_reason").beginObject();
    for (const auto& [reason, n] : c.unjudgedBy) {
        w.member(reason, n);
    }
    // Closes only the reasons object, not the caller's.
    w.endObject();
}

} // namespace corpus
