#include "text/WholeNumber.h"

#include <optional>
#include <string>

namespace text {

namespace {

// Texts this long are refused outright by the Console dialect's conversion.
constexpr std::size_t consoleLengthLimit = 256;

std::string message(std::string_view failed, NumberDialect dialect) {
    std::string m;
    m.reserve(failed.size() + 40);
    if (dialect == NumberDialect::Demo) {
        m += '\'';
        m += failed;
        m += "' ist kein g\xC3\xBCltiger Integerwert";
    } else {
        m += '"';
        m += failed;
        m += "\" is an invalid integer";
    }
    return m;
}

int digitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return 99;
}

// Digits of a power-of-two base, read as a 32-bit pattern. Leading zeros do
// not count against the 32 bits.
std::optional<std::uint32_t> bitPattern(std::string_view digits, int base, int bitsPerDigit) {
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : digits) {
        const int d = digitValue(c);
        if (d >= base) {
            return std::nullopt;
        }
        value = (value << bitsPerDigit) | static_cast<std::uint64_t>(d);
        if (value > 0xFFFFFFFFu) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

// Decimal digits; the magnitude may reach 2^31 so that the negative end of
// the range is representable. Stops early, so a megabyte of digits is cheap.
std::optional<std::uint32_t> decimalMagnitude(std::string_view digits) {
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 0x80000000u) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<std::int32_t> parse(std::string_view s, NumberDialect dialect) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }

    std::optional<std::uint32_t> pattern;
    if (s.starts_with("0x") || s.starts_with("0X")) {
        pattern = bitPattern(s.substr(2), 16, 4);
    } else if (s.starts_with('$') || s.starts_with('x') || s.starts_with('X')) {
        pattern = bitPattern(s.substr(1), 16, 4);
    } else if (dialect == NumberDialect::Console && s.starts_with('%')) {
        pattern = bitPattern(s.substr(1), 2, 1);
    } else if (dialect == NumberDialect::Console && s.starts_with('&')) {
        pattern = bitPattern(s.substr(1), 8, 3);
    } else {
        const auto magnitude = decimalMagnitude(s);
        if (!magnitude || (!negative && *magnitude > 0x7FFFFFFFu)) {
            return std::nullopt;
        }
        pattern = *magnitude;
    }
    if (!pattern) {
        return std::nullopt;
    }
    // Two's complement throughout: "-" negates the pattern, so -$80000000
    // wraps to itself rather than failing.
    const std::uint32_t bits = negative ? 0u - *pattern : *pattern;
    return static_cast<std::int32_t>(bits);
}

} // namespace

std::int32_t toWholeNumber(std::string_view trimmedText, NumberDialect dialect) {
    std::optional<std::int32_t> value;
    if (dialect == NumberDialect::Demo || trimmedText.size() < consoleLengthLimit) {
        value = parse(trimmedText, dialect);
    }
    if (!value) {
        throw ConversionError(message(trimmedText, dialect));
    }
    return *value;
}

} // namespace text
