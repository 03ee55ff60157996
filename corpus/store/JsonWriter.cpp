// The writer of Json.h: commas, indentation and the kinds of value in one
// place, so that no document is put together by string concatenation.

#include "corpus/store/Json.h"

#include <cassert>
#include <charconv>

namespace corpus::json {

Writer::Writer(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}

// The indent comes from the current depth, so callers push or pop a level before or after this
// call to choose which line the text aligns with.
void Writer::newline() {
    out_ += '\n';
    out_.append(2 * levels_.size(), ' ');
}

// Runs before each value and opening bracket. After a key there is nothing to add, because key()
// has already placed the comma and the line break; in an array, this function places them.
void Writer::beforeValue() {
    if (keyDue_) {
        keyDue_ = false;
        return;
    }
    if (levels_.empty()) {
        return;
    }
    Level& level = levels_.back();
    assert(!level.object && "a value inside an object needs a key first");
    if (!level.empty) {
        out_ += ',';
    }
    level.empty = false;
    if (pretty_) {
        newline();
    }
}

Writer& Writer::key(std::string_view name) {
    assert(!levels_.empty() && levels_.back().object && !keyDue_);
    Level& level = levels_.back();
    if (!level.empty) {
        out_ += ',';
    }
    level.empty = false;
    if (pretty_) {
        newline();
    }
    appendString(out_, name);
    out_ += pretty_ ? ": " : ":";
    keyDue_ = true;
    return *this;
}

Writer& Writer::beginObject() {
    beforeValue();
    out_ += '{';
    // Pushed only after beforeValue(), so that the comma and indentation were settled in the
    // enclosing level, not in the new one.
    levels_.push_back({true});
    return *this;
}

Writer& Writer::beginArray() {
    beforeValue();
    out_ += '[';
    levels_.push_back({false});
    return *this;
}

Writer& Writer::endObject() {
    assert(!levels_.empty() && levels_.back().object && !keyDue_);
    // Read before the pop, which discards the level. An empty object stays "{}" even when pretty,
    // while the closing brace of a filled one lines up with the line that opened it.
    const bool empty = levels_.back().empty;
    levels_.pop_back();
    if (pretty_ && !empty) {
        newline();
    }
    out_ += '}';
    return *this;
}

Writer& Writer::endArray() {
    assert(!levels_.empty() && !levels_.back().object);
    const bool empty = levels_.back().empty;
    levels_.pop_back();
    if (pretty_ && !empty) {
        newline();
    }
    out_ += ']';
    return *this;
}

Writer& Writer::value(std::string_view bytes) {
    beforeValue();
    appendString(out_, bytes);
    return *this;
}

// Without this overload a string literal would pick value(bool), since pointer to bool is a
// standard conversion and beats the one to string_view. The pointer must be non-null and
// NUL-terminated.
Writer& Writer::value(const char* bytes) {
    return value(std::string_view(bytes));
}

Writer& Writer::value(bool boolean) {
    beforeValue();
    out_ += boolean ? "true" : "false";
    return *this;
}

template <typename Integer> Writer& Writer::integer(Integer number) {
    beforeValue();
    // The longest 64-bit integers, such as -9223372036854775808, take 20 characters, so the
    // conversion cannot run out of room. It adds no terminator, hence the append up to result.ptr.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out_.append(buffer, result.ptr);
    return *this;
}

Writer& Writer::value(int number) {
    return integer(number);
}

Writer& Writer::value(unsigned number) {
    return integer(number);
}

Writer& Writer::value(long number) {
    return integer(number);
}

Writer& Writer::value(long long number) {
    return integer(number);
}

Writer& Writer::value(unsigned long number) {
    return integer(number);
}

Writer& Writer::value(unsigned long long number) {
    return integer(number);
}

Writer& Writer::value(double number) {
    beforeValue();
    // Qualified because the parameter hides the function of the same name.
    out_ += json::number(number);
    return *this;
}

Writer& Writer::null() {
    beforeValue();
    out_ += "null";
    return *this;
}

Writer& Writer::raw(const Value& v) {
    switch (v.type) {
    case Value::Type::Null:
        return null();
    case Value::Type::Bool:
        return value(v.boolean);
    case Value::Type::Number:
        // A number that was read goes out with its own digits: 9007199254740993 through the double
        // would come back as 9007199254740992.
        if (v.literal.empty()) {
            return value(v.num);
        }
        beforeValue();
        out_ += v.literal;
        return *this;
    case Value::Type::String:
        return value(std::string_view(v.str));
    case Value::Type::Array:
        beginArray();
        for (const Value& item : v.items) {
            raw(item);
        }
        return endArray();
    case Value::Type::Object:
        beginObject();
        for (const auto& [name, member] : v.members) {
            key(name);
            raw(member);
        }
        return endObject();
    }
    return *this;
}

} // namespace corpus::json
