// What compare makes of the measures: which of two differing texts is the
// better, --accept-better, and the order of the regressions.

#include "corpus/report/Comparison.h"

#include <algorithm>

namespace corpus {

namespace {

bool has(const Row& row, Regression r) {
    return std::find(row.regressions.begin(), row.regressions.end(), r) != row.regressions.end();
}

// Joins the findings' texts with a comma and a space, so two findings "a" and "b" give "a, b". An
// empty list gives an empty string.
std::string findingsText(const std::vector<Finding>& findings) {
    std::string out;
    for (const Finding& f : findings) {
        out += (out.empty() ? "" : ", ") + f.text;
    }
    return out;
}

// Better and Worse return from the switch with only the list that speaks for that side. Unclear
// falls out of it and names both lists, or says that neither text is better when nothing counts
// for the new one.
std::string judgementText(const Judgement& j) {
    switch (j.side) {
    case Side::Better:
        return "the new text is better: " + findingsText(j.better);
    case Side::Worse:
        return "the new text is worse: " + findingsText(j.worse);
    case Side::Unclear:
        break;
    }
    if (j.better.empty()) {
        return "neither text is better by its measures";
    }
    return "unclear which text is better: better in " + findingsText(j.better) + "; worse in " +
           findingsText(j.worse);
}

// The most serious of a row's regressions, smallest first.
int severity(const Row& row) {
    // A row's severity is the position here of the first regression it has, so a row with Time and
    // Text gets 3, from Text. The order differs from the enum's, where Missing comes last. The
    // loop bound below must match the number of entries.
    static constexpr Regression kOrder[] = {Regression::Status, Regression::Missing,
                                            Regression::Pages,  Regression::Text,
                                            Regression::Time,   Regression::Memory};
    for (int k = 0; k < 6; ++k) {
        if (has(row, kOrder[k])) {
            return k;
        }
    }
    // No regression at all ranks after the six real ones, 0 to 5.
    return 6;
}

int judgementRank(const Row& row) {
    if (!row.judgement) {
        return 1; // as unclear: nothing said either way
    }
    return row.judgement->side == Side::Worse ? 0 : row.judgement->side == Side::Unclear ? 1 : 2;
}

} // namespace

bool textsDiffer(const Record& a, const Record& b) {
    if (a.status != Status::Ok || b.status != Status::Ok) {
        return false;
    }
    // The hashes count only when both records have one. With either missing, the PDFs are taken as
    // the same and the texts are still compared.
    if (!a.pdfSha256.empty() && !b.pdfSha256.empty() && a.pdfSha256 != b.pdfSha256) {
        return false; // another PDF: not compared
    }
    // Two records without a text hash and with equal lengths would pass as the same text by the
    // first two tests. The last one makes such a pair count as differing, so that it gets
    // measured.
    return a.sha256 != b.sha256 || a.length != b.length || a.sha256.empty();
}

TextPairQualities measureDifferingTexts(const Run& base, const Run& fresh,
                                        const std::vector<std::string>& documents,
                                        Lexicon& lexicon) {
    // These three vectors grow together: entry i of each belongs to the i-th differing pair, and
    // at[i] is its index in documents. If documents 1 and 4 of five differ, at is {1, 4} and the
    // second pair's measures go to out.base[4] and out.fresh[4].
    std::vector<std::size_t> at;
    std::vector<const Record*> bases;
    std::vector<const Record*> freshes;
    for (std::size_t k = 0; k < documents.size(); ++k) {
        const Record* a = base.find(documents[k]);
        const Record* b = fresh.find(documents[k]);
        if (a && b && textsDiffer(*a, *b)) {
            at.push_back(k);
            bases.push_back(a);
            freshes.push_back(b);
        }
    }
    TextPairQualities out;
    // Both sides get one slot per document before the early return, so a caller can index them by
    // document even when no text differs.
    out.base.resize(documents.size());
    out.fresh.resize(documents.size());
    if (at.empty()) {
        return out;
    }
    const std::vector<Quality> a = measureRecords(base, bases, lexicon);
    const std::vector<Quality> b = measureRecords(fresh, freshes, lexicon);
    for (std::size_t k = 0; k < at.size(); ++k) {
        out.base[at[k]] = a[k];
        out.fresh[at[k]] = b[k];
    }
    return out;
}

// Call this before sortRows and countJudgements: it sets the judgement and can change the
// regressions and the kind that those two read.
void judgeTexts(Comparison& c) {
    for (Row& row : c.rows) {
        if (!row.agreement || !row.baseQuality || !row.freshQuality) {
            continue;
        }
        // Blanks, line breaks and words moved leave the texts the same
        // words: none of them makes a text better or worse.
        const bool sameWords =
            row.causes && std::all_of(row.causes->causes.begin(), row.causes->causes.end(),
                                      [](const CauseFigure& f) {
                                          // An empty list of causes passes this test too, since
                                          // all_of holds for an empty range. A row without causes
                                          // gives false before the list is looked at.
                                          return f.cause == Cause::Layout ||
                                                 f.cause == Cause::Order;
                                      });
        const TextQuality& a = *row.baseQuality;
        const TextQuality& b = *row.freshQuality;
        row.judgement = judge(a.measures, a.assessment, b.measures, b.assessment, sameWords);
        // The judgement is kept even where the agreement was high enough, so it still counts in
        // the totals. Only a text regression gets a line in the details.
        if (!has(row, Regression::Text)) {
            continue;
        }
        // A new text that could not be judged, or whose verdict is worse,
        // is never taken for the better, whatever its measures say.
        if (c.options.acceptBetter && row.judgement->side == Side::Better &&
            mayBeBetter(a.assessment.document.verdict, b.assessment.document.verdict) &&
            !has(row, Regression::Status) && !has(row, Regression::Pages)) {
            // Only the text regression goes. A row that also has Time or Memory keeps that
            // regression and its kind, though acceptedBetter is set.
            std::erase(row.regressions, Regression::Text);
            row.acceptedBetter = true;
            row.details.push_back(judgementText(*row.judgement) + " (accepted: --accept-better)");
            if (row.regressions.empty()) {
                row.kind = Kind::Improvement;
            }
        } else if (c.options.acceptBetter && row.judgement->side == Side::Better &&
                   !mayBeBetter(a.assessment.document.verdict, b.assessment.document.verdict)) {
            row.details.push_back(judgementText(*row.judgement) +
                                  " (not accepted: the new text is " +
                                  nameOf(b.assessment.document.verdict) + ", the base's " +
                                  nameOf(a.assessment.document.verdict) + ")");
        } else {
            row.details.push_back(judgementText(*row.judgement));
        }
    }
}

// Regressions worst first: a status regression, then a page count, then a
// text (judged worse, unclear, better; lower agreement first), then time
// and memory; each kind's rows by document otherwise.
void sortRows(std::vector<Row>& rows) {
    // The sort must be stable: rows that compare equal keep the order they came in, which is what
    // leaves them by document if they arrived that way.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) {
        if (x.kind != y.kind) {
            return x.kind < y.kind;
        }
        if (x.kind != Kind::Regression) {
            return false;
        }
        if (severity(x) != severity(y)) {
            return severity(x) < severity(y);
        }
        if (judgementRank(x) != judgementRank(y)) {
            return judgementRank(x) < judgementRank(y);
        }
        // A row without an agreement counts as 0 and so comes before one with, say, 0.8 of the
        // same severity and judgement.
        const double ax = x.agreement ? x.agreement->value : 0;
        const double ay = y.agreement ? y.agreement->value : 0;
        return ax < ay;
    });
}

// Needs the judgements of judgeTexts, and must run before judgementLines.
void countJudgements(Comparison& c) {
    auto& t = c.totals;
    // The four names are entered as zero first because judgementLines reads them with at(), which
    // throws for a key that is not there.
    for (const char* name : {"better", "worse", "unclear", "accepted_better"}) {
        t[name] = 0;
    }
    for (const Row& row : c.rows) {
        if (row.judgement) {
            ++t[nameOf(row.judgement->side)];
        }
        // An accepted row is counted here as well as under its judgement, so the two figures
        // overlap.
        t["accepted_better"] += row.acceptedBetter ? 1 : 0;
    }
}

std::string judgementLines(const Comparison& c) {
    const auto n = [&c](const char* name) {
        return std::to_string(c.totals.at(name));
    };
    std::string out = "texts judged:       " + n("better") + " better, " + n("worse") + " worse, " +
                      n("unclear") + " unclear (of the texts that differ)\n";
    if (c.options.acceptBetter) {
        out += "accepted better:    " + n("accepted_better") +
               " (below the agreement, judged better: --accept-better)\n";
    }
    return out;
}

// Writes into the row's object, which the caller has open. The keys are written for every row,
// with null for what was not measured or judged, so all rows have the same shape.
void writeRowQuality(json::Writer& w, const Row& row) {
    w.key("base_quality");
    if (row.baseQuality) {
        writeQuality(w, *row.baseQuality);
    } else {
        w.null();
    }
    w.key("new_quality");
    if (row.freshQuality) {
        writeQuality(w, *row.freshQuality);
    } else {
        w.null();
    }
    w.key("judgement");
    if (row.judgement) {
        writeJudgement(w, *row.judgement);
    } else {
        w.null();
    }
    w.member("accepted_better", row.acceptedBetter);
}

} // namespace corpus
