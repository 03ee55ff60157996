#include "corpus/quality/Verdict.h"

#include "corpus/store/Numbers.h"

#include <algorithm>
#include <cmath>

namespace corpus {

using namespace threshold;

const char* nameOf(Verdict verdict) {
    switch (verdict) {
    case Verdict::Clean:
        return "clean";
    case Verdict::Suspect:
        return "suspect";
    case Verdict::Garbled:
        return "garbled";
    }
    return "?";
}

const char* nameOf(Side side) {
    switch (side) {
    case Side::Better:
        return "better";
    case Side::Worse:
        return "worse";
    case Side::Unclear:
        return "unclear";
    }
    return "?";
}

namespace {

std::string percent(double share) {
    return fixed(100 * share, 1) + " %";
}

std::string count(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Ideographs that ICU's dictionaries find no word in, nearly all of a
// text's: real Chinese or Japanese has words of two or more for half of
// its ideographs or more.
bool loneIdeographs(const Measures& m) {
    return m.ideographicWords >= kMinIdeographicWords &&
           m.loneIdeographShare() >= kSuspectLoneIdeographs;
}

// Glyph numbers read as ideographs, syllables or the letters of a script
// with vowel signs: the measures of ScriptPlausibility.h found letters that
// real text of that script hardly holds.
bool uncommonLetters(const Measures& m, double share, std::uint64_t least) {
    return m.scriptUncommon >= least && m.uncommonShare() >= share;
}

Finding uncommonFinding(const Measures& m) {
    return {"uncommon_letters", "uncommon letters " + percent(m.uncommonShare()) + " (" +
                                    std::to_string(m.scriptUncommon) + " of " +
                                    std::to_string(m.scriptChecked) + ")"};
}

} // namespace

Assessment assess(const Measures& m) {
    std::vector<Finding> garbled;
    std::vector<Finding> suspect;
    if (const auto rate = m.knownWordRate(); rate && m.checkedWords >= kMinCheckedWords) {
        const Finding f{"known_words", "known-word rate " + fixed(*rate, 2) + " over " +
                                           std::to_string(m.checkedWords) + " words (" +
                                           m.language + ")"};
        if (*rate < kGarbledKnownWords) {
            garbled.push_back(f);
        } else if (*rate < kSuspectKnownWords) {
            suspect.push_back(f);
        }
    }
    // Each share counts with enough of what it counts: one U+FFFD among a
    // few accented letters, beside a misread example ("tÃ©st"), is no
    // damaged text.
    // A short page of a few glyph numbers read as characters ("%\x1a") has
    // fewer than kMinDamaged, and they are much of it.
    const bool perCharacter =
        m.characters > 0 &&
        ((m.damaged() >= kMinDamaged &&
          double(m.damaged()) >= kGarbledDamaged * double(m.characters)) ||
         (m.damaged() > 0 && double(m.damaged()) >= kGarbledDamagedShort * double(m.characters)));
    const bool replaced = m.replacement >= kMinDamaged && m.nonAscii > 0 &&
                          double(m.replacement) >= kGarbledDamaged * double(m.nonAscii);
    if (perCharacter || replaced) {
        garbled.push_back({"damaged", "damaged characters " + percent(m.damagedShare()) + " (" +
                                          count(m.damaged(), "character", "characters") + ")"});
    }
    if (m.pages > 0 && double(m.emptyPages) > kSuspectEmptyPages * double(m.pages)) {
        suspect.push_back({"empty_pages", std::to_string(m.emptyPages) + " of " +
                                              count(m.pages, "page", "pages") + " empty"});
    }
    if (m.letterSpaced >= kMinLetterSpaced && m.share(m.letterSpaced) >= kSuspectLetterSpaced) {
        suspect.push_back(
            {"letter_spaced", "letter-spaced words " + percent(m.share(m.letterSpaced))});
    }
    if (m.doubledWords >= kMinDoubled && m.share(m.doubledWords) >= kSuspectDoubled) {
        suspect.push_back({"doubled", "doubled words " + percent(m.share(m.doubledWords))});
    }
    if (m.repeatedLines >= kMinRepeatedLines && m.repeatedLineShare() >= kSuspectRepeatedLines) {
        suspect.push_back({"repeated_lines", "repeated lines " + percent(m.repeatedLineShare())});
    }
    if (m.runTogether >= kMinRunTogether && m.share(m.runTogether) >= kSuspectRunTogether) {
        suspect.push_back(
            {"run_together", "run-together words " + percent(m.share(m.runTogether))});
    }
    if (loneIdeographs(m)) {
        suspect.push_back({"lone_ideographs",
                           "ideographs in no word " + percent(m.loneIdeographShare()) + " of " +
                               count(m.ideographicWords, "word", "words") + " with ideographs"});
    }
    // The letters of scripts without a dictionary: garbled where a quarter
    // are outside their common set, suspect from a twelfth.
    if (uncommonLetters(m, kGarbledUncommon, kMinGarbledUncommon)) {
        garbled.push_back(uncommonFinding(m));
    } else if (uncommonLetters(m, kSuspectUncommon, kMinSuspectUncommon)) {
        suspect.push_back(uncommonFinding(m));
    }
    if (!garbled.empty()) {
        return {Verdict::Garbled, garbled};
    }
    if (!suspect.empty()) {
        return {Verdict::Suspect, suspect};
    }
    return {};
}

Judgement judge(const Measures& base, const Measures& fresh, bool sameWords) {
    Judgement j;
    // Lower is better for every measure but the known-word rate.
    const auto compare = [&j](bool differ, double a, double b, const char* measure,
                              const std::string& text, bool higherIsBetter) {
        if (!differ || a == b) {
            return;
        }
        const bool freshBetter = higherIsBetter ? b > a : b < a;
        (freshBetter ? j.better : j.worse).push_back({measure, text});
    };
    const auto rateA = base.knownWordRate();
    const auto rateB = fresh.knownWordRate();
    if (!sameWords && rateA && rateB && base.checkedWords >= kMinCheckedWords &&
        fresh.checkedWords >= kMinCheckedWords) {
        compare(std::abs(*rateB - *rateA) >= kKnownWordsChange, *rateA, *rateB, "known_words",
                "known-word rate " + fixed(*rateA, 2) + " -> " + fixed(*rateB, 2), true);
    }
    const double damagedA = base.damagedShare();
    const double damagedB = fresh.damagedShare();
    compare(base.damaged() != fresh.damaged() && std::abs(damagedB - damagedA) >= kDamagedChange,
            damagedA, damagedB, "damaged",
            "damaged characters " + std::to_string(base.damaged()) + " -> " +
                std::to_string(fresh.damaged()),
            false);
    compare(true, double(base.emptyPages), double(fresh.emptyPages), "empty_pages",
            "empty pages " + std::to_string(base.emptyPages) + " -> " +
                std::to_string(fresh.emptyPages),
            false);
    const double doubledA = base.share(base.doubledWords) + base.repeatedLineShare();
    const double doubledB = fresh.share(fresh.doubledWords) + fresh.repeatedLineShare();
    const std::uint64_t mostDoubled =
        std::max(base.doubledWords + base.repeatedLines, fresh.doubledWords + fresh.repeatedLines);
    compare(mostDoubled >= kMinDoubled && std::abs(doubledB - doubledA) >= kSharesChange, doubledA,
            doubledB, "doubled",
            "doubled words and repeated lines " + percent(doubledA) + " -> " + percent(doubledB),
            false);
    const double spacedA = base.share(base.letterSpaced);
    const double spacedB = fresh.share(fresh.letterSpaced);
    compare(std::max(base.letterSpaced, fresh.letterSpaced) >= kMinLetterSpaced &&
                std::abs(spacedB - spacedA) >= kSharesChange,
            spacedA, spacedB, "letter_spaced",
            "letter-spaced words " + percent(spacedA) + " -> " + percent(spacedB), false);
    // Only where one side has them as nearly all its ideographs: real text
    // has many, and their share moves with every word the library moves.
    compare(loneIdeographs(base) != loneIdeographs(fresh), base.loneIdeographShare(),
            fresh.loneIdeographShare(), "lone_ideographs",
            "ideographs in no word " + percent(base.loneIdeographShare()) + " -> " +
                percent(fresh.loneIdeographShare()),
            false);
    compare(uncommonLetters(base, kSuspectUncommon, kMinSuspectUncommon) !=
                uncommonLetters(fresh, kSuspectUncommon, kMinSuspectUncommon),
            base.uncommonShare(), fresh.uncommonShare(), "uncommon_letters",
            "uncommon letters " + percent(base.uncommonShare()) + " -> " +
                percent(fresh.uncommonShare()),
            false);
    if (!j.better.empty() && j.worse.empty()) {
        j.side = Side::Better;
    } else if (j.better.empty() && !j.worse.empty()) {
        j.side = Side::Worse;
    }
    return j;
}

} // namespace corpus
