#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace text {

// FolivoxDemo's and FolivoxDemoConsole's rules for whole numbers.
enum class NumberDialect { Demo, Console };

// A text that is no whole number. what() is the message in UTF-8.
struct ConversionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Converts an already trimmed text to a 32-bit signed value, or throws
// ConversionError with the dialect's message.
std::int32_t toWholeNumber(std::string_view trimmedText, NumberDialect dialect);

} // namespace text
