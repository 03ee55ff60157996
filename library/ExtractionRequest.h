#pragma once

#include <cstdint>
#include <string>

namespace folivox {

// The output mode of one extraction call.
enum class ExtractionOption : std::int32_t {
    TextFile = 1,
    Clipboard = 2,
    ReturnedString = 3,
};

// The thirteen values one extraction call passes, in call order. Texts are
// already in the encoding the library speaks.
struct ExtractionRequest {
    std::string pdfPath;
    ExtractionOption option = ExtractionOption::ReturnedString;
    std::int32_t hashAsResult = 0;
    std::int32_t fastWay = 0;
    std::string targetPath;
    std::int32_t noLeadingSpaces = 0;
    std::string pagePrefix;
    std::int32_t withPositions = 0;
    std::int32_t pageNumber = 0;
    std::int32_t sandclock = 0;
    std::int32_t noMultipleSpaces = 0;
    std::int32_t timeLimitSeconds = 0;
    std::int32_t wordList = 0;

    friend bool operator==(const ExtractionRequest&, const ExtractionRequest&) = default;
};

// A check box's state as the library wants it: exactly 1 or 0.
constexpr std::int32_t flag(bool checked) {
    return checked ? 1 : 0;
}

} // namespace folivox
