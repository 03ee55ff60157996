#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace folivox::reference {

// Every way a call can go wrong. The message says in words what went wrong
// and with which file; the entry points put "ERROR: " before it. `pageCount`
// is what GetPDFPageCount answers for the failure (0 when it has no code).
struct Failure : std::runtime_error {
    Failure(const std::string& message, std::int32_t code = 0)
        : std::runtime_error(message), pageCount(code) {}
    std::int32_t pageCount;
};

// The page-count codes, also documented in docs/folivox.md (folivox.txt).
inline constexpr std::int32_t cannotOpen = -1;
inline constexpr std::int32_t notPdfOrDamaged = -2;
inline constexpr std::int32_t encrypted = -3;

// A path as it appears in a message.
inline std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

} // namespace folivox::reference
