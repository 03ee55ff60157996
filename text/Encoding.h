#pragma once

#include <string>
#include <string_view>

namespace text {

// The character set of texts that cross the library boundary: the locale's
// (nl_langinfo(CODESET), as set by setlocale) or UTF-8.
enum class Encoding { Locale, Utf8 };

// UTF-8 to the library's encoding; a character it cannot hold becomes '?'.
std::string toLibraryText(std::string_view utf8, Encoding encoding);

// The library's encoding to UTF-8; a byte sequence it cannot read becomes '?'.
std::string fromLibraryText(std::string_view bytes, Encoding encoding);

} // namespace text
