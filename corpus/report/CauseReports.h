#pragma once

// The causes of a text difference as compare's table, JSON and JUnit file
// give them.

#include "corpus/quality/Agreement.h"
#include "corpus/quality/Causes.h"
#include "corpus/store/Json.h"

#include <map>
#include <optional>
#include <string>

namespace corpus {

// "text agreement 0.9500 (below 0.9900); causes: order 12 words (3 % moved) p. 2"
std::string agreementDetail(const Agreement& agreement, const std::optional<Causes>& causes,
                            double minAgreement);

// Counts the document under "cause_NAME" of each of its causes; every
// cause's count is there, 0 or more.
void countCauses(std::map<std::string, int>& totals, const std::optional<Causes>& causes);

// "order 12, dropped 3" from the totals; "none" when no document has one.
std::string causeTotals(const std::map<std::string, int>& totals);

// The causes as a JSON array (null without them).
void writeCauses(json::Writer& w, const std::optional<Causes>& causes);

} // namespace corpus
