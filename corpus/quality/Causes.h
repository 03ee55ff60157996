#pragma once

// Why two texts of one document differ: the difference split into causes,
// page by page. Text in, figures out; knows nothing of runs.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corpus {

// In the order they are tried: each difference goes to the first that
// explains it.
enum class Cause {
    Layout,      // only blanks and line breaks differ
    Ligatures,   // equal once U+FB00..U+FB06 are spelt out
    Unicode,     // equal after NFKC, soft hyphens and zero-width characters removed
    Case,        // equal after case folding
    Hyphenation, // equal once a word broken by a hyphen at a line end is joined
    Punctuation, // equal once typographic quotes, dashes and bullets are plain
    Order,       // the same words elsewhere on the page
    Dropped,     // words of the base missing in the new text
    Added,       // words only in the new text
    Garbled,     // changed words, damaged or unknown on the new side only
    Changed,     // the rest
};
inline constexpr int kCauseCount = 11;

const char* nameOf(Cause cause);

struct CauseFigure {
    Cause cause = Cause::Changed;
    // The words it explains: of the base for dropped and for the pairs the
    // normalising causes and order match, of the new text for added,
    // garbled and changed.
    std::size_t words = 0;
    std::vector<int> pages;            // from 1, ascending
    std::vector<std::string> examples; // a few, "base → new", "-word", "+word"
    // order: the share of the base's words that moved.
    double moved = 0;
    // dropped: pages whose every word is lost (the new page has none).
    std::vector<int> lostPages;
    // added: of its words, those that repeat text already on the new page.
    std::size_t duplicated = 0;
};

struct Causes {
    std::vector<CauseFigure> causes; // in the order of Cause, only those found
    std::size_t baseWords = 0;
    std::size_t freshWords = 0;
    const CauseFigure* find(Cause cause) const;
};

// Whether a word (letters only, as ICU's word boundaries cut it, UTF-8) is
// in the new text's dictionary.
using Dictionary = std::function<bool(std::string_view word)>;

// The causes of the difference between two texts (bytes, UTF-8 expected;
// pages end at form feeds). Without a dictionary, garbled means damaged
// characters only: U+FFFD, private-use code points, control characters
// other than tab, line feed, carriage return and form feed, bytes that are
// no UTF-8.
Causes differenceCauses(std::string_view base, std::string_view fresh,
                        const Dictionary& dictionary = {});
// The same, with the texts already cut into words (wordsOf(base, fresh)).
struct WordPair;
Causes differenceCauses(std::string_view base, std::string_view fresh, const WordPair& words,
                        const Dictionary& dictionary = {});
// And with a Differ of the words' alphabet: with rememberLengths, the
// agreement of the same words then reuses what the causes' alignment solved.
namespace diff {
class Differ;
}
Causes differenceCauses(std::string_view base, std::string_view fresh, const WordPair& words,
                        const Dictionary& dictionary, diff::Differ& differ);

// "order 120 words (35 % moved) p. 3; dropped 40 words p. 5-6 (lost: 6)";
// empty when there is no cause.
std::string describe(const Causes& causes);

// Pages as ranges: "1-3, 5".
std::string pageRanges(const std::vector<int>& pages);

// Whether the bytes hold a damaged character (see differenceCauses).
bool hasDamagedCharacter(std::string_view bytes);

} // namespace corpus
