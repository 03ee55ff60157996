#pragma once

#include "text/Encoding.h"
#include "text/WholeNumber.h"

namespace gui {

// Which of the two deliverables is running. Chosen once in main() and handed
// down; each layer reads the part that concerns it.
enum class Flavour { Demo, Console };

constexpr text::NumberDialect numberDialect(Flavour f) {
    return f == Flavour::Demo ? text::NumberDialect::Demo : text::NumberDialect::Console;
}

constexpr text::Encoding libraryEncoding(Flavour f) {
    return f == Flavour::Demo ? text::Encoding::Locale : text::Encoding::Utf8;
}

} // namespace gui
