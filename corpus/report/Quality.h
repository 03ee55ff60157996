#pragma once

// The measures of a run's texts as compare and summary use them: computed
// in parallel over the cores, once per text, and kept in the run folder
// (measures/SHA256.json, keyed by the text's SHA-256) so that the next
// command reads them back instead.

#include "corpus/quality/TextMeasures.h"
#include "corpus/quality/Verdict.h"
#include "corpus/store/Json.h"
#include "corpus/store/Runs.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corpus {

struct TextQuality {
    TextMeasures measures;
    TextAssessment assessment; // the document's verdict and each page's
};

using Quality = std::shared_ptr<const TextQuality>;

// The measures of `records` of `run`, in their order: null for a record
// that is no ok text or whose text cannot be read. `known[k]`, when given,
// are the measures of record k's text found elsewhere (the same SHA-256 in
// another run): taken, and kept in this run's folder, not measured again.
std::vector<Quality> measureRecords(const Run& run, const std::vector<const Record*>& records,
                                    Lexicon& lexicon, const std::vector<Quality>& known = {});

// What measures/SHA256.json holds, and reads back; nullopt for an entry
// that is damaged, of another version, or of another text.
std::string toCacheEntry(const TextMeasures& measures, const std::string& sha256,
                         std::uint64_t length);
std::optional<TextMeasures> fromCacheEntry(std::string_view entry, const std::string& sha256,
                                           std::uint64_t length);

// A document's measures and verdict, and each page's, as the JSON reports
// carry them.
void writeQuality(json::Writer& w, const TextQuality& quality);
// A verdict as an object: {"verdict", "findings", "untold"}' members.
void writeAssessmentMembers(json::Writer& w, const Assessment& assessment);
void writeMeasures(json::Writer& w, const Measures& m);
void writeJudgement(json::Writer& w, const Judgement& judgement);

// A run's ok texts, measured, for summary.
struct RunQuality {
    std::vector<const Record*> ok;
    std::vector<Quality> measured; // null where the text cannot be read
};
RunQuality measureRun(const Run& run);
// summary's part: the verdicts' counts, of documents and of pages, why pages
// could not be judged, and the worst documents by each measure.
std::string qualitySummary(const RunQuality& quality);
// The counts as members of the summary's JSON object.
void writeQualitySummary(json::Writer& w, const RunQuality& quality);

// "0.93", or "n/a" with no dictionary for the text's language.
std::string knownWordText(const Measures& m);

} // namespace corpus
