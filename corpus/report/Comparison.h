#pragma once

// The comparison of two runs, document by document, as the table, the JSON
// and the JUnit file report it.

#include "corpus/quality/Agreement.h"
#include "corpus/quality/Causes.h"
#include "corpus/report/Quality.h"
#include "corpus/report/Reports.h"
#include "corpus/store/Runs.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corpus {

enum class Regression { Status, Pages, Text, Time, Memory, Missing };

const char* nameOf(Regression regression);

// How a document fared, in the order the table lists them.
enum class Kind { Regression, Missing, Improvement, ChangedInput, Changed, OnlyNew, Same };

const char* nameOf(Kind kind);

struct Row {
    std::string document;
    const Record* base = nullptr;
    const Record* fresh = nullptr;
    Kind kind = Kind::Same;
    std::vector<Regression> regressions;
    std::vector<std::string> details; // one per regression, or the change
    std::optional<Agreement> agreement;
    std::optional<Causes> causes; // when both texts are there and differ
    std::optional<double> timeRatio;
    std::optional<double> memoryRatio;
    // Texts that differ: both sides' measures, and which is the better.
    Quality baseQuality;
    Quality freshQuality;
    std::optional<Judgement> judgement;
    bool acceptedBetter = false; // a text regression turned improvement by --accept-better
};

struct Comparison {
    const Run* base = nullptr;
    const Run* fresh = nullptr;
    CompareOptions options;
    std::vector<Row> rows; // in the order of their kind, then by document
    std::map<std::string, int> totals;
    std::vector<std::string> warnings;
    // A run is not finished, and that counts (no --allow-incomplete): a base
    // that stopped early hides what the new run broke as much as a new run
    // that stopped early hides what it would have broken.
    bool incompleteRegression = false;     // the new run
    bool incompleteBaseRegression = false; // the base run

    bool regressed() const {
        return totals.at("regressions") > 0 || incompleteRegression || incompleteBaseRegression;
    }
};

// Whether both runs' texts of a document are there to compare and differ.
bool textsDiffer(const Record& base, const Record& fresh);
// The measures of both texts of the documents whose texts differ, by the
// document's index in `documents` (null elsewhere): measured before the
// texts are compared, since the causes read the new text's dictionary.
struct TextPairQualities {
    std::vector<Quality> base;
    std::vector<Quality> fresh;
};
TextPairQualities measureDifferingTexts(const Run& base, const Run& fresh,
                                        const std::vector<std::string>& documents,
                                        Lexicon& lexicon);
// Judges which of two measured texts is the better; with --accept-better a
// text regression judged better (and no status or page count regression)
// becomes an improvement.
void judgeTexts(Comparison& comparison);
// Rows by kind; regressions worst first (CompareQuality.cpp says how).
void sortRows(std::vector<Row>& rows);
// The totals of the judgements, for the summary lines and the JSON.
void countJudgements(Comparison& comparison);
std::string judgementLines(const Comparison& comparison);
void writeRowQuality(json::Writer& w, const Row& row);
// Every document of either run, compared.
Comparison compare(const Run& base, const Run& fresh, const CompareOptions& options);

// The reports, each as text.
std::string tableReport(const Comparison& comparison);
std::string jsonReport(const Comparison& comparison);
std::string junitReport(const Comparison& comparison);

} // namespace corpus
