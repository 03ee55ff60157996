#pragma once

// The extraction request as run.json holds it, read back into a value so
// that two runs' requests are compared field by field, not as text.

#include "corpus/store/Json.h"
#include "library/ExtractionRequest.h"

#include <optional>

namespace corpus {

void writeRequest(json::Writer& out, const folivox::ExtractionRequest& request);
std::string requestJson(const folivox::ExtractionRequest& request);
// Nullopt when `value` is no request (a member missing or of another type).
std::optional<folivox::ExtractionRequest> requestFrom(const json::Value& value);

} // namespace corpus
