#include "corpus/quality/Verdict.h"

#include "corpus/store/Numbers.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace corpus {

using namespace threshold;

const char* nameOf(Verdict verdict) {
    switch (verdict) {
    case Verdict::Clean:
        return "clean";
    case Verdict::Unjudged:
        return "unjudged";
    case Verdict::Suspect:
        return "suspect";
    case Verdict::Garbled:
        return "garbled";
    case Verdict::ErrorText:
        return "error_text";
    }
    return "?";
}

int rank(Verdict verdict) {
    return static_cast<int>(verdict);
}

bool mayBeBetter(Verdict base, Verdict fresh) {
    return rank(fresh) <= rank(base) && fresh != Verdict::Unjudged && fresh != Verdict::ErrorText;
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

std::vector<std::size_t> TextAssessment::pagesOf(Verdict verdict) const {
    std::vector<std::size_t> out;
    for (std::size_t k = 0; k < pages.size(); ++k) {
        if (pages[k].verdict == verdict) {
            out.push_back(k + 1);
        }
    }
    return out;
}

namespace {

std::string percent(double share) {
    return fixed(100 * share, 1) + " %";
}

std::string count(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

Said vouches() {
    return {Reading::Vouches, {}, {}};
}

Said nothing() {
    return {};
}

Said against(Reading reading, std::string measure, std::string text) {
    return {reading, {std::move(measure), std::move(text)}, {}};
}

Said cannotTell(std::string reason, std::string about, std::string text) {
    return {Reading::CannotTell, {}, {std::move(reason), std::move(about), std::move(text)}};
}

bool wellRead(const Scope& scope) {
    return scope.knownWords && *scope.knownWords >= kWellReadKnownWords;
}

// The share from which a layout sign speaks: a text whose words read well
// holds headings spaced out, comb fields, placeholders and tables that are
// what the page shows, so there only a larger share says the text is off.
double layoutShare(double share, const Scope& scope) {
    return wellRead(scope) ? share * kWellReadLayoutFactor : share;
}

Said knownWords(const Measures& m, const Scope&) {
    if (m.emptyPages == m.pages && m.pages > 0) {
        return cannotTell("no_text", "", "no text");
    }
    if (const auto rate = m.knownWordRate(); rate && m.checkedWords >= kMinCheckedWords) {
        const std::string text = "known-word rate " + fixed(*rate, 2) + " over " +
                                 std::to_string(m.checkedWords) + " words (" + m.language + ")";
        if (*rate < kGarbledKnownWords) {
            return against(Reading::Garbled, "known_words", text);
        }
        if (*rate < kSuspectKnownWords) {
            return against(Reading::Suspect, "known_words", text);
        }
        return vouches();
    }
    // A dictionary that had too few words to go by, or a text of too few
    // words for any (CLD2 cannot tell the language of a few words either).
    if (m.dictionary || m.words < kMinCheckedWords) {
        const std::uint64_t n = m.dictionary ? m.checkedWords : m.words;
        return cannotTell("too_short", "",
                          "only " + count(n, "word", "words") +
                              (m.dictionary ? " to look up, " : ", ") +
                              std::to_string(kMinCheckedWords) + " needed");
    }
    if (m.language == "un" || m.language.empty()) {
        return cannotTell("no_language", "", "the language could not be told");
    }
    return cannotTell("no_dictionary", m.language, "no dictionary for " + m.language);
}

Said damaged(const Measures& m, const Scope& scope) {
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
    if (!perCharacter && !replaced) {
        return nothing();
    }
    const std::string text = "damaged characters " + percent(m.damagedShare()) + " (" +
                             count(m.damaged(), "character", "characters") + ")";
    // Letters lost to U+FFFD leave words the dictionary does not know, or
    // are most of what is above ASCII; a few among well-read words and
    // accents that came through are parentheses or a symbol.
    const bool fewAmongWellRead =
        !perCharacter && wellRead(scope) &&
        double(m.replacement) < kGarbledReplacedOfWellRead * double(m.nonAscii);
    return against(fewAmongWellRead ? Reading::Suspect : Reading::Garbled, "damaged", text);
}

Said emptyPages(const Measures& m, const Scope& scope) {
    // A page is empty or not; its own verdict says so as "no text".
    if (scope.page || m.pages == 0 ||
        double(m.emptyPages) <= kSuspectEmptyPages * double(m.pages)) {
        return nothing();
    }
    return against(Reading::Suspect, "empty_pages",
                   std::to_string(m.emptyPages) + " of " + count(m.pages, "page", "pages") +
                       " empty");
}

Said letterSpaced(const Measures& m, const Scope& scope) {
    if (m.letterSpaced < kMinLetterSpaced ||
        m.share(m.letterSpaced) < layoutShare(kSuspectLetterSpaced, scope)) {
        return nothing();
    }
    return against(Reading::Suspect, "letter_spaced",
                   "letter-spaced words " + percent(m.share(m.letterSpaced)));
}

Said doubled(const Measures& m, const Scope& scope) {
    if (m.doubledWords < kMinDoubled ||
        m.share(m.doubledWords) < layoutShare(kSuspectDoubled, scope)) {
        return nothing();
    }
    return against(Reading::Suspect, "doubled",
                   "doubled words " + percent(m.share(m.doubledWords)));
}

Said repeatedLines(const Measures& m, const Scope& scope) {
    if (m.repeatedLines < kMinRepeatedLines ||
        m.repeatedLineShare() < layoutShare(kSuspectRepeatedLines, scope)) {
        return nothing();
    }
    return against(Reading::Suspect, "repeated_lines",
                   "repeated lines " + percent(m.repeatedLineShare()));
}

Said runTogether(const Measures& m, const Scope&) {
    if (m.runTogether < kMinRunTogether || m.share(m.runTogether) < kSuspectRunTogether) {
        return nothing();
    }
    return against(Reading::Suspect, "run_together",
                   "run-together words " + percent(m.share(m.runTogether)));
}

// Ideographs that ICU's dictionaries find no word in, nearly all of a
// text's: real Chinese or Japanese has words of two or more for half of
// its ideographs or more, and text in another script read in the wrong
// encoding, or a font's glyphs mapped to ideographs, has next to none.
bool loneIdeographs(const Measures& m) {
    return m.ideographicWords >= kMinIdeographicWords &&
           m.loneIdeographShare() >= kSuspectLoneIdeographs;
}

Said ideographs(const Measures& m, const Scope&) {
    if (m.ideographicWords == 0) {
        return nothing();
    }
    const std::string share = "ideographs in no word " + percent(m.loneIdeographShare()) + " of " +
                              count(m.ideographicWords, "word", "words") + " with ideographs";
    if (m.ideographicWords < kMinIdeographicWords) {
        return cannotTell("too_short", "",
                          "only " + count(m.ideographicWords, "word", "words") +
                              " with ideographs, " + std::to_string(kMinIdeographicWords) +
                              " needed");
    }
    if (loneIdeographs(m)) {
        return against(Reading::Suspect, "lone_ideographs", share);
    }
    if (m.loneIdeographShare() < kCleanLoneIdeographs) {
        return vouches();
    }
    return cannotTell("lone_ideographs", "", share + ": neither real text nor glyph codes");
}

// Glyph numbers read as ideographs, syllables or the letters of a script
// with vowel signs: the measures of ScriptPlausibility.h found letters that
// real text of that script hardly holds.
bool uncommonLetters(const Measures& m, double share, std::uint64_t least) {
    return m.scriptUncommon >= least && m.uncommonShare() >= share;
}

// The letters of scripts without a dictionary: garbled where a quarter are
// outside their common set, suspect from a twelfth.
Said uncommon(const Measures& m, const Scope&) {
    const std::string text = "uncommon letters " + percent(m.uncommonShare()) + " (" +
                             std::to_string(m.scriptUncommon) + " of " +
                             std::to_string(m.scriptChecked) + ")";
    if (uncommonLetters(m, kGarbledUncommon, kMinGarbledUncommon)) {
        return against(Reading::Garbled, "uncommon_letters", text);
    }
    if (uncommonLetters(m, kSuspectUncommon, kMinSuspectUncommon)) {
        return against(Reading::Suspect, "uncommon_letters", text);
    }
    return nothing();
}

// Every check, in the order their findings are listed. The known-word
// rate comes first: the others read it from the scope.
constexpr Check kChecks[] = {
    knownWords,    damaged,     emptyPages, letterSpaced, doubled,
    repeatedLines, runTogether, ideographs, uncommon,
};

// Pages named in a document's findings, at most; the page list says the rest.
constexpr std::size_t kPagesNamed = 5;

// A worse verdict, or none where the base's was judged: a text cut to a
// few words is no better for the damage it lost with the rest.
bool lostJudgement(Verdict base, Verdict fresh) {
    return rank(fresh) > rank(base) ||
           (fresh == Verdict::Unjudged && base != Verdict::Unjudged && base != Verdict::ErrorText);
}

Side sideOf(const Judgement& j) {
    if (!j.better.empty() && j.worse.empty()) {
        return Side::Better;
    }
    if (j.better.empty() && !j.worse.empty()) {
        return Side::Worse;
    }
    return Side::Unclear;
}

std::string pageList(const std::vector<std::size_t>& pages) {
    std::string out;
    for (std::size_t k = 0; k < pages.size(); ++k) {
        if (k == 20) {
            out += ", …";
            break;
        }
        out += (k ? ", " : "") + std::to_string(pages[k]);
    }
    return out;
}

std::string pagesText(const std::vector<std::size_t>& pages, std::size_t of) {
    return (pages.size() == 1 ? "page " : "pages ") + pageList(pages) + " of " + std::to_string(of);
}

} // namespace

Assessment assess(const Measures& m, bool page) {
    Scope scope{page, std::nullopt};
    if (const auto rate = m.knownWordRate(); rate && m.checkedWords >= kMinCheckedWords) {
        scope.knownWords = rate;
    }
    std::vector<Finding> garbled;
    std::vector<Finding> suspect;
    std::vector<Untold> untold;
    bool vouched = false;
    for (const Check check : kChecks) {
        Said said = check(m, scope);
        switch (said.reading) {
        case Reading::Nothing:
            break;
        case Reading::Vouches:
            vouched = true;
            break;
        case Reading::Suspect:
            suspect.push_back(std::move(said.finding));
            break;
        case Reading::Garbled:
            garbled.push_back(std::move(said.finding));
            break;
        case Reading::CannotTell:
            untold.push_back(std::move(said.untold));
            break;
        }
    }
    if (!garbled.empty()) {
        return {Verdict::Garbled, std::move(garbled), {}};
    }
    if (!suspect.empty()) {
        return {Verdict::Suspect, std::move(suspect), {}};
    }
    if (vouched) {
        return {Verdict::Clean, {}, {}};
    }
    if (untold.empty()) {
        untold.push_back({"no_check", "", "no measure could check it"});
    }
    return {Verdict::Unjudged, {}, std::move(untold)};
}

TextAssessment assess(const TextMeasures& t, bool errorText) {
    TextAssessment out;
    if (errorText) {
        const Assessment error{
            Verdict::ErrorText,
            {{"error_text", "the library returned an error text in place of the text"}},
            {}};
        out.document = error;
        out.pages.assign(t.pages.size(), error);
        return out;
    }
    out.pages.reserve(t.pages.size());
    for (const Measures& page : t.pages) {
        out.pages.push_back(assess(page, true));
    }
    const Assessment whole = assess(t.document, false);
    const std::size_t of = t.pages.size();
    // The text's own findings, then which pages and theirs.
    for (const Verdict v : {Verdict::Garbled, Verdict::Suspect}) {
        const std::vector<std::size_t> pages = out.pagesOf(v);
        if (whole.verdict != v && pages.empty()) {
            continue;
        }
        Assessment& d = out.document;
        d.verdict = v;
        if (whole.verdict == v) {
            d.findings = whole.findings;
        }
        if (!pages.empty() && !(of == 1 && whole.verdict == v)) {
            d.findings.push_back({"pages", std::string(nameOf(v)) + ": " + pagesText(pages, of)});
            for (std::size_t k = 0; k < std::min(kPagesNamed, pages.size()); ++k) {
                for (const Finding& f : out.pages[pages[k] - 1].findings) {
                    d.findings.push_back(
                        {f.measure, "page " + std::to_string(pages[k]) + ": " + f.text});
                }
            }
        }
        return out;
    }
    // Clean only where every page with text was judged: alone, or, too
    // short for that, with the words of the rest by its dictionary.
    std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> unjudged;
    std::map<std::pair<std::string, std::string>, std::string> texts;
    for (std::size_t k = 0; k < of; ++k) {
        const Assessment& a = out.pages[k];
        if (a.verdict != Verdict::Unjudged) {
            continue;
        }
        const Measures& m = t.pages[k];
        const bool pooled = m.dictionary || m.letters == 0;
        for (const Untold& u : a.untold) {
            if (u.reason == "no_text" || (u.reason == "too_short" && pooled)) {
                continue;
            }
            unjudged[{u.reason, u.about}].push_back(k + 1);
            texts[{u.reason, u.about}] = u.text;
        }
    }
    if (whole.verdict == Verdict::Clean && unjudged.empty()) {
        out.document = whole;
        return out;
    }
    out.document.verdict = Verdict::Unjudged;
    out.document.untold = whole.untold;
    for (const auto& [key, pages] : unjudged) {
        // What the whole text says already, of one page or of all, is not
        // said again page by page.
        const auto said =
            std::find_if(whole.untold.begin(), whole.untold.end(), [&](const Untold& u) {
                return u.reason == key.first && u.about == key.second;
            });
        if (said != whole.untold.end() || (of == 1 && whole.verdict == Verdict::Unjudged)) {
            continue;
        }
        const bool figures = key.first == "too_short" || key.first == "lone_ideographs";
        out.document.untold.push_back(
            {key.first, key.second,
             pagesText(pages, of) + ": " +
                 (figures ? std::string(key.first == "too_short" ? "too short to judge"
                                                                 : "ideographs neither real text "
                                                                   "nor glyph codes")
                          : texts[key])});
    }
    return out;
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
    // More damaged characters is never better, whatever their share: a
    // share that falls because the text around them grew (1 of 2 non-ASCII
    // characters, then 30 of 184) hides damage that came with it. Better
    // takes fewer of them and no larger a share; a few more, or a larger
    // share, is worse.
    const double damagedA = base.damagedShare();
    const double damagedB = fresh.damagedShare();
    const std::uint64_t countA = base.damaged();
    const std::uint64_t countB = fresh.damaged();
    const bool higherShare = damagedB - damagedA >= kDamagedChange;
    const bool lowerShare = damagedA - damagedB >= kDamagedChange;
    const bool more = countB > countA && (countB - countA >= kMinDamaged || higherShare);
    const bool fewer = countB < countA && (countA - countB >= kMinDamaged || lowerShare);
    if (countA != countB && (more || higherShare || (fewer && damagedB <= damagedA))) {
        const std::string text =
            "damaged characters " + std::to_string(countA) + " -> " + std::to_string(countB);
        (more || higherShare ? j.worse : j.better).push_back({"damaged", text});
    }
    compare(true, double(base.emptyPages), double(fresh.emptyPages), "empty_pages",
            "empty pages " + std::to_string(base.emptyPages) + " -> " +
                std::to_string(fresh.emptyPages),
            false);
    const std::uint64_t linesA = sameWords ? 0 : base.repeatedLines;
    const std::uint64_t linesB = sameWords ? 0 : fresh.repeatedLines;
    const double doubledA =
        base.share(base.doubledWords) + (sameWords ? 0 : base.repeatedLineShare());
    const double doubledB =
        fresh.share(fresh.doubledWords) + (sameWords ? 0 : fresh.repeatedLineShare());
    const std::uint64_t mostDoubled =
        std::max(base.doubledWords + linesA, fresh.doubledWords + linesB);
    compare(mostDoubled >= kMinDoubled && std::abs(doubledB - doubledA) >= kSharesChange, doubledA,
            doubledB, "doubled",
            "doubled words and repeated lines " + percent(doubledA) + " -> " + percent(doubledB),
            false);
    const double spacedA = base.share(base.letterSpaced);
    const double spacedB = fresh.share(fresh.letterSpaced);
    compare(!sameWords && std::max(base.letterSpaced, fresh.letterSpaced) >= kMinLetterSpaced &&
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
    j.side = sideOf(j);
    return j;
}

Judgement judge(const TextMeasures& base, const TextAssessment& baseVerdict,
                const TextMeasures& fresh, const TextAssessment& freshVerdict, bool sameWords) {
    Judgement j = judge(base.document, fresh.document, sameWords);
    const Verdict a = baseVerdict.document.verdict;
    const Verdict b = freshVerdict.document.verdict;
    const std::string change = std::string("verdict ") + nameOf(a) + " -> " + nameOf(b);
    if (lostJudgement(a, b)) {
        j.worse.push_back({"verdict", change});
    } else if (rank(b) < rank(a)) {
        j.better.push_back({"verdict", change});
    }
    // Page by page where the pages can be paired: a page gone garbled
    // among others repaired is no better text.
    if (baseVerdict.pages.size() == freshVerdict.pages.size() && baseVerdict.pages.size() > 1) {
        std::string worse;
        std::string better;
        std::size_t worsePages = 0;
        std::size_t betterPages = 0;
        for (std::size_t k = 0; k < baseVerdict.pages.size(); ++k) {
            const Verdict pa = baseVerdict.pages[k].verdict;
            const Verdict pb = freshVerdict.pages[k].verdict;
            const std::string page =
                "page " + std::to_string(k + 1) + " " + nameOf(pa) + " -> " + nameOf(pb);
            if (lostJudgement(pa, pb)) {
                worse += (worsePages++ < kPagesNamed ? (worse.empty() ? "" : ", ") + page : "");
            } else if (rank(pb) < rank(pa)) {
                better += (betterPages++ < kPagesNamed ? (better.empty() ? "" : ", ") + page : "");
            }
        }
        const auto more = [](std::size_t n) {
            return n > kPagesNamed ? " and " + std::to_string(n - kPagesNamed) + " more" : "";
        };
        if (worsePages > 0) {
            j.worse.push_back({"page_verdicts", worse + more(worsePages)});
        }
        if (betterPages > 0) {
            j.better.push_back({"page_verdicts", better + more(betterPages)});
        }
    }
    j.side = sideOf(j);
    return j;
}

} // namespace corpus
