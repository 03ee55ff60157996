// Closeness to a reference.
//
// Character similarity is 2·LCS/(|a| + |b|) over code points, the
// normalised indel similarity: 1 - (insertions + deletions)/(|a| + |b|). The
// LCS comes from diff::Differ: exact whenever |a|·|b| is at most
// kExactCells (two texts of about 316 000 code points each, some 1.6·10^9
// machine-word operations at worst, well under a second for two 300 KB
// texts) or the texts differ in fewer than a few hundred code points (Myers'
// diff). Beyond both, the texts are cut into proportional pieces of a few
// thousand code points after their common head and tail, each piece's LCS
// exact: a common subsequence, so a lower bound of the similarity, marked
// as such. Texts of more than kMaxSimilarityCharacters get no figure.
//
// score normalises both texts first (Normalised.h) and compares them
// with every run of blanks as one space, as a reader sees them;
// characterSimilarity itself takes them as they are.
//
// Word precision, recall and F1 take the words as bags: order plays no part
// there; the agreement beside them is the order-aware figure, one longest
// common subsequence of the whole texts' words, so that where each side
// breaks its pages does not matter.

#include "corpus/quality/Similarity.h"
#include "corpus/quality/WordDiff.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>

namespace corpus {

namespace {

constexpr double kExactCells = 1e11;
constexpr long kMyersCharacters = 8192;

std::vector<UChar32> codePoints(std::string_view text) {
    std::vector<UChar32> out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    for (std::int64_t i = 0; i < length;) {
        // U8_NEXT takes 32-bit offsets: decode in windows of at most 1 GB.
        const std::int32_t window =
            static_cast<std::int32_t>(std::min<std::int64_t>(length - i, 1 << 30));
        std::int32_t k = 0;
        while (k < window) {
            UChar32 c;
            U8_NEXT(s + i, k, window, c);
            out.push_back(c < 0 ? 0xfffd : c);
        }
        i += k;
    }
    return out;
}

} // namespace

std::optional<CharacterSimilarity> characterSimilarity(std::string_view a, std::string_view b) {
    // At most as many code points as bytes, at least as many as bytes that
    // begin no sequence: counted before anything is held for them.
    const auto tooLong = [](std::string_view text) {
        if (text.size() <= kMaxSimilarityCharacters) {
            return false;
        }
        const auto leads = std::count_if(text.begin(), text.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
        });
        return static_cast<std::size_t>(leads) > kMaxSimilarityCharacters;
    };
    if (tooLong(a) || tooLong(b)) {
        return std::nullopt;
    }
    if (a.empty() != b.empty()) {
        // Nothing in common: no table for the other side's code points (a
        // long reference against a short text is mostly such pages).
        CharacterSimilarity result;
        (a.empty() ? result.lengthB : result.lengthA) = codePoints(a.empty() ? b : a).size();
        if (std::max(result.lengthA, result.lengthB) > kMaxSimilarityCharacters) {
            return std::nullopt;
        }
        result.value = 0;
        return result;
    }
    const std::vector<UChar32> x = codePoints(a);
    const std::vector<UChar32> y = codePoints(b);
    if (x.size() > kMaxSimilarityCharacters || y.size() > kMaxSimilarityCharacters) {
        return std::nullopt;
    }
    CharacterSimilarity result;
    result.lengthA = x.size();
    result.lengthB = y.size();
    if (x.empty() && y.empty()) {
        return result;
    }
    // Dense ids from a table over the Basic Multilingual Plane, kept from
    // call to call and cleared where it was written: a score asks this for
    // each page, and a hash map's look-ups cost more than the rest of a
    // small page. The other planes' code points are rare enough for a map.
    constexpr diff::Symbol kNone = ~diff::Symbol{0};
    thread_local std::vector<diff::Symbol> plane(0x10000, kNone);
    std::unordered_map<UChar32, diff::Symbol> astral;
    std::vector<UChar32> seen;
    std::vector<diff::Symbol> sx;
    std::vector<diff::Symbol> sy;
    sx.reserve(x.size());
    sy.reserve(y.size());
    for (const auto* side : {&x, &y}) {
        auto& out = side == &x ? sx : sy;
        for (UChar32 c : *side) {
            diff::Symbol& id = c < 0x10000 ? plane[static_cast<std::size_t>(c)]
                                           : astral.emplace(c, kNone).first->second;
            if (id == kNone) {
                id = static_cast<diff::Symbol>(seen.size());
                seen.push_back(c);
            }
            out.push_back(id);
        }
    }
    for (UChar32 c : seen) {
        if (c < 0x10000) {
            plane[static_cast<std::size_t>(c)] = kNone;
        }
    }
    diff::Differ differ(seen.size());
    // A text and its reference mostly agree: Myers' diff with room for a few
    // thousand differences costs a fraction of the bit-parallel rows then.
    // Its D differences cost some D² steps, though, and the rows |a|·|b|/64:
    // no more room than the rows would cost, or a page against an empty one
    // takes a second where the rows take nothing.
    const double rows = static_cast<double>(x.size()) * static_cast<double>(y.size()) / 64;
    const long cap =
        static_cast<long>(std::min(static_cast<double>(kMyersCharacters), std::sqrt(rows) + 64));
    if (differ.myers(sx, sy, cap, result.common)) {
        // exact
    } else if (static_cast<double>(x.size()) * static_cast<double>(y.size()) <= kExactCells) {
        result.common = differ.lcsLength(sx, sy);
    } else {
        const diff::CommonLength common = differ.commonLength(sx, sy);
        result.common = common.length;
        result.exact = common.exact();
    }
    result.value = 2.0 * static_cast<double>(result.common) /
                   static_cast<double>(result.lengthA + result.lengthB);
    return result;
}

namespace {

// Each word counted as often as both hold it; `counts` is all zeros, as
// large as the alphabet, and left so.
WordScores bagScores(std::span<const diff::Symbol> r, std::span<const diff::Symbol> t,
                     std::vector<std::uint32_t>& counts) {
    WordScores s;
    s.referenceWords = r.size();
    s.textWords = t.size();
    if (r.empty() && t.empty()) {
        return s;
    }
    for (diff::Symbol w : r) {
        ++counts[w];
    }
    for (diff::Symbol w : t) {
        if (counts[w] > 0) {
            --counts[w];
            ++s.common;
        }
    }
    for (diff::Symbol w : r) {
        counts[w] = 0;
    }
    const auto share = [](std::size_t part, std::size_t whole) {
        return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
    };
    s.precision = share(s.common, s.textWords);
    s.recall = share(s.common, s.referenceWords);
    s.f1 = s.precision + s.recall > 0 ? 2 * s.precision * s.recall / (s.precision + s.recall) : 0;
    return s;
}

Agreement agreementOf(std::span<const diff::Symbol> r, std::span<const diff::Symbol> t,
                      diff::Differ& differ) {
    Agreement a;
    a.words = std::max(r.size(), t.size());
    const diff::CommonLength common = differ.commonLength(r, t);
    a.matched = common.length;
    a.matchedAtMost = common.atMost;
    a.approximate = !common.exact();
    a.value = a.words == 0 ? 1.0 : static_cast<double>(a.matched) / static_cast<double>(a.words);
    return a;
}

// Both texts as the score reads them, and their words over one alphabet.
struct Read {
    std::string reference, text; // normalised, or empty when raw
    std::string_view r, t;       // what is scored
    ScoreWords rWords, tWords;
    std::size_t alphabet = 0;

    Read(std::string_view reference0, std::string_view text0, const ScoreRules& rules) {
        if (rules.raw) {
            r = reference0;
            t = text0;
        } else {
            reference = normalisedForScore(reference0, rules.prefix);
            text = normalisedForScore(text0, rules.prefix);
            r = reference;
            t = text;
        }
        diff::Interner interner;
        rWords = scoreWords(r, !rules.raw, interner);
        tWords = scoreWords(t, !rules.raw, interner);
        alphabet = interner.size();
    }
};

// More code points than blanks collapsed leave: counted before a copy of
// hundreds of megabytes is made only to be found too long.
bool tooLongCollapsed(std::string_view text) {
    if (text.size() <= kMaxSimilarityCharacters) {
        return false;
    }
    const auto kept = std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xc0) != 0x80 && c != ' ' &&
               static_cast<unsigned char>(c - 9) > 4;
    });
    return static_cast<std::size_t>(kept) > kMaxSimilarityCharacters;
}

std::optional<CharacterSimilarity> charactersOf(std::string_view r, std::string_view t,
                                                const ScoreRules& rules) {
    if (rules.raw) {
        return characterSimilarity(r, t);
    }
    if (tooLongCollapsed(r) || tooLongCollapsed(t)) {
        return std::nullopt;
    }
    return characterSimilarity(blanksCollapsed(r), blanksCollapsed(t));
}

} // namespace

WordScores wordScores(std::string_view reference, std::string_view text, const ScoreRules& rules) {
    const Read read(reference, text, rules);
    std::vector<std::uint32_t> counts(read.alphabet);
    return bagScores(read.rWords.ids, read.tWords.ids, counts);
}

TextScore scoreText(std::string_view reference, std::string_view text, const ScoreRules& rules) {
    const Read read(reference, text, rules);
    TextScore score;
    score.characters = charactersOf(read.r, read.t, rules);
    std::vector<std::uint32_t> counts(read.alphabet);
    diff::Differ differ(read.alphabet);
    score.words = bagScores(read.rWords.ids, read.tWords.ids, counts);
    score.agreement = agreementOf(read.rWords.ids, read.tWords.ids, differ);
    const auto r = scorePages(read.r);
    if (r.size() < 2) {
        return score;
    }
    const auto t = scorePages(read.t);
    for (std::size_t k = 0; k < std::max(r.size(), t.size()); ++k) {
        PageScore page;
        page.page = static_cast<int>(k + 1);
        page.characters = charactersOf(k < r.size() ? r[k] : std::string_view(),
                                       k < t.size() ? t[k] : std::string_view(), rules);
        page.words = bagScores(read.rWords.page(k), read.tWords.page(k), counts);
        page.agreement = agreementOf(read.rWords.page(k), read.tWords.page(k), differ);
        score.pages.push_back(page);
    }
    return score;
}

} // namespace corpus
