#include "corpus/store/Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace corpus::json {

// Returns the length of the valid UTF-8 sequence at the start of `s`, or 0 when there is none or
// `s` is empty. The lead byte gives the length and the first bits, and each following byte adds
// six: e2 82 ac starts with 2, becomes 0x82, then 0x20ac, and the result is 3.
std::size_t utf8Sequence(std::string_view s) {
    if (s.empty()) {
        return 0;
    }
    const auto b = [&s](std::size_t i) {
        return static_cast<unsigned char>(s[i]);
    };
    const unsigned char c = b(0);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) {
        return 1;
    } else if (c >= 0xc2 && c <= 0xdf) {
        n = 2;
        cp = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
        n = 3;
        cp = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (s.size() < n) {
        return 0;
    }
    for (std::size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xc0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b(i) & 0x3f);
    }
    // Refuses what the lead byte alone does not rule out: overlong forms (e0 80 80 would give 0),
    // values above 0x10ffff, and surrogates (ed a0 80 would give 0xd800).
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
        (cp >= 0xd800 && cp <= 0xdfff)) {
        return 0;
    }
    return n;
}

namespace {

// The reverse of utf8Sequence: 0x20ac becomes e2 82 ac. It does no checking, so the caller must
// pass a code point that is no surrogate and not above 0x10ffff; string() sorts those out first.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

// A byte as a reader sees it in a message: 'x', or \xNN when it is no
// printable ASCII.
std::string shown(char c) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7f) {
        return std::string("'") + c + "'";
    }
    static const char digits[] = "0123456789abcdef";
    return std::string("\\x") + digits[b >> 4] + digits[b & 0xf];
}

// Each reading method starts with the cursor i_ on the first byte of its piece and, on success,
// leaves it just after the last. On failure it returns false, and the callers pass that straight
// up to document().
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    std::optional<Value> document(std::string* error) {
        Value v;
        bool ok = value(v, 0);
        if (ok) {
            // Only white space may follow the value, so "1 2" is refused at byte 2.
            space();
            ok = i_ == s_.size() || fail("more text after the value");
        }
        if (!ok) {
            if (error != nullptr) {
                *error = "byte " + std::to_string(errorAt_) + ": " + error_;
            }
            return std::nullopt;
        }
        return v;
    }

private:
    // Records the first fault and where it is; false, for `return fail(...)`.
    bool fail(std::string message) { return failAt(i_, std::move(message)); }
    bool failAt(std::size_t at, std::string message) {
        // The first fault wins, being the innermost and most exact one; a later call on the way
        // out cannot replace it.
        if (error_.empty()) {
            error_ = std::move(message);
            errorAt_ = at;
        }
        return false;
    }
    // Reports what stands at the cursor, or that the text has ended, so callers may use it without
    // checking the bounds first.
    bool unexpected(std::string_view wanted) {
        if (i_ >= s_.size()) {
            return fail("the text ends where " + std::string(wanted) + " is due");
        }
        return fail(shown(s_[i_]) + " where " + std::string(wanted) + " is due");
    }

    void space() {
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) {
            ++i_;
        }
    }

    bool literal(std::string_view word) {
        // The cursor stays put on a mismatch, so the message points at the word's first letter. A
        // longer word such as "nullx" passes here and fails in the caller, which finds the x where
        // a separator or the end is due.
        if (s_.substr(i_, word.size()) != word) {
            return fail("no JSON value (did you mean " + std::string(word) + "?)");
        }
        i_ += word.size();
        return true;
    }

    bool value(Value& v, int depth) {
        // Bounds the recursion through array() and object(), so deeply nested input ends in an
        // error and not in an exhausted stack. The outermost value has depth 0.
        if (depth >= kMaxDepth) {
            return fail("nested deeper than " + std::to_string(kMaxDepth) + " levels");
        }
        space();
        if (i_ >= s_.size()) {
            return unexpected("a value");
        }
        switch (s_[i_]) {
        case 'n':
            v.type = Value::Type::Null;
            return literal("null");
        case 't':
            v.type = Value::Type::Bool;
            v.boolean = true;
            return literal("true");
        case 'f':
            v.type = Value::Type::Bool;
            v.boolean = false;
            return literal("false");
        case '"':
            v.type = Value::Type::String;
            return string(v.str);
        case '[':
            v.type = Value::Type::Array;
            return array(v, depth);
        case '{':
            v.type = Value::Type::Object;
            return object(v, depth);
        default:
            // A number is recognised by its first byte, a minus sign or a digit; "+1" and ".5" are
            // therefore no values.
            if (s_[i_] != '-' && (s_[i_] < '0' || s_[i_] > '9')) {
                return unexpected("a value");
            }
            v.type = Value::Type::Number;
            return numberValue(v);
        }
    }

    bool array(Value& v, int depth) {
        return sequence(']', [&] {
            Value item;
            if (!value(item, depth + 1)) {
                return false;
            }
            v.items.push_back(std::move(item));
            return true;
        });
    }

    bool object(Value& v, int depth) {
        return sequence('}', [&] {
            space();
            std::string key;
            if (i_ >= s_.size() || s_[i_] != '"') {
                return unexpected("a member's name");
            }
            if (!string(key)) {
                return false;
            }
            space();
            if (i_ >= s_.size() || s_[i_] != ':') {
                return unexpected("':'");
            }
            ++i_;
            Value member;
            if (!value(member, depth + 1)) {
                return false;
            }
            // Members keep the order of the text, and a repeated name is stored again; find() then
            // returns the first one.
            v.members.emplace_back(std::move(key), std::move(member));
            return true;
        });
    }

    // An array's items or an object's members: from the opening bracket to
    // `close`, each read by `item`, commas between.
    template <typename Item> bool sequence(char close, Item item) {
        ++i_;
        space();
        // The empty form is accepted only here. After a comma the loop goes straight to the next
        // item, so in "[1,]" value() meets the bracket and reports it.
        if (i_ < s_.size() && s_[i_] == close) {
            ++i_;
            return true;
        }
        for (;;) {
            if (!item()) {
                return false;
            }
            space();
            if (i_ < s_.size() && s_[i_] == ',') {
                ++i_;
                continue;
            }
            if (i_ < s_.size() && s_[i_] == close) {
                ++i_;
                return true;
            }
            return unexpected(std::string("',' or '") + close + "'");
        }
    }

    bool hex4(std::uint32_t& out) {
        const std::size_t start = i_;
        out = 0;
        for (int k = 0; k < 4; ++k) {
            // The end of the text reads as a zero byte, which is no hex digit, so a cut-off escape
            // takes the same error path.
            const char c = i_ < s_.size() ? s_[i_] : '\0';
            out <<= 4;
            if (c >= '0' && c <= '9') {
                out |= static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                out |= static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                out |= static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return failAt(start - 2, "\\u needs four hex digits");
            }
            ++i_;
        }
        return true;
    }

    // Appends the decoded text to `out`. Bytes from 0x20 up, other than quote and backslash, are
    // copied as they stand, with no UTF-8 check here.
    bool string(std::string& out) {
        ++i_; // the opening quote
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '"') {
                ++i_;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return fail("a control character " + shown(c) + " inside a string");
            }
            if (c != '\\') {
                out += c;
                ++i_;
                continue;
            }
            // Remembered because the cursor has moved on by the time an escape proves bad, and the
            // message should point at its backslash.
            const std::size_t escape = i_;
            if (++i_ >= s_.size()) {
                break;
            }
            const char e = s_[i_++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                std::uint32_t cp;
                if (!hex4(cp)) {
                    return false;
                }
                const auto lone = [&](const char* which) {
                    return failAt(escape, std::string("a lone ") + which + " surrogate " +
                                              std::string(s_.substr(escape, 6)));
                };
                if (cp >= 0xdc80 && cp <= 0xdcff) {
                    out += static_cast<char>(cp - 0xdc00); // an escaped raw byte
                } else if (cp >= 0xd800 && cp <= 0xdbff) {
                    std::uint32_t low = 0;
                    // A high surrogate needs its partner directly behind it; substr is fine at the
                    // very end of the text, where it gives an empty view.
                    if (s_.substr(i_, 2) != "\\u") {
                        return lone("high");
                    }
                    i_ += 2;
                    if (!hex4(low)) {
                        return false;
                    }
                    if (low < 0xdc00 || low > 0xdfff) {
                        return lone("high");
                    }
                    appendUtf8(out, 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00));
                } else if (cp >= 0xdc00 && cp <= 0xdfff) {
                    return lone("low"); // and none that stands for a byte
                } else {
                    appendUtf8(out, cp);
                }
                break;
            }
            default:
                return failAt(escape, "an unknown escape \\" + std::string(1, e));
            }
        }
        return fail("the text ends inside a string");
    }

    // Walks over the number's grammar first and converts afterwards, so that from_chars sees
    // exactly the bytes accepted here. A point or an exponent must be followed by at least one
    // digit: "1." and "1e+" are refused.
    bool numberValue(Value& v) {
        const std::size_t start = i_;
        if (i_ < s_.size() && s_[i_] == '-') {
            ++i_;
        }
        const auto digits = [this] {
            const std::size_t from = i_;
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
                ++i_;
            }
            return i_ > from;
        };
        if (!digits()) {
            return unexpected("a digit");
        }
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            if (!digits()) {
                return unexpected("a digit");
            }
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) {
                ++i_;
            }
            if (!digits()) {
                return unexpected("a digit");
            }
        }
        const auto result = std::from_chars(s_.data() + start, s_.data() + i_, v.num);
        // Text such as 1e400 is well formed but fits no double; it gets an error of its own and is
        // not turned into infinity.
        if (result.ec == std::errc::result_out_of_range) {
            return failAt(start, "the number " + std::string(s_.substr(start, i_ - start)) +
                                     " is beyond the range of a double");
        }
        if (result.ec != std::errc() || result.ptr != s_.data() + i_) {
            return failAt(start, "a malformed number");
        }
        // The text is kept beside the double so that serializeInto() can write the number as it
        // was read: 1.50 stays 1.50.
        v.literal = s_.substr(start, i_ - start);
        return true;
    }

    std::string_view s_;
    std::size_t i_ = 0;
    std::string error_;
    std::size_t errorAt_ = 0;
};

void serializeInto(std::string& out, const Value& v) {
    switch (v.type) {
    case Value::Type::Null:
        out += "null";
        break;
    case Value::Type::Bool:
        out += v.boolean ? "true" : "false";
        break;
    case Value::Type::Number:
        // A number without a stored literal, one not filled in by the parser, is formatted from
        // its double.
        out += v.literal.empty() ? number(v.num) : v.literal;
        break;
    case Value::Type::String:
        appendString(out, v.str);
        break;
    case Value::Type::Array: {
        out += '[';
        bool first = true;
        for (const Value& item : v.items) {
            out += first ? "" : ",";
            first = false;
            serializeInto(out, item);
        }
        out += ']';
        break;
    }
    case Value::Type::Object: {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : v.members) {
            out += first ? "" : ",";
            first = false;
            appendString(out, key);
            out += ':';
            serializeInto(out, member);
        }
        out += '}';
        break;
    }
    }
}

} // namespace

// Appends `bytes` as a quoted JSON string, one character a turn; n is how many input bytes that
// turn used, and it must never be 0 or the loop would not end.
void appendString(std::string& out, std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    out += '"';
    while (!bytes.empty()) {
        const auto c = static_cast<unsigned char>(bytes[0]);
        std::size_t n = 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += digits[c >> 4];
                out += digits[c & 0xf];
            } else if ((n = utf8Sequence(bytes)) == 0) {
                out += "\\udc";
                out += digits[c >> 4];
                out += digits[c & 0xf];
                n = 1;
            } else {
                out.append(bytes.substr(0, n));
            }
        }
        bytes.remove_prefix(n);
    }
    out += '"';
}

std::string quoted(std::string_view bytes) {
    std::string out;
    appendString(out, bytes);
    return out;
}

std::string number(double value) {
    // JSON has no infinity or NaN, so these are written as null and do not read back as numbers.
    if (!std::isfinite(value)) {
        return "null";
    }
    char buffer[64];
    // Without a precision, to_chars gives the shortest text that reads back as the same double,
    // 0.1 and not a long tail of digits. It writes no terminator, hence the string built from the
    // end pointer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// A linear search for the first member of that name, null when there is none. The pointer leads
// into `members`, so it holds only while that container is left unchanged.
const Value* Value::find(std::string_view key) const {
    for (const auto& [name, member] : members) {
        if (name == key) {
            return &member;
        }
    }
    return nullptr;
}

std::string Value::stringOr(std::string_view key, std::string fallback) const {
    const Value* v = find(key);
    return v != nullptr && v->type == Type::String ? v->str : fallback;
}

double Value::numberOr(std::string_view key, double fallback) const {
    const Value* v = find(key);
    return v != nullptr && v->type == Type::Number ? v->num : fallback;
}

std::int64_t Value::int64Or(std::string_view key, std::int64_t fallback) const {
    const Value* v = find(key);
    // The conversion is left to integer(), and an empty result takes the fallback just as an
    // absent member does.
    return v != nullptr ? v->integer<std::int64_t>().value_or(fallback) : fallback;
}

std::uint64_t Value::uint64Or(std::string_view key, std::uint64_t fallback) const {
    const Value* v = find(key);
    return v != nullptr ? v->integer<std::uint64_t>().value_or(fallback) : fallback;
}

bool Value::boolOr(std::string_view key, bool fallback) const {
    const Value* v = find(key);
    return v != nullptr && v->type == Type::Bool ? v->boolean : fallback;
}

std::optional<Value> parse(std::string_view text, std::string* error) {
    return Parser(text).document(error);
}

bool equal(const Value& a, const Value& b) {
    if (a.type != b.type) {
        return false;
    }
    switch (a.type) {
    case Value::Type::Null:
        return true;
    case Value::Type::Bool:
        return a.boolean == b.boolean;
    case Value::Type::Number:
        // The doubles alone cannot tell 9007199254740992 from 9007199254740993, which round to the
        // same value, so the integer readings must agree too; two empty readings count as
        // agreeing.
        return a.num == b.num && a.integer<long long>() == b.integer<long long>();
    case Value::Type::String:
        return a.str == b.str;
    case Value::Type::Array:
        // The form with both ends also compares the lengths, so a shorter array never equals a
        // longer one it begins.
        return std::equal(a.items.begin(), a.items.end(), b.items.begin(), b.items.end(), equal);
    case Value::Type::Object: {
        // True when each name in x is also in y with an equal value, whatever the order. Both
        // sides go through find(), so of a repeated name the first member counts.
        const auto within = [](const Value& x, const Value& y) {
            return std::all_of(x.members.begin(), x.members.end(), [&](const auto& member) {
                const Value* other = y.find(member.first);
                return other != nullptr && equal(*x.find(member.first), *other);
            });
        };
        // Both directions are needed: {"a":1} lies within {"a":1,"b":2}, but not the other way
        // round.
        return within(a, b) && within(b, a);
    }
    }
    return false;
}

std::string serialize(const Value& value) {
    std::string out;
    serializeInto(out, value);
    return out;
}

} // namespace corpus::json
