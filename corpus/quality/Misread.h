#pragma once

// UTF-8 read as Windows-1252 or Latin-1: "fÃ¼r" for "für", "â€™" for "’".
// Each character of two to four UTF-8 bytes becomes as many characters,
// a letter of Ã..ô first, then characters whose Windows-1252 bytes lie in
// 0x80..0xBF. Real text holds such runs too ("Fuß“", "CAFÉ…", "VÝŠE"),
// but they read back as characters that misread text never held.

#include <unicode/umachine.h>

#include <cstddef>
#include <cstdint>

namespace corpus::misread {

// Whether `c` can begin such a run: Â..ô, the first bytes of UTF-8 read so.
inline bool mayLead(UChar32 c) {
    return c >= 0xc2 && c <= 0xf4;
}

// Where the code point `lead` (already read) and those from p[at] on are
// the bytes of one UTF-8 character read as Windows-1252 or Latin-1: how
// many of them are, not counting C1 controls (which count as damaged
// already); else 0. Reads at most three code points, none past p[n].
std::size_t runAt(UChar32 lead, const std::uint8_t* p, std::size_t at, std::size_t n);

} // namespace corpus::misread
