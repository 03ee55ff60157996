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
// score compares the texts with every run of blanks as one space (and none
// at a page's edges), as a reader sees them; characterSimilarity itself
// takes them as they are.
//
// Word precision, recall and F1 take the words as bags: order plays no part
// there; the agreement beside them is the order-aware figure.

#include "corpus/quality/Similarity.h"
#include "corpus/quality/WordDiff.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace corpus {

namespace {

constexpr double kExactCells = 1e11;
constexpr long kMyersCharacters = 8192;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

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

std::vector<std::string_view> wordsOf(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i])) {
            ++i;
        }
        std::size_t end = i;
        while (end < text.size() && !isBlank(text[end])) {
            ++end;
        }
        if (end > i) {
            words.push_back(text.substr(i, end - i));
        }
        i = end;
    }
    return words;
}

std::vector<std::string_view> pagesOf(std::string_view text) {
    std::vector<std::string_view> pages;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find('\f', from)) != std::string_view::npos; from = at + 1) {
        pages.push_back(text.substr(from, at - from));
    }
    pages.push_back(text.substr(from));
    return pages;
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
    std::unordered_map<UChar32, diff::Symbol> ids;
    std::vector<diff::Symbol> sx;
    std::vector<diff::Symbol> sy;
    sx.reserve(x.size());
    sy.reserve(y.size());
    for (const auto* side : {&x, &y}) {
        auto& out = side == &x ? sx : sy;
        for (UChar32 c : *side) {
            out.push_back(ids.emplace(c, static_cast<diff::Symbol>(ids.size())).first->second);
        }
    }
    diff::Differ differ(ids.size());
    // A text and its reference mostly agree: Myers' diff with room for a few
    // thousand differences costs a fraction of the bit-parallel rows then.
    if (differ.myers(sx, sy, kMyersCharacters, result.common)) {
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

WordScores wordScores(std::string_view reference, std::string_view text) {
    const auto r = wordsOf(reference);
    const auto t = wordsOf(text);
    WordScores s;
    s.referenceWords = r.size();
    s.textWords = t.size();
    if (r.empty() && t.empty()) {
        return s;
    }
    std::unordered_map<std::string_view, long> bag;
    for (std::string_view w : r) {
        ++bag[w];
    }
    for (std::string_view w : t) {
        if (const auto it = bag.find(w); it != bag.end() && it->second > 0) {
            --it->second;
            ++s.common;
        }
    }
    const auto share = [](std::size_t part, std::size_t whole) {
        return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
    };
    s.precision = share(s.common, s.textWords);
    s.recall = share(s.common, s.referenceWords);
    s.f1 = s.precision + s.recall > 0 ? 2 * s.precision * s.recall / (s.precision + s.recall) : 0;
    return s;
}

namespace {

// Runs of blanks as one space, none at a page's edges: where a library
// puts its line breaks and how it pads columns is no part of the score.
std::string collapsed(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool blank = false;
    for (char c : text) {
        if (c == '\f') {
            out += c;
            blank = false;
        } else if (isBlank(c)) {
            blank = true;
        } else {
            if (blank && !out.empty() && out.back() != '\f') {
                out += ' ';
            }
            blank = false;
            out += c;
        }
    }
    return out;
}

} // namespace

TextScore scoreText(std::string_view reference, std::string_view text) {
    TextScore score;
    score.characters = characterSimilarity(collapsed(reference), collapsed(text));
    score.words = wordScores(reference, text);
    score.agreement = textAgreement(reference, text);
    if (reference.find('\f') == std::string_view::npos) {
        return score;
    }
    const auto r = pagesOf(reference);
    const auto t = pagesOf(text);
    for (std::size_t k = 0; k < std::max(r.size(), t.size()); ++k) {
        const std::string_view x = k < r.size() ? r[k] : std::string_view();
        const std::string_view y = k < t.size() ? t[k] : std::string_view();
        PageScore page;
        page.page = static_cast<int>(k + 1);
        page.characters = characterSimilarity(collapsed(x), collapsed(y));
        page.words = wordScores(x, y);
        page.agreement = textAgreement(x, y);
        score.pages.push_back(page);
    }
    return score;
}

} // namespace corpus
