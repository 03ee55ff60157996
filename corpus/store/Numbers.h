#pragma once

// Numbers as folivox-probe reads and writes them: always with a point and
// never with a thousands separator, whatever the locale, so that a table, a
// JUnit file or an option means the same on every machine.

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace corpus {

// `value` with exactly `decimals` digits after the point ("0.9900").
inline std::string fixed(double value, int decimals) {
    if (!std::isfinite(value)) {
        return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    }
    char buffer[400]; // the longest double in fixed notation, with room for decimals
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) {
        return "inf";
    }
    return std::string(buffer, result.ptr);
}

// The whole of `text` as a finite decimal number ("0.95", "-1", "2e3"), or
// nullopt: no sign but '-', no white space, no comma, nothing after it.
inline std::optional<double> parseNumber(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value, std::chars_format::general);
    if (text.empty() || result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace corpus
