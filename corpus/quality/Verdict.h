#pragma once

// What the measures of a text say: whether it reads as a clean text, page by
// page and as a whole, and, of two texts of one document, which is the
// better.
//
// A verdict is made of checks, each of which reads the measures of a page
// (or of the whole text) and says one of: it checked the text and found it
// good (vouches), it found something against it (suspect, garbled), it
// cannot tell (and why), or nothing (it does not apply, or it only looks for
// signs of damage and found none). Only a check that vouches makes a text
// clean: a text no check could read is "unjudged", never clean. A new
// measure plugs in as one more check in the table of Verdict.cpp.

#include "corpus/quality/TextMeasures.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corpus {

// A measure that speaks against a text: its name as the JSON gives it
// ("known_words") and a line a person reads ("known-word rate 0.31 over
// 1200 words").
struct Finding {
    std::string measure;
    std::string text;
};

// Why a check could not judge a text: a key that summary counts by
// ("too_short", "no_dictionary", "no_text"), what it is about where the key
// alone does not say it (the language "th"), and a line a person reads
// ("only 3 words to look up, 50 needed").
struct Untold {
    std::string reason;
    std::string about;
    std::string text;
};

// From best to worst, as compare orders them: nothing speaks against a
// clean text and a check vouched for it; nothing speaks for or against an
// unjudged one; something speaks against a suspect text, much against a
// garbled one; an error text is the library's failure, in place of a text.
enum class Verdict { Clean, Unjudged, Suspect, Garbled, ErrorText };
const char* nameOf(Verdict verdict);
// Higher is worse.
int rank(Verdict verdict);
// Whether a text of verdict `fresh` may stand in for one of `base` as the
// better text: no worse, and judged (an unjudged or error text is never
// shown to be better than anything).
bool mayBeBetter(Verdict base, Verdict fresh);

struct Assessment {
    Verdict verdict = Verdict::Unjudged;
    // What made it garbled, else suspect; a document's names its pages.
    std::vector<Finding> findings;
    // Unjudged: why no check could judge it.
    std::vector<Untold> untold;
};

// A text's verdict and its pages'. The document's is derived from its pages
// and from the measures of the whole text (which judge words that no page
// has enough of alone): garbled if the whole text or any page is, else
// suspect likewise, clean if the whole text was vouched for and every page
// with text is clean or too short to judge alone, else unjudged.
struct TextAssessment {
    Assessment document;
    std::vector<Assessment> pages;
    // 1-based, each in one list: the pages by their verdict.
    std::vector<std::size_t> pagesOf(Verdict verdict) const;
};

// What one check says of a page or a text.
enum class Reading { Nothing, Vouches, Suspect, Garbled, CannotTell };

struct Said {
    Reading reading = Reading::Nothing;
    Finding finding; // Suspect, Garbled
    Untold untold;   // CannotTell
};

// What a check knows beside the measures it reads.
struct Scope {
    bool page = false; // one page of a text, not the whole text
    // The known-word rate where the dictionary could judge (enough words):
    // a text whose words read well may outweigh a sign of damage.
    std::optional<double> knownWords;
};

using Check = Said (*)(const Measures& measures, const Scope& scope);

// The thresholds, as the README and --help state them.
namespace threshold {
inline constexpr double kGarbledKnownWords = 0.5;
inline constexpr double kSuspectKnownWords = 0.7;
inline constexpr std::uint64_t kMinCheckedWords = 50;
inline constexpr double kGarbledDamaged = 0.01;
inline constexpr std::uint64_t kMinDamaged = 3;
// U+FFFD that are fewer than this share of the code points above ASCII, in
// a text whose words read well, lost punctuation or a symbol, not letters:
// they make it suspect, not garbled.
inline constexpr double kGarbledReplacedOfWellRead = 0.5;
// Of a short page's characters, fewer than kMinDamaged as they may be.
inline constexpr double kGarbledDamagedShort = 0.1;
inline constexpr double kSuspectEmptyPages = 0.5; // more than this share
inline constexpr double kSuspectLetterSpaced = 0.05;
inline constexpr std::uint64_t kMinLetterSpaced = 8; // two runs of four
inline constexpr double kSuspectDoubled = 0.05;
inline constexpr std::uint64_t kMinDoubled = 3;
inline constexpr double kSuspectRepeatedLines = 0.1;
inline constexpr std::uint64_t kMinRepeatedLines = 3;
inline constexpr double kSuspectRunTogether = 0.01;
inline constexpr std::uint64_t kMinRunTogether = 3;
inline constexpr double kSuspectLoneIdeographs = 0.9; // of the words of kana or ideographs
inline constexpr std::uint64_t kMinIdeographicWords = 20;
// Ideographs that ICU's dictionaries find in words of two or more for at
// least this share: what real Chinese and Japanese read as.
inline constexpr double kCleanLoneIdeographs = 0.5;
// A text whose words the dictionary knows at this rate or more: letter
// spacing, doubled words and repeated lines then speak only from this many
// times their share (a heading spaced out, a form's comb fields, "XXXXXX"
// placeholders, a table's rows).
inline constexpr double kWellReadKnownWords = 0.9;
inline constexpr double kWellReadLayoutFactor = 3;
// Letters of scripts no dictionary reads, outside their common set.
inline constexpr double kGarbledUncommon = 0.25;
inline constexpr std::uint64_t kMinGarbledUncommon = 4;
inline constexpr double kSuspectUncommon = 0.08;
inline constexpr std::uint64_t kMinSuspectUncommon = 3;
// Which side is better.
inline constexpr double kKnownWordsChange = 0.05;
inline constexpr double kDamagedChange = 0.001;
inline constexpr double kSharesChange = 0.01;
} // namespace threshold

// One page, or the whole text alone, by every check.
Assessment assess(const Measures& measures, bool page = false);
// A text with its pages; an error text ("ERROR: ", the library's failure
// in place of a text) is one on every page.
TextAssessment assess(const TextMeasures& measures, bool errorText);

enum class Side { Better, Worse, Unclear };
const char* nameOf(Side side);

struct Judgement {
    Side side = Side::Unclear;
    std::vector<Finding> better; // where the new text is better
    std::vector<Finding> worse;  // where it is worse
};

// The new text against the base's, both of one document. With
// `sameWords` (the texts hold the same words, and differ in blanks, line
// breaks and order alone) the known-word rate is not compared: a rate that
// moved then comes from where CLD2 read each text, whose blanks shifted its
// samples, not from the words. Nor are the measures that blanks and line
// breaks alone move (repeated lines, letter-spaced words): no text is
// better or worse for its layout alone.
Judgement judge(const Measures& base, const Measures& fresh, bool sameWords = false);
// The same, with the verdicts: a worse verdict of the text, or of a page
// (where both have as many), counts against the new text, and a better one
// of the text for it where the new one is judged; so a text whose verdict is
// worse is never judged better.
Judgement judge(const TextMeasures& base, const TextAssessment& baseVerdict,
                const TextMeasures& fresh, const TextAssessment& freshVerdict,
                bool sameWords = false);

} // namespace corpus
