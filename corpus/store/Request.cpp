/*
 * Turns an extraction request into a JSON object and back again. The flags are driven by one table
 * that pairs a JSON name with a pointer to the request's field, and both directions loop over it,
 * so a new row is written and demanded alike. Reading is all or nothing: one member missing or of
 * the wrong type gives nullopt, not a request filled up with defaults.
 */
#include "corpus/store/Request.h"

namespace corpus {

namespace {

using Flag = std::int32_t folivox::ExtractionRequest::*;

// `field` is a pointer to member, bound to no request: r.*f.field picks that field in whichever
// request r is, for reading and for assigning.
struct FlagMember {
    const char* name;
    Flag field;
};

// In the order run.json has always written them.
constexpr FlagMember kFlags[] = {
    {"hash", &folivox::ExtractionRequest::hashAsResult},
    {"fast", &folivox::ExtractionRequest::fastWay},
    {"no_leading_spaces", &folivox::ExtractionRequest::noLeadingSpaces},
    {"positions", &folivox::ExtractionRequest::withPositions},
    {"sandclock", &folivox::ExtractionRequest::sandclock},
    {"no_multiple_spaces", &folivox::ExtractionRequest::noMultipleSpaces},
    {"word_list", &folivox::ExtractionRequest::wordList},
};

} // namespace

void writeRequest(json::Writer& out, const folivox::ExtractionRequest& r) {
    out.beginObject();
    out.member("option", static_cast<int>(r.option));
    for (const FlagMember& f : kFlags) {
        // The integer flag becomes a JSON boolean, so a value such as 2 is written as true and
        // comes back as 1.
        out.member(f.name, r.*f.field != 0);
    }
    out.member("target", r.targetPath);
    out.member("prefix", r.pagePrefix);
    out.member("page", r.pageNumber);
    out.member("time_limit", r.timeLimitSeconds);
    out.endObject();
}

std::string requestJson(const folivox::ExtractionRequest& request) {
    std::string out;
    // The writer puts its output straight into `out`, which is why `out` is what gets returned.
    json::Writer writer(out);
    writeRequest(writer, request);
    return out;
}

std::optional<folivox::ExtractionRequest> requestFrom(const json::Value& v) {
    if (v.type != json::Value::Type::Object) {
        return std::nullopt;
    }
    // Both lambdas give the same answer for a missing member and for one of another type, so the
    // single test below rejects either.
    const auto number = [&v](const char* name) -> std::optional<std::int32_t> {
        const json::Value* m = v.find(name);
        if (m == nullptr || m->type != json::Value::Type::Number) {
            return std::nullopt;
        }
        return static_cast<std::int32_t>(m->num);
    };
    const auto text = [&v](const char* name) -> const json::Value* {
        const json::Value* m = v.find(name);
        return m != nullptr && m->type == json::Value::Type::String ? m : nullptr;
    };
    folivox::ExtractionRequest r;
    const auto option = number("option");
    const auto page = number("page");
    const auto timeLimit = number("time_limit");
    const json::Value* target = text("target");
    const json::Value* prefix = text("prefix");
    if (!option || !page || !timeLimit || target == nullptr || prefix == nullptr) {
        return std::nullopt;
    }
    r.option = static_cast<folivox::ExtractionOption>(*option);
    r.pageNumber = *page;
    r.timeLimitSeconds = *timeLimit;
    r.targetPath = target->str;
    r.pagePrefix = prefix->str;
    // Flags are required as well: adding a row to kFlags makes requests stored without that member
    // unreadable.
    for (const FlagMember& f : kFlags) {
        const json::Value* m = v.find(f.name);
        if (m == nullptr || m->type != json::Value::Type::Bool) {
            return std::nullopt;
        }
        r.*f.field = m->boolean ? 1 : 0;
    }
    return r;
}

} // namespace corpus
