#pragma once

#include "library/ExtractionRequest.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace folivox {

// A fault or an exception inside the library, raised while one of its entry
// points ran. The message says what happened, for example
// "Access violation at address 0x7f...12 in module 'libFolivox.so'".
struct LibraryError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Calls GetFolivox with the request's values and returns a copy of its
// result (a null result gives the empty text). Throws LibraryError.
std::string extractText(const ExtractionRequest& request);

// The same call, for callers that must tell a null result (nullopt) from the
// empty text. Throws LibraryError.
std::optional<std::string> extractTextOrNull(const ExtractionRequest& request);

// Calls GetPDFPageCount and returns its value unchanged. Throws LibraryError.
std::int32_t pageCount(const std::string& pdfPath);

} // namespace folivox
