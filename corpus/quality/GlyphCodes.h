#pragma once

// A font's glyph numbers read as characters, as a library gives them for
// a font with no map to Unicode: on a short page of Latin glyphs they come
// out as ASCII punctuation, digits and control characters ("%\x1a\x13" for
// THANN, "/,1(\x03" for LINE UP), or as Latin-1's symbols between letters
// ("YB¾Õ²"). Real text holds neither a control character inside a word
// nor "¾" between two letters.

#include <cstdint>
#include <string_view>

namespace corpus::glyphs {

// The characters of `page` that are such: those beside a control character
// in one word (blanks apart), but the control characters themselves (counted
// on their own already), and each of Latin-1's symbols with a letter on
// either side. `controls`: whether the page holds any control character,
// so that its words need be looked at.
std::uint64_t count(std::string_view page, bool controls);

} // namespace corpus::glyphs
