#pragma once

// Words as the causes' normalising stages spell them: ligatures spelt out,
// NFKC, case folded, plain punctuation, hyphens joined; and the letter
// words of a token, as ICU cuts them, and whether a dictionary knows them.

#include "corpus/quality/Causes.h"
#include "corpus/quality/WordDiff.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corpus::forms {

// The open words' spellings, as the stages so far spell them, by index. A
// word no stage has changed reads as its token, with nothing stored: where
// two texts differ throughout, every word of the page is open, and most
// are spelt as they stand.
class Forms {
public:
    bool ready() const { return ready_; }
    void resize(std::size_t words) {
        own_.assign(words, kAsItStands);
        ready_ = true;
    }
    std::string_view of(std::size_t k, std::string_view token) const {
        return own_[k] == kOwn ? std::string_view(changed_.at(k)) : token;
    }
    void set(std::size_t k, std::string form) {
        changed_[k] = std::move(form);
        own_[k] = kOwn;
    }
    // Whether a stage has respelt the word.
    bool respelt(std::size_t k) const { return own_[k] == kOwn; }
    // The words the first stage found open and not plain, in order: the
    // later stages' open words are among them (a word once paired stays
    // so), and where two texts differ throughout, most words are plain.
    bool listed() const { return listed_; }
    void list(std::size_t k) { unplain_.push_back(static_cast<std::uint32_t>(k)); }
    void endList() { listed_ = true; }
    std::span<const std::uint32_t> unplainIn(std::size_t from, std::size_t to) const {
        const auto first = std::lower_bound(unplain_.begin(), unplain_.end(), from);
        return {first, std::lower_bound(first, unplain_.end(), to)};
    }

private:
    enum : std::uint8_t { kAsItStands, kOwn };
    std::vector<std::uint8_t> own_;
    std::unordered_map<std::size_t, std::string> changed_;
    std::vector<std::uint32_t> unplain_;
    bool listed_ = false;
    bool ready_ = false;
};

std::string utf8(const icu::UnicodeString& s);
icu::UnicodeString unicode(std::string_view s);
bool isAscii(std::string_view word);

// The normalising stages' spellings, each applied to the one before.
std::string spellOutLigatures(std::string_view word);
std::string compatible(std::string_view word); // NFKC, soft hyphens and zero-width characters out
std::string folded(std::string_view word);     // case folded
std::string plainPunctuation(std::string_view word);
bool endsWithHyphen(std::string_view word);
std::string withoutHyphen(std::string word);

// "-word", "+word": a word lost or gained, as an example shows it.
std::string marked(char sign, std::string_view word);

// The letter words of a token, as ICU's word boundaries cut them.
class LetterWords {
public:
    enum class Known : std::uint8_t { Unasked, Nothing, Yes, No };
    // Tokens are told apart by their ids, below `alphabet`.
    explicit LetterWords(std::size_t alphabet)
        : memo_(alphabet, Known::Unasked), plain_(alphabet, kUnread) {}

    // Whether the token is spelt as no normalising stage respells it: ASCII
    // with no capital and no backquote, as most words are (what respelt()
    // in PageCauses leaves as it is, whatever the stage). Told once an id.
    bool plain(std::string_view token, diff::Symbol id) {
        std::uint8_t& answer = plain_[id];
        if (answer == kUnread) {
            answer = std::all_of(token.begin(), token.end(),
                                 [](char c) {
                                     return static_cast<unsigned char>(c) < 0x80 &&
                                            !(c >= 'A' && c <= 'Z') && c != '`';
                                 })
                         ? kPlainWord
                         : kOtherWord;
        }
        return answer == kPlainWord;
    }

    // Whether the dictionary knows every word of the token that it can
    // judge: words of letters only, two at least, as the known-word rate
    // counts them; Nothing when the token holds none ("42", "asn1Parser",
    // "a"). Asked of the same tokens over and over where two texts differ
    // throughout, so each is cut and looked up once.
    Known known(std::string_view token, diff::Symbol id, const Dictionary& dictionary) {
        Known& answer = memo_[id];
        if (answer == Known::Unasked) {
            answer = cutAndLookUp(token, dictionary);
        }
        return answer;
    }

private:
    static bool lettersOnly(const icu::UnicodeString& word);
    Known cutAndLookUp(std::string_view token, const Dictionary& dictionary);

    std::unique_ptr<icu::BreakIterator> words_;
    bool failed_ = false;
    std::vector<Known> memo_;
    enum : std::uint8_t { kUnread, kPlainWord, kOtherWord };
    std::vector<std::uint8_t> plain_;
};

} // namespace corpus::forms
