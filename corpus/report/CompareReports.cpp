/*
 * Turns a finished Comparison into text in three forms: a table with summary lines, a JSON
 * document and a JUnit file. Each report walks the rows in the order they are stored, so they must
 * be judged and sorted beforehand. The table and the JSON also need the totals filled in, as their
 * lookups by name throw for a missing key. All three dereference the base and the new run, so both
 * pointers must be set. The helpers at the top put a row's status, skip reason and verdicts into
 * words, and nothing here changes the comparison.
 */
#include "corpus/report/CauseReports.h"
#include "corpus/report/Comparison.h"
#include "corpus/store/Json.h"
#include "corpus/store/Numbers.h"

#include <algorithm>

namespace corpus {

namespace {

// A null record, for a document the run does not have, shows as a dash. A record that ended Ok but
// carries an error text is marked, since its status alone would hide that.
std::string statusOf(const Record* r) {
    if (r == nullptr) {
        return "-";
    }
    std::string s(statusName(r->status));
    if (r->status == Status::Ok && r->errorText) {
        s += " (ERROR)";
    }
    return s;
}

// `text` padded with spaces to `width` columns (counting UTF-8 characters).
std::string padded(std::string text, std::size_t width) {
    // Counts the bytes that do not have the form 10xxxxxx, which in UTF-8 only continuation bytes
    // have. A two-byte letter such as é therefore counts as one column.
    const auto columns =
        static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
        }));
    // A text already as wide as the column is left whole. The test also keeps the unsigned
    // subtraction from wrapping round.
    if (columns < width) {
        text.append(width - columns, ' ');
    }
    return text;
}

// Why a document that is no failure was not compared, or nullptr.
const char* skipReason(const Row& row) {
    // A row with regressions is a failure and gets no skip reason, even if its kind is Missing.
    // junitReport relies on this: a test case is never both failed and skipped.
    if (!row.regressions.empty()) {
        return nullptr;
    }
    switch (row.kind) {
    case Kind::OnlyNew:
        return "only in the new run";
    case Kind::ChangedInput:
        return "the PDF's bytes differ between the runs";
    case Kind::Missing:
        return "not yet in the new run, which is not finished";
    default:
        return nullptr;
    }
}

// The verdicts of a document's measured texts, and which pages were not
// clean, as a test case's properties; empty where no text was measured.
std::string verdictProperties(const Row& row) {
    std::string out;
    const auto property = [&out](const std::string& name, const std::string& value) {
        out += "        <property name=\"" + name + "\" value=\"" + xmlEscaped(value) + "\"/>\n";
    };
    // The pairs hold the addresses of the two qualities, so *q is the quality itself and is null
    // for a side that was not measured.
    for (const auto& [side, q] :
         {std::pair{"base", &row.baseQuality}, {"new", &row.freshQuality}}) {
        if (!*q) {
            continue;
        }
        const Assessment& d = (*q)->assessment.document;
        property(std::string(side) + "_verdict", nameOf(d.verdict));
        std::string reasons;
        const auto reason = [&reasons](const std::string& text) {
            reasons.append(reasons.empty() ? "" : "; ").append(text);
        };
        for (const Finding& f : d.findings) {
            reason(f.text);
        }
        // The untold points follow the findings in the same property, parted by semicolons.
        for (const Untold& u : d.untold) {
            reason(u.text);
        }
        if (!reasons.empty()) {
            property(std::string(side) + "_verdict_reasons", reasons);
        }
        // One property per listed verdict that has pages, with the page numbers parted by spaces:
        // pages 3 and 7 give "3 7". A verdict without pages writes nothing.
        for (const Verdict v :
             {Verdict::Unjudged, Verdict::Suspect, Verdict::Garbled, Verdict::ErrorText}) {
            std::string pages;
            for (const std::size_t p : (*q)->assessment.pagesOf(v)) {
                pages.append(pages.empty() ? "" : " ").append(std::to_string(p));
            }
            if (!pages.empty()) {
                property(std::string(side) + "_" + nameOf(v) + "_pages", pages);
            }
        }
    }
    // The wrapper is added only around at least one property, so junitReport can test the result
    // for being empty to see whether the test case needs a body.
    return out.empty() ? out : "      <properties>\n" + out + "      </properties>\n";
}

// Throws std::out_of_range for a total that was never entered, so every name printed below must be
// in the map even when its count is zero.
std::string counted(const Comparison& c, const char* name) {
    return std::to_string(c.totals.at(name));
}

} // namespace

std::string tableReport(const Comparison& c) {
    std::vector<std::string> names;
    // Eight columns are the least, the length of the heading "document".
    std::size_t width = 8;
    for (const Row& row : c.rows) {
        // Rows that are the same are not listed, so they get an empty name that cannot widen the
        // column. The entry is still needed to keep names[i] in step with rows[i].
        names.push_back(row.kind == Kind::Same ? std::string() : visible(row.document));
        // Names widen the column up to 60 only: lengths of 5 and 72 give a width of 60, and the
        // longer name then pushes the rest of its line to the right.
        width = std::max(width, std::min<std::size_t>(names.back().size(), 60));
    }
    std::string out;
    const auto line = [&out, width](const std::string& kind, const std::string& document,
                                    const std::string& base, const std::string& fresh,
                                    const std::string& detail) {
        out += padded(kind, 13) + padded(document, width) + "  " + padded(base, 13) + " " +
               padded(fresh, 13) + " " + detail;
        // A line with no detail would end in padding. The loop stops at the first character that
        // is not a space, so it cannot reach past the line break of the line before.
        while (!out.empty() && out.back() == ' ') {
            out.pop_back();
        }
        out += '\n';
    };
    const bool anyListed = std::any_of(c.rows.begin(), c.rows.end(),
                                       [](const Row& row) { return row.kind != Kind::Same; });
    if (anyListed) {
        line("kind", "document", "base", "new", "detail");
    } else {
        out += "no document differs\n";
    }
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        const Row& row = c.rows[i];
        if (row.kind == Kind::Same) {
            continue;
        }
        std::string detail;
        for (const std::string& d : row.details) {
            detail += (detail.empty() ? "" : "; ") + d;
        }
        line(nameOf(row.kind), names[i], statusOf(row.base), statusOf(row.fresh), visible(detail));
    }
    const CompareOptions& o = c.options;
    out += "\n";
    out += "base run:           " + c.base->stateText();
    // There are three outcomes: an unfinished run that counts as a regression, an unfinished run
    // that was accepted, and a finished run, which gets no remark. The new run below is handled
    // the same way.
    if (c.incompleteBaseRegression) {
        out += " (a regression: the base run is not finished; --allow-incomplete accepts it)";
    } else if (!c.base->complete()) {
        out += " (accepted: --allow-incomplete)";
    }
    out += "\n";
    out += "new run:            " + c.fresh->stateText();
    if (c.incompleteRegression) {
        out += " (a regression: the new run is not finished; --allow-incomplete accepts it)";
    } else if (!c.fresh->complete()) {
        out += " (accepted: --allow-incomplete)";
    }
    out += "\n";
    out += "documents:          " + counted(c, "documents") + " (" + counted(c, "in_both") +
           " in both runs, " + counted(c, "missing") + " missing from the new run, " +
           counted(c, "only_new") + " only in the new run)\n";
    // The remark needs all three conditions, so it does not appear when nothing is missing or when
    // the new run is finished.
    out += "missing:            " + counted(c, "missing") +
           (o.allowIncomplete && !c.fresh->complete() && c.totals.at("missing") > 0
                ? " (no regression: the new run is not finished, --allow-incomplete)"
                : "") +
           "\n";
    out += "status regressions: " + counted(c, "status") + "\n";
    out += "page count changes: " + counted(c, "pages") + "\n";
    out += "text regressions:   " + counted(c, "text") + " (agreement below " +
           fixed(o.minAgreement, 4) + ")\n";
    out += "text causes:        " + causeTotals(c.totals) +
           " (documents whose texts differ, per cause)\n";
    // The time and memory lines appear only when their limit was set; with a limit they are
    // printed even if the count is zero.
    if (o.maxSlowdown) {
        out += "slowdowns:          " + counted(c, "time") + " (time ratio above " +
               fixed(*o.maxSlowdown, 2) + ", for documents of " + fixed(o.minSeconds, 3) +
               " s or more)\n";
    }
    // A growth must pass both the ratio and the floor to count, so the line names both. The floor
    // is kept in KB and divided as a whole number for display.
    if (o.maxMemoryGrowth) {
        out += "memory growths:     " + counted(c, "memory") + " (peak above " +
               fixed(*o.maxMemoryGrowth, 2) + " times the base's, and " +
               std::to_string(kMemoryGrowthFloorKb / 1024) + " MB or more above it)\n";
    }
    out += judgementLines(c);
    out += "changed inputs:     " + counted(c, "changed_input") +
           " (PDFs whose bytes differ between the runs: not compared)\n";
    out += "improvements:       " + counted(c, "improvements") + "\n";
    out += "other changes:      " + counted(c, "status_changes") + "\n";
    out += "regressed documents: " + counted(c, "regressions") + "\n";
    // An unfinished run can make this a regression while the line above shows no regressed
    // documents, because regressed() looks at both runs as well as at the total.
    out += std::string("verdict:            ") + (c.regressed() ? "REGRESSION" : "no regression") +
           "\n";
    return out;
}

std::string jsonReport(const Comparison& c) {
    std::string out;
    json::Writer w(out, true);
    const auto folders = [&w](const Run& run) {
        w.beginArray();
        for (const std::string& folder : run.folders) {
            w.value(folder);
        }
        w.endArray();
    };
    // Writes a run's state as an object of its own. Missing shards are given as number and count,
    // so shard 3 of 8 becomes "3/8".
    const auto state = [&w](const Run& run) {
        w.beginObject()
            .member("state", stateName(run.state))
            .member("complete", run.complete())
            .member("text", run.stateText());
        w.key("missing_shards").beginArray();
        for (int k : run.missingShards) {
            w.value(std::to_string(k) + "/" + std::to_string(run.shardCount));
        }
        w.endArray().endObject();
    };
    const CompareOptions& o = c.options;
    w.beginObject();
    w.key("base");
    folders(*c.base);
    w.key("new");
    folders(*c.fresh);
    w.key("base_run");
    state(*c.base);
    w.key("new_run");
    state(*c.fresh);
    w.member("min_agreement", o.minAgreement)
        .member("max_slowdown", o.maxSlowdown)
        .member("min_seconds", o.minSeconds)
        .member("max_memory_growth", o.maxMemoryGrowth)
        .member("memory_growth_floor_kb", kMemoryGrowthFloorKb)
        .member("allow_incomplete", o.allowIncomplete)
        .member("accept_better", o.acceptBetter)
        .member("regressed", c.regressed());
    w.key("warnings").beginArray();
    for (const std::string& warning : c.warnings) {
        w.value(warning);
    }
    w.endArray();
    w.key("documents").beginArray();
    for (const Row& row : c.rows) {
        // These four helpers turn a null record into an empty optional, so the keys are written
        // for a document that only one run has, too.
        const auto status = [](const Record* r) {
            return r ? std::optional<std::string>(statusName(r->status)) : std::nullopt;
        };
        const auto pages = [](const Record* r) {
            return r ? r->pages : std::nullopt;
        };
        const auto seconds = [](const Record* r) {
            return r ? std::optional<double>(r->seconds) : std::nullopt;
        };
        const auto peak = [](const Record* r) {
            return r ? std::optional<long long>(r->peakKb) : std::nullopt;
        };
        // agreement_approximate is false both for an exact agreement and for none at all, so it
        // has a meaning only beside an agreement that is there.
        w.beginObject()
            .member("document", row.document)
            .member("kind", nameOf(row.kind))
            .member("base_status", status(row.base))
            .member("new_status", status(row.fresh))
            .member("base_pages", pages(row.base))
            .member("new_pages", pages(row.fresh))
            .member("agreement",
                    row.agreement ? std::optional<double>(row.agreement->value) : std::nullopt)
            .member("agreement_approximate", row.agreement && row.agreement->approximate)
            .member("agreement_at_most",
                    row.agreement ? std::optional<double>(row.agreement->atMost()) : std::nullopt)
            .member("base_seconds", seconds(row.base))
            .member("new_seconds", seconds(row.fresh))
            .member("time_ratio", row.timeRatio)
            .member("base_peak_kb", peak(row.base))
            .member("new_peak_kb", peak(row.fresh))
            .member("memory_ratio", row.memoryRatio);
        w.key("causes");
        writeCauses(w, row.causes);
        w.key("regressions").beginArray();
        for (Regression r : row.regressions) {
            w.value(nameOf(r));
        }
        w.endArray();
        w.key("details").beginArray();
        for (const std::string& d : row.details) {
            w.value(d);
        }
        w.endArray();
        // Adds its keys to the row's object and so must come before that object is closed.
        writeRowQuality(w, row);
        w.endObject();
    }
    w.endArray();
    w.key("summary").beginObject();
    // The totals are a std::map, so the names come out sorted and in the same order on each call.
    for (const auto& [name, count] : c.totals) {
        w.member(name, count);
    }
    w.endObject().endObject();
    // The writer fills this same string, so the final line break is added only after the outermost
    // object is closed.
    out += '\n';
    return out;
}

std::string junitReport(const Comparison& c) {
    // The two run cases are counted first. A run adds to the failures if its flag is set, to the
    // skipped if it is unfinished without the flag, and to neither if it is complete; runCase
    // below must make the same choice.
    std::size_t failures = (c.incompleteRegression ? 1 : 0) + (c.incompleteBaseRegression ? 1 : 0);
    std::size_t skipped = (!c.incompleteRegression && !c.fresh->complete() ? 1 : 0) +
                          (!c.incompleteBaseRegression && !c.base->complete() ? 1 : 0);
    double time = 0;
    for (const Row& row : c.rows) {
        // A row is one failure however many regressions it has, matching the single failure
        // element written for it.
        failures += row.regressions.empty() ? 0 : 1;
        skipped += skipReason(row) != nullptr ? 1 : 0;
        // Only the new run's seconds are added up; a document missing from that run adds nothing.
        time += row.fresh ? row.fresh->seconds : 0;
    }
    // The two extra tests are the run cases, so ten rows give tests="12". The same attributes
    // serve the outer element and its only suite.
    const std::string counts = "tests=\"" + std::to_string(c.rows.size() + 2) + "\" failures=\"" +
                               std::to_string(failures) + "\" errors=\"0\" skipped=\"" +
                               std::to_string(skipped) + "\" time=\"" + fixed(time, 6) + "\"";
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<testsuites name=\"folivox-probe compare\" " + counts + ">\n";
    out += "  <testsuite name=\"folivox-probe compare\" " + counts + ">\n";
    // Each run as a whole: an unfinished run fails the gate like a document.
    const auto runCase = [&out](const char* role, const Run& run, bool regression, double seconds) {
        out += std::string("    <testcase classname=\"folivox-probe.run\" name=\"the ") + role +
               " run is complete\" time=\"" + fixed(seconds, 6) + "\"";
        // The state goes into an attribute of the failure or the skipped element, so it is escaped
        // once here for both.
        const std::string state =
            xmlEscaped("the " + std::string(role) + " run is " + run.stateText());
        if (regression) {
            out += ">\n      <failure type=\"incomplete\" message=\"" + state +
                   "\"/>\n    </testcase>\n";
        } else if (!run.complete()) {
            out += ">\n      <skipped message=\"" + state +
                   " (--allow-incomplete)\"/>\n    </testcase>\n";
        } else {
            out += "/>\n";
        }
    };
    runCase("base", *c.base, c.incompleteBaseRegression, 0);
    // The new run's case carries the summed time of all rows, while the base's carries 0.
    runCase("new", *c.fresh, c.incompleteRegression, time);
    for (const Row& row : c.rows) {
        out += "    <testcase classname=\"folivox-probe\" name=\"" +
               xmlEscaped(visible(row.document)) + "\" time=\"" +
               fixed(row.fresh ? row.fresh->seconds : 0, 6) + "\"";
        const char* skip = skipReason(row);
        const std::string verdicts = verdictProperties(row);
        // Only a passed case with no measured text can be written as a closed element. A passed
        // case with verdicts needs a body for its properties.
        if (row.regressions.empty() && skip == nullptr && verdicts.empty()) {
            out += "/>\n";
            continue;
        }
        out += ">\n" + verdicts;
        if (skip != nullptr) {
            out += std::string("      <skipped message=\"") + skip + "\"/>\n";
        } else if (!row.regressions.empty()) {
            std::string types;
            std::string text;
            for (std::size_t i = 0; i < row.regressions.size(); ++i) {
                // The type attribute holds the names of all the row's regressions, with a comma
                // between them and none before the first.
                types += i ? "," : "";
                types += std::string(nameOf(row.regressions[i]));
            }
            for (const std::string& d : row.details) {
                text += d + "\n";
            }
            // The message is the first detail, or the type names when there are no details. The
            // body repeats every detail, one to a line.
            out += "      <failure type=\"" + types + "\" message=\"" +
                   xmlEscaped(row.details.empty() ? types : row.details.front()) + "\">" +
                   xmlEscaped(text) + "</failure>\n";
        }
        out += "    </testcase>\n";
    }
    out += "  </testsuite>\n</testsuites>\n";
    return out;
}

} // namespace corpus
