#pragma once

// One page's causes, as differenceCauses() finds them stage by stage (the
// comment atop Causes.cpp tells how). The stages live in two files: the
// alignment and the normalising stages in Causes.cpp, and what they leave
// open (order, blanks lost or gained inside words, moves across the whole
// text, then dropped, added, garbled, changed) in OpenWords.cpp; this is
// what both see. The small helpers every stage calls word by word
// stay here, in the class, so that each file inlines them.

#include "corpus/quality/Causes.h"
#include "corpus/quality/WordDiff.h"
#include "corpus/quality/WordForms.h"
#include "corpus/quality/Words.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corpus::detail {

constexpr std::size_t kExamples = 3;
constexpr int kOpen = -1;
constexpr int kResolved = -2; // explained, with no partner of its own

struct Gap {
    std::size_t a0, a1, b0, b1;
};

class PageCauses {
public:
    PageCauses(const std::vector<Token>& a, const std::vector<Token>& b,
               const std::vector<diff::Symbol>& ida, const std::vector<diff::Symbol>& idb, int page,
               std::array<CauseFigure, kCauseCount>& figures, const Dictionary& dictionary,
               forms::LetterWords& letters, diff::Differ& differ,
               std::vector<diff::Symbol>& renumbered, const std::vector<std::uint8_t>& inBase)
        : a_(a), b_(b), ida_(ida), idb_(idb), page_(page), figures_(figures),
          dictionary_(dictionary), letters_(letters), differ_(differ), renumbered_(renumbered),
          inBase_(inBase), pa_(a.size(), kOpen), pb_(b.size(), kOpen) {}

    // The page as it is spelt: aligned, blanks.
    void aligned();
    // The words left open once aligned, so that the steps after read them
    // and not the whole page.
    void listOpen();
    // Adds the page's open base words to `surplus` by id, and takes its
    // open new ones away.
    void countOpen(std::vector<std::int32_t>& surplus) const;
    // Words of one side run together or split apart on the other, of words
    // each side holds more of than the other (`surplus`, kept so).
    void joinedOnPage(std::vector<std::int32_t>& surplus);
    // The normalising stages, then the moves within the page.
    void normalised();
    // The words still open on any page that the other text holds open on
    // any page, as many times as both hold them, moved: no word is dropped
    // or added that the other text has. `counts` is zero by word id, and
    // is left so.
    static void movedAcross(std::vector<PageCauses>& pages, std::vector<std::uint32_t>& counts);
    // The same by the stages' spelling of each word.
    static void movedAcrossSpelt(std::vector<PageCauses>& pages);
    // What is left: dropped, added, garbled, changed.
    void rest();
    std::size_t movedWords() const { return movedWords_; }

private:
    bool wantsExample(Cause cause) const {
        return figures_[static_cast<std::size_t>(cause)].examples.size() < kExamples;
    }

    CauseFigure& add(Cause cause, std::size_t words, const std::string& example) {
        CauseFigure& f = figures_[static_cast<std::size_t>(cause)];
        f.cause = cause;
        f.words += words;
        if (f.pages.empty() || f.pages.back() != page_) {
            f.pages.push_back(page_);
        }
        if (!example.empty() && f.examples.size() < kExamples &&
            std::find(f.examples.begin(), f.examples.end(), example) == f.examples.end()) {
            f.examples.push_back(example);
        }
        return f;
    }

    // Words [from, to) of `cause`, as add() would take them one by one: the
    // first with their examples while the cause wants more, the rest at once.
    template <typename Example>
    void addEach(Cause cause, std::size_t from, std::size_t to, Example&& example) {
        for (; from < to && wantsExample(cause); ++from) {
            add(cause, 1, example(from));
        }
        if (from < to) {
            add(cause, to - from, "");
        }
    }

    static std::string pairExample(std::string_view x, std::string_view y) {
        return std::string(x) + " → " + std::string(y);
    }

    void pair(std::size_t i, std::size_t j) {
        pa_[i] = static_cast<std::int32_t>(j);
        pb_[j] = static_cast<std::int32_t>(i);
    }

    static bool lineBreak(std::string_view blanks) {
        return blanks.find('\n') != std::string_view::npos ||
               blanks.find('\r') != std::string_view::npos;
    }

    // The alignment and the normalising stages, in Causes.cpp.
    void alignRaw();
    void joinedWords();
    std::vector<Gap> gapsOf() const;
    static std::optional<std::string> respelt(Cause stage, std::string_view form);

    // A word or, at hyphenation, a word broken at a line end and the next.
    struct Unit {
        std::size_t first;
        std::size_t count;
        std::uint64_t form; // the hash of its spelling
    };

    std::vector<Unit> unitsOf(Cause stage, const std::vector<Token>& tokens,
                              const std::vector<std::int32_t>& partner, forms::Forms& forms,
                              std::size_t from, std::size_t to);
    void normaliseStage(Cause stage, const std::vector<Gap>& gaps);
    static std::string joined(const std::vector<Token>& tokens, const Unit& u,
                              const char* between = "⏎");
    bool respell(Cause stage, const std::vector<Token>& tokens, std::vector<std::int32_t>& partner,
                 forms::Forms& forms, std::size_t from, std::size_t to, bool base);
    bool brokenWordIn(const Gap& g) const;

    // What they leave open, in OpenWords.cpp.
    void orderStage();
    void joinsOf(const std::vector<Token>& longer, std::vector<std::int32_t>& longerPartner,
                 const std::vector<std::size_t>& open, const std::vector<Token>& parts,
                 std::vector<std::int32_t>& partsPartner, const std::vector<std::size_t>& pieces,
                 bool longerIsBase, std::vector<std::int32_t>& surplus);
    void moved(std::size_t i, std::size_t& uncounted);
    void remainder();
    bool repeats(std::size_t start, std::size_t run);

    const std::vector<Token>& a_;
    const std::vector<Token>& b_;
    const std::vector<diff::Symbol>& ida_; // the words' ids, as the agreement has them
    const std::vector<diff::Symbol>& idb_;
    int page_;
    std::array<CauseFigure, kCauseCount>& figures_;
    const Dictionary& dictionary_;
    forms::LetterWords& letters_;
    diff::Differ& differ_; // of the whole text's alphabet, its scratch reused page to page
    // By word id, 1 + the word's number in the order stage's alphabet; 0
    // between pages.
    std::vector<diff::Symbol>& renumbered_;
    const std::vector<std::uint8_t>& inBase_; // by word id, whether the base text holds it
    std::vector<std::int32_t> pa_;
    std::vector<std::int32_t> pb_;
    forms::Forms formA_; // the open words' spellings, by index
    forms::Forms formB_;
    std::size_t movedWords_ = 0;
    std::size_t droppedWords_ = 0;
    bool open_ = true; // false once the stages left no word open
    // The words open once aligned, and those a join left open after: the
    // open words are among them.
    std::vector<std::uint32_t> openA_;
    std::vector<std::uint32_t> openB_;

    std::vector<std::uint64_t> byWord_;
    std::vector<std::uint32_t> rank_; // by place, where byWord_ holds it
};

} // namespace corpus::detail
