/*
 * Puts the causes of a text difference into words, totals and JSON. countCauses is called once per
 * document and adds to totals that the caller keeps; causeTotals later reads the same "cause_"
 * keys back, so both have to build them alike. The detail line and the JSON are made from one
 * document's causes alone.
 */
#include "corpus/report/CauseReports.h"
#include "corpus/store/Numbers.h"

namespace corpus {

std::string agreementDetail(const Agreement& agreement, const std::optional<Causes>& causes,
                            double minAgreement) {
    std::string detail = "text agreement " + fixed(agreement.value, 4);
    if (agreement.approximate) {
        // Only pages of more than diff::kExactLength words leave a range.
        detail += " to " + fixed(agreement.atMost(), 4) + " (a page too long for an exact figure)";
    }
    detail += " (below " + fixed(minAgreement, 4) + ")";
    if (causes && !causes->causes.empty()) {
        detail += "; causes: " + describe(*causes);
    }
    return detail;
}

void countCauses(std::map<std::string, int>& totals, const std::optional<Causes>& causes) {
    for (int c = 0; c < kCauseCount; ++c) {
        // try_emplace leaves a count that is already there alone, so calls for later documents add
        // the zeros without resetting anything.
        totals.try_emplace(std::string("cause_") + nameOf(static_cast<Cause>(c)), 0);
    }
    if (!causes) {
        return;
    }
    for (const CauseFigure& f : causes->causes) {
        ++totals[std::string("cause_") + nameOf(f.cause)];
    }
}

std::string causeTotals(const std::map<std::string, int>& totals) {
    std::string out;
    // Goes by the order of the enum, not the map's alphabetical one. A cause that is absent or at
    // 0 is left out.
    for (int c = 0; c < kCauseCount; ++c) {
        const char* name = nameOf(static_cast<Cause>(c));
        const auto it = totals.find(std::string("cause_") + name);
        if (it != totals.end() && it->second > 0) {
            if (!out.empty()) {
                out += ", ";
            }
            out += std::string(name) + " " + std::to_string(it->second);
        }
    }
    return out.empty() ? "none" : out;
}

void writeCauses(json::Writer& w, const std::optional<Causes>& causes) {
    // Null says that no causes were worked out; an empty array says that they were and none was
    // found.
    if (!causes) {
        w.null();
        return;
    }
    w.beginArray();
    for (const CauseFigure& f : causes->causes) {
        w.beginObject().member("cause", nameOf(f.cause)).member("words", f.words);
        w.key("pages").beginArray();
        for (int page : f.pages) {
            w.value(page);
        }
        w.endArray();
        w.key("examples").beginArray();
        for (const std::string& example : f.examples) {
            w.value(example);
        }
        w.endArray();
        // The members from here on belong to one cause each and are written only for it, so a
        // reader must not expect them elsewhere.
        if (f.cause == Cause::Order) {
            w.member("moved", f.moved);
        }
        if (f.cause == Cause::Dropped) {
            w.key("lost_pages").beginArray();
            for (int page : f.lostPages) {
                w.value(page);
            }
            w.endArray();
        }
        if (f.cause == Cause::Added) {
            w.member("duplicated", f.duplicated);
        }
        w.endObject();
    }
    w.endArray();
}

} // namespace corpus
