#pragma once

#include "PdfFile.h"
#include "TextShaping.h"

#include <cstdint>
#include <string>

namespace folivox::reference {

struct ExtractionSettings {
    int pageNumber = 0; // 0: every page
    Layout layout = Layout::reading;
    bool withPositions = false;
    bool wordList = false;
    Shaping shaping;
    std::string pagePrefix;
    int timeLimitSeconds = 0; // 0: none
    bool sandclock = false;
};

struct Extract {
    std::string text;
    int pagesDone = 0;
};

// The text of the selected pages of `file`, shaped and joined. Throws Failure.
Extract extract(const PdfFile& file, const ExtractionSettings& settings);

} // namespace folivox::reference
