#pragma once

// How good a text looks on its own, with no reference to compare it with:
// counts per page (pages end at form feeds) and for the whole text, the
// language and its scripts, the share of words a dictionary knows, and the
// marks that text extraction went wrong (damaged characters, empty pages,
// letter-spaced, doubled and run-together words). Text bytes in, figures
// out: nothing here knows of runs or processes.

#include "corpus/quality/Lexicon.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corpus {

struct Measures {
    std::uint64_t characters = 0; // code points, and each byte that is no UTF-8
    std::uint64_t words = 0;      // ICU word segments holding a letter or digit
    std::uint64_t lines = 0;
    std::uint64_t pages = 0;
    std::uint64_t letters = 0;

    // CLD2's language ("en", "un" when it cannot tell) and the share of the
    // text it gives it.
    std::string language = "un";
    double languageShare = 0;
    std::map<std::string, std::uint64_t> scriptLetters; // ICU short names: "Latn"

    // Words of letters only, at least two, looked up in the dictionary of
    // their page's language; `dictionary` false when no page had one.
    bool dictionary = false;
    std::uint64_t checkedWords = 0;
    std::uint64_t knownWords = 0;

    std::uint64_t nonAscii = 0;    // code points at or above U+0080
    std::uint64_t replacement = 0; // U+FFFD
    std::uint64_t privateUse = 0;
    std::uint64_t controls = 0;     // Cc other than tab, line feed, carriage return, form feed
    std::uint64_t invalidBytes = 0; // bytes that are no part of valid UTF-8
    // Code points that are UTF-8 read as Windows-1252 or Latin-1 ("fÃ¼r"),
    // but C1 controls (counted above).
    std::uint64_t misreadUtf8 = 0;
    // Characters of words in a legacy encoding (GBK, Big5, Shift-JIS,
    // EUC-KR, TIS-620, Windows-1251...) read as Windows-1252, Latin-1 or Mac
    // Roman ("È«ÊÀ½ç" for 全世界), where enough of a page's words are.
    std::uint64_t misreadLegacy = 0;
    // Glyph numbers read as characters: those in a word with a control
    // character, and Latin-1's symbols between letters ("YB¾Õ").
    std::uint64_t glyphCodes = 0;

    std::uint64_t emptyPages = 0; // no letter or digit
    std::uint64_t runTogether = 0;
    std::uint64_t letterSpaced = 0;
    std::uint64_t doubledWords = 0;
    std::uint64_t textLines = 0;     // lines holding a letter or digit
    std::uint64_t repeatedLines = 0; // such a line equal to the one before it
    // Words that hold an ideograph, as ICU's dictionaries find them (not
    // one right after a digit: "3月"), and those of them of one letter:
    // ideographs that make no word with their neighbours. Text in another
    // script read in the wrong encoding, or a font's glyphs mapped to
    // ideographs, is all of them.
    std::uint64_t ideographicWords = 0;
    std::uint64_t loneIdeographs = 0;
    // Letters and marks of Han, kana, Hangul, Thai, Devanagari and Arabic,
    // and those of them that real text hardly holds: outside the common
    // set of their script, the third of one ideograph in a row, a vowel
    // sign after no letter (ScriptPlausibility.h).
    std::uint64_t scriptChecked = 0;
    std::uint64_t scriptUncommon = 0;

    std::uint64_t ligatures = 0; // U+FB00..U+FB06
    std::uint64_t softHyphens = 0;
    std::uint64_t hyphenatedLineEnds = 0; // "-" ending a line, a lower-case word after

    std::uint64_t damaged() const {
        return replacement + privateUse + controls + invalidBytes + misreadUtf8 + misreadLegacy +
               glyphCodes;
    }
    // The larger of: damaged characters per character, U+FFFD per code
    // point at or above U+0080 (so that plain ASCII does not dilute it).
    double damagedShare() const;
    // nullopt: no dictionary, or no word to look up.
    std::optional<double> knownWordRate() const;
    double share(std::uint64_t count) const { return words ? double(count) / double(words) : 0; }
    double repeatedLineShare() const {
        return textLines ? double(repeatedLines) / double(textLines) : 0;
    }
    double uncommonShare() const {
        return scriptChecked ? double(scriptUncommon) / double(scriptChecked) : 0;
    }
    double loneIdeographShare() const {
        return ideographicWords ? double(loneIdeographs) / double(ideographicWords) : 0;
    }
};

struct TextMeasures {
    Measures document;
    std::vector<Measures> pages;
};

struct MeasureOptions {
    // Words are cut by ICU alone, without the fast path for ASCII (to test
    // that both cut alike).
    bool icuOnly = false;
};

TextMeasures measureText(std::string_view text, Lexicon& lexicon,
                         const MeasureOptions& options = {});

} // namespace corpus
