#pragma once

#include <string>
#include <string_view>

namespace text {

// The character set of texts that cross the library boundary: the locale's
// (nl_langinfo(CODESET), as set by setlocale) or UTF-8.
enum class Encoding { Locale, Utf8 };

// Whether texts cross the library boundary as UTF-8: always for Utf8, and
// for Locale where the locale's character set is UTF-8.
bool isUtf8(Encoding encoding);

// Whether every byte sequence of `bytes` is a UTF-8 character (no overlong
// form, surrogate or value beyond U+10FFFF): then fromLibraryText in a UTF-8
// encoding returns the bytes unchanged.
bool isValidUtf8(std::string_view bytes);

// UTF-8 to the library's encoding; a character it cannot hold becomes '?'.
std::string toLibraryText(std::string_view utf8, Encoding encoding);

// The library's encoding to UTF-8; a byte sequence it cannot read becomes '?'.
std::string fromLibraryText(std::string_view bytes, Encoding encoding);

} // namespace text
