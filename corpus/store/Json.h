#pragma once

// The JSON that folivox-probe writes and reads back (run.json, results.jsonl,
// the comparison report).
//
// JSON holds Unicode text, while file names and texts here are bytes. Valid
// UTF-8 is written as it is; every byte that is not part of valid UTF-8 is
// written as a lone low surrogate \udc80..\udcff (the convention Python calls
// surrogateescape), which the reader turns back into that byte. So any
// byte string survives the round trip exactly, and a reader of another kind
// still parses the file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corpus::json {

// The length of the valid UTF-8 sequence at the start of `bytes` (shortest
// form, no surrogates, at most U+10FFFF), or 0.
std::size_t utf8Sequence(std::string_view bytes);

void appendString(std::string& out, std::string_view bytes);
std::string quoted(std::string_view bytes);
// Finite numbers as the shortest text that reads back the same; others as null.
std::string number(double value);

struct Value {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    double num = 0;
    std::string str;
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;

    bool isNull() const { return type == Type::Null; }
    // The member named `key`, or null when there is none (or this is no object).
    const Value* find(std::string_view key) const;
    // Conveniences: the member's value, or `fallback` when it is missing or
    // of another type.
    std::string stringOr(std::string_view key, std::string fallback = {}) const;
    double numberOr(std::string_view key, double fallback) const;
    bool boolOr(std::string_view key, bool fallback) const;
};

// One JSON value, optionally surrounded by white space; nullopt when the
// text is anything else.
std::optional<Value> parse(std::string_view text);

// The value as JSON text, members in their stored order.
std::string serialize(const Value& value);

} // namespace corpus::json
