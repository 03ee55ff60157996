#pragma once

// What the measures of a text say: whether it reads as a clean text, and,
// of two texts of one document, which is the better.

#include "corpus/quality/TextMeasures.h"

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

enum class Verdict { Clean, Suspect, Garbled };
const char* nameOf(Verdict verdict);

struct Assessment {
    Verdict verdict = Verdict::Clean;
    std::vector<Finding> findings; // what made it garbled, else suspect
};

// The thresholds, as the README and --help state them.
namespace threshold {
inline constexpr double kGarbledKnownWords = 0.5;
inline constexpr double kSuspectKnownWords = 0.7;
inline constexpr std::uint64_t kMinCheckedWords = 50;
inline constexpr double kGarbledDamaged = 0.01;
inline constexpr std::uint64_t kMinDamaged = 3;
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

Assessment assess(const Measures& m);

enum class Side { Better, Worse, Unclear };
const char* nameOf(Side side);

struct Judgement {
    Side side = Side::Unclear;
    std::vector<Finding> better; // where the new text is better
    std::vector<Finding> worse;  // where it is worse
};

// The new text against the base's, both of one document. With
// `sameWords` (the texts hold the same words in the same order, and differ
// in blanks and line breaks alone) the known-word rate is not compared: a
// rate that moved then comes from where CLD2 read each text, whose blanks
// shifted its samples, not from the words.
Judgement judge(const Measures& base, const Measures& fresh, bool sameWords = false);

} // namespace corpus
