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

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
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
    std::string literal; // a number as it was read, for integers beyond a double's 53 bits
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
    // An integral number exactly (all 64 bits), or `fallback`.
    std::int64_t int64Or(std::string_view key, std::int64_t fallback) const;
    std::uint64_t uint64Or(std::string_view key, std::uint64_t fallback) const;
    // This number as an exact integer of the type, or nullopt when it is none.
    template <typename Integer> std::optional<Integer> integer() const;
    bool boolOr(std::string_view key, bool fallback) const;
};

template <typename Integer> std::optional<Integer> Value::integer() const {
    if (type != Type::Number) {
        return std::nullopt;
    }
    Integer n{};
    const char* end = literal.data() + literal.size();
    if (const auto r = std::from_chars(literal.data(), end, n);
        !literal.empty() && r.ec == std::errc() && r.ptr == end) {
        return n;
    }
    // 1e3, 2.0, or a value made here rather than read: exact when whole and
    // within the type (the bounds are powers of two, exact as doubles).
    constexpr double low = std::numeric_limits<Integer>::min();
    constexpr double high = static_cast<double>(std::numeric_limits<Integer>::max()) + 1.0;
    if (num == std::floor(num) && num >= low && num < high) {
        return static_cast<Integer>(num);
    }
    return std::nullopt;
}

// How deep arrays and objects may nest: deeper than anything written here,
// shallow enough for the reader's stack.
inline constexpr int kMaxDepth = 64;

// One JSON value, optionally surrounded by white space; nullopt when the
// text is anything else, and then `error` (when given) says what and where
// ("byte 17: a lone high surrogate \ud800").
std::optional<Value> parse(std::string_view text, std::string* error = nullptr);

// The same value: numbers by value, objects by their members whatever their
// order (a member named twice counts once, as the reader's find() sees it).
bool equal(const Value& a, const Value& b);

// The value as JSON text, members in their stored order.
std::string serialize(const Value& value);

// The one way a JSON document is written here: values in the order given,
// commas and (when pretty) indentation placed by the writer, strings with the
// byte-preserving escapes of appendString, numbers independent of the locale.
// Misuse (a value where a key is due, an unbalanced end) is a programming
// error and asserted.
class Writer {
public:
    // pretty: two spaces of indent per level and one member or item per line.
    explicit Writer(std::string& out, bool pretty = false);

    Writer& beginObject();
    Writer& endObject();
    Writer& beginArray();
    Writer& endArray();
    Writer& key(std::string_view name);

    Writer& value(std::string_view bytes);
    Writer& value(const char* bytes);
    Writer& value(const std::string& bytes) { return value(std::string_view(bytes)); }
    Writer& value(bool boolean);
    Writer& value(int number);
    Writer& value(unsigned number);
    Writer& value(long number);
    Writer& value(long long number);
    Writer& value(unsigned long number);
    Writer& value(unsigned long long number);
    // The shortest text that reads back the same; null when not finite.
    Writer& value(double number);
    Writer& null();
    template <typename T> Writer& value(const std::optional<T>& v) {
        return v ? value(*v) : null();
    }
    template <typename T> Writer& member(std::string_view name, const T& v) {
        key(name);
        return value(v);
    }
    // A parsed value written back, members in their stored order.
    Writer& raw(const Value& v);

private:
    void beforeValue();
    void newline();
    template <typename Integer> Writer& integer(Integer number);

    struct Level {
        bool object;
        bool empty = true;
    };
    std::string& out_;
    bool pretty_;
    bool keyDue_ = false; // a key was written and its value is still to come
    std::vector<Level> levels_;
};

} // namespace corpus::json
