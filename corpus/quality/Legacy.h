#pragma once

// Text in a legacy encoding read as Windows-1252, Latin-1 or Mac Roman:
// GBK's 全世界 as "È«ÊÀ½ç", Thai's TIS-620 as "«“√", Windows-1251's
// Привет as "Ïðèâåò". Each word of such characters is encoded back to the
// bytes it was read from and those decoded as GBK, Big5, Shift-JIS,
// EUC-JP, EUC-KR, TIS-620, Windows-1251, -1253, -1255, -1256 or KOI8-R.
// A word counts where it decodes into the common letters of one script
// alone; a page counts where most of its words that hold two such
// characters or more do: real French or German has words like "été" and
// "Größe", which decode to no such thing.

#include <cstdint>
#include <string_view>

namespace corpus::legacy {

// The characters of `page` that are such words, where enough of its words
// are (none, else).
std::uint64_t misread(std::string_view page);

} // namespace corpus::legacy
