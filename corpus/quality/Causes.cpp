// The causes of a difference, found in stages.
//
// A page's words (runs of characters between blanks, as the agreement
// counts them) are aligned first as they are; the matched pairs whose
// following blanks differ are the layout. What the alignment leaves open
// falls into gaps: stretches between two matched pairs. Each normalising
// stage then spells the open words of every gap its own way (ligatures
// spelt out, then NFKC, then case folded, then hyphenated words joined,
// then plain punctuation, each on top of the ones before) and aligns them
// again within their gap; what it matches is its cause. Gaps only shrink,
// and only open words are normalised, so the work stays near the page's
// length for texts that mostly agree. Before them, a word of one side that
// is words of the other run together or split apart (a hyphen at a line end
// dropped or not) is `layout` or `hyphenation`, and then the words still
// open that the other text holds open on any page, as they are spelt, are
// `order`, as many of each as both hold; after them, the open words that
// occur on both sides of the page in runs, and the words open on any page
// spelt as the stages spell them, are `order` too: a word the other text
// has is never dropped or added. What is left in a gap is dropped (base
// words alone), added (new words alone), or, pair by pair, garbled or
// changed, the side with more words dropping or adding the rest.

#include "corpus/quality/Causes.h"
#include "corpus/quality/PageCauses.h"
#include "corpus/quality/WordDiff.h"
#include "corpus/quality/WordForms.h"
#include "corpus/quality/Words.h"
#include "corpus/store/Numbers.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>

namespace corpus {

const char* nameOf(Cause cause) {
    static constexpr std::array<const char*, kCauseCount> names{
        "layout", "ligatures", "unicode", "case",    "hyphenation", "punctuation",
        "order",  "dropped",   "added",   "garbled", "changed"};
    return names[static_cast<std::size_t>(cause)];
}

const CauseFigure* Causes::find(Cause cause) const {
    for (const CauseFigure& figure : causes) {
        if (figure.cause == cause) {
            return &figure;
        }
    }
    return nullptr;
}

std::string pageRanges(const std::vector<int>& pages) {
    std::string out;
    for (std::size_t i = 0; i < pages.size();) {
        std::size_t j = i;
        while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1) {
            ++j;
        }
        if (!out.empty()) {
            out += ", ";
        }
        out += std::to_string(pages[i]);
        if (j > i) {
            out += '-';
            out += std::to_string(pages[j]);
        }
        i = j + 1;
    }
    return out;
}

namespace detail {

using namespace forms;

void PageCauses::aligned() {
    if (!a_.empty() && !b_.empty()) { // else every word open: nothing to align it with
        alignRaw();
        joinedWords();
    }
    listOpen();
}

void PageCauses::normalised() {
    if (a_.empty() || b_.empty()) {
        return;
    }
    for (Cause stage :
         {Cause::Ligatures, Cause::Unicode, Cause::Case, Cause::Hyphenation, Cause::Punctuation}) {
        const std::vector<Gap> gaps = gapsOf();
        if (gaps.empty()) {
            open_ = false;
            return;
        }
        normaliseStage(stage, gaps);
    }
    orderStage();
}

void PageCauses::rest() {
    if (open_) {
        remainder();
    }
    // Lost: words of the page dropped and none on the new one. Words that
    // moved to another page leave no page lost.
    if (droppedWords_ > 0 && b_.empty()) {
        figures_[static_cast<std::size_t>(Cause::Dropped)].lostPages.push_back(page_);
    }
}

void PageCauses::alignRaw() {
    for (const auto& [i, j] : differ_.align(ida_, idb_)) {
        pair(i, j);
    }
    // Blanks count between two words matched on both sides only: before
    // a gap, they belong to what the gap holds.
    for (std::size_t i = 0; i + 1 < a_.size(); ++i) {
        const std::int32_t j = pa_[i];
        if (j < 0 || pa_[i + 1] != j + 1) {
            continue;
        }
        const Token& x = a_[i];
        const Token& y = b_[static_cast<std::size_t>(j)];
        if (x.after() != y.after()) {
            add(Cause::Layout, 1,
                lineBreak(x.after()) != lineBreak(y.after())
                    ? std::string(x.text()) + (lineBreak(x.after()) ? "⏎" : "␣") + " → " +
                          std::string(y.text()) + (lineBreak(y.after()) ? "⏎" : "␣")
                    : std::string());
        }
    }
}

// A gap whose words are the same characters on both sides once the
// blanks between them are gone ("[OPTION ]..." against "[OPTION]...")
// differs in blanks only: layout too.
void PageCauses::joinedWords() {
    for (const Gap& g : gapsOf()) {
        // Joined only where the open words' letters add up alike.
        std::size_t bytes = 0;
        for (std::size_t i = g.a0; i < g.a1; ++i) {
            bytes += pa_[i] == kOpen ? a_[i].size : 0;
        }
        for (std::size_t j = g.b0; j < g.b1; ++j) {
            bytes -= pb_[j] == kOpen ? b_[j].size : 0;
        }
        if (bytes != 0) {
            continue;
        }
        std::string x;
        std::string y;
        std::size_t nx = 0;
        std::size_t ny = 0;
        for (std::size_t i = g.a0; i < g.a1; ++i) {
            if (pa_[i] == kOpen) {
                x += a_[i].text();
                ++nx;
            }
        }
        for (std::size_t j = g.b0; j < g.b1; ++j) {
            if (pb_[j] == kOpen) {
                y += b_[j].text();
                ++ny;
            }
        }
        if (nx == 0 || ny == 0 || x != y) {
            continue;
        }
        for (std::size_t i = g.a0; i < g.a1; ++i) {
            pa_[i] = pa_[i] == kOpen ? kResolved : pa_[i];
        }
        for (std::size_t j = g.b0; j < g.b1; ++j) {
            pb_[j] = pb_[j] == kOpen ? kResolved : pb_[j];
        }
        add(Cause::Layout, std::max(nx, ny),
            joined(a_, {g.a0, g.a1 - g.a0, {}}, "␣") + " → " +
                joined(b_, {g.b0, g.b1 - g.b0, {}}, "␣"));
    }
}

// The stretches between matched pairs that hold an open word.
std::vector<Gap> PageCauses::gapsOf() const {
    std::vector<Gap> gaps;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a_.size() || j < b_.size()) {
        const std::size_t i0 = i;
        const std::size_t j0 = j;
        bool open = false;
        while (i < a_.size() && pa_[i] < 0) {
            open = open || pa_[i] == kOpen;
            ++i;
        }
        while (j < b_.size() && pb_[j] < 0) {
            open = open || pb_[j] == kOpen;
            ++j;
        }
        if (open) {
            gaps.push_back({i0, i, j0, j});
        }
        if (i < a_.size()) {
            // Pairs do not cross, so a's next matched word pairs with b's.
            j = static_cast<std::size_t>(pa_[i]) + 1;
            ++i;
        } else if (j < b_.size()) {
            ++j;
        }
    }
    return gaps;
}

// The stage's spelling of a form, or nullopt where it stays as it is:
// most words are ASCII, and most stages leave ASCII as it stands.
std::optional<std::string> PageCauses::respelt(Cause stage, std::string_view form) {
    std::string next;
    switch (stage) {
    case Cause::Ligatures:
        if (form.find("\xEF\xAC") == std::string_view::npos) {
            return std::nullopt;
        }
        next = spellOutLigatures(form);
        break;
    case Cause::Unicode:
        if (isAscii(form)) {
            return std::nullopt;
        }
        next = compatible(form);
        break;
    case Cause::Case:
        if (isAscii(form) &&
            std::none_of(form.begin(), form.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
            return std::nullopt;
        }
        next = folded(form);
        break;
    case Cause::Punctuation:
        if (isAscii(form) && form.find('`') == std::string_view::npos) {
            return std::nullopt;
        }
        next = plainPunctuation(form);
        break;
    default:
        return std::nullopt;
    }
    if (next == form) {
        return std::nullopt;
    }
    return next;
}

std::vector<PageCauses::Unit> PageCauses::unitsOf(Cause stage, const std::vector<Token>& tokens,
                                                  const std::vector<std::int32_t>& partner,
                                                  Forms& forms, std::size_t from, std::size_t to) {
    std::vector<Unit> units;
    for (std::size_t k = from; k < to; ++k) {
        if (partner[k] != kOpen) {
            continue;
        }
        if (stage == Cause::Hyphenation && k + 1 < to && partner[k + 1] == kOpen &&
            endsWithHyphen(tokens[k].text()) && lineBreak(tokens[k].after())) {
            const std::string joined = withoutHyphen(std::string(forms.of(k, tokens[k].text()))) +
                                       std::string(forms.of(k + 1, tokens[k + 1].text()));
            units.push_back({k, 2, wordHash(joined)});
            ++k;
            continue;
        }
        units.push_back({k, 1, wordHash(forms.of(k, tokens[k].text()))});
    }
    return units;
}

void PageCauses::normaliseStage(Cause stage, const std::vector<Gap>& gaps) {
    if (!formA_.ready()) {
        formA_.resize(a_.size());
        formB_.resize(b_.size());
    }
    // Spell every open word the stage's way; words it spells as nothing
    // (a lone zero-width space) are explained by it. A gap whose
    // spellings stay as they were aligns as before, with nothing left
    // in common (the open words are what a longest common subsequence
    // left out): only the gaps the stage changed are aligned again.
    // (Hyphenation's joins change no spelling: its gaps are those that
    // hold a word broken at a line end.)
    std::vector<Gap> changed;
    for (const Gap& g : gaps) {
        bool respelt = respell(stage, a_, pa_, formA_, g.a0, g.a1, true);
        respelt = respell(stage, b_, pb_, formB_, g.b0, g.b1, false) || respelt;
        if (stage == Cause::Hyphenation ? brokenWordIn(g) : respelt) {
            changed.push_back(g);
        }
    }
    formA_.endList();
    formB_.endList();
    if (changed.empty()) {
        return;
    }
    diff::Interner ids;
    std::vector<std::pair<std::vector<Unit>, std::vector<Unit>>> units;
    std::vector<std::pair<std::vector<diff::Symbol>, std::vector<diff::Symbol>>> symbols;
    units.reserve(changed.size());
    symbols.reserve(changed.size());
    for (const Gap& g : changed) {
        units.emplace_back(unitsOf(stage, a_, pa_, formA_, g.a0, g.a1),
                           unitsOf(stage, b_, pb_, formB_, g.b0, g.b1));
        auto& [x, y] = symbols.emplace_back();
        for (const Unit& u : units.back().first) {
            x.push_back(ids.id(u.form));
        }
        for (const Unit& u : units.back().second) {
            y.push_back(ids.id(u.form));
        }
    }
    diff::Differ differ(ids.size());
    for (std::size_t g = 0; g < changed.size(); ++g) {
        const auto& [ua, ub] = units[g];
        const auto& [x, y] = symbols[g];
        if (ua.empty() || ub.empty()) {
            continue;
        }
        for (const auto& [i, j] : differ.align(x, y)) {
            const Unit& u = ua[i];
            const Unit& v = ub[j];
            if (stage == Cause::Hyphenation && u.count == 1 && v.count == 1) {
                continue; // equal as single words: nothing joined explains it
            }
            pair(u.first, v.first);
            if (u.count == 1 && v.count == 1 && a_[u.first].text() == b_[v.first].text()) {
                continue; // the same word, which the first alignment left out
            }
            for (std::size_t k = 1; k < u.count; ++k) {
                pa_[u.first + k] = kResolved;
            }
            for (std::size_t k = 1; k < v.count; ++k) {
                pb_[v.first + k] = kResolved;
            }
            add(stage, std::max(u.count, v.count), pairExample(joined(a_, u), joined(b_, v)));
        }
    }
}

std::string PageCauses::joined(const std::vector<Token>& tokens, const Unit& u,
                               const char* between) {
    std::string s(tokens[u.first].text());
    for (std::size_t k = 1; k < u.count; ++k) {
        s += between;
        s += tokens[u.first + k].text();
    }
    return s;
}

// Whether a spelling changed.
bool PageCauses::respell(Cause stage, const std::vector<Token>& tokens,
                         std::vector<std::int32_t>& partner, Forms& forms, std::size_t from,
                         std::size_t to, bool base) {
    const std::vector<diff::Symbol>& ids = base ? ida_ : idb_;
    bool changed = false;
    const auto one = [&](std::size_t k) {
        if (auto next = respelt(stage, forms.of(k, tokens[k].text()))) {
            changed = true;
            forms.set(k, std::move(*next));
        }
        if (forms.of(k, tokens[k].text()).empty()) {
            partner[k] = kResolved;
            add(stage, 1, marked(base ? '-' : '+', tokens[k].text()));
        }
    };
    if (forms.listed()) {
        for (const std::uint32_t k : forms.unplainIn(from, to)) {
            if (partner[k] == kOpen) {
                one(k);
            }
        }
        return changed;
    }
    for (std::size_t k = from; k < to; ++k) {
        if (partner[k] == kOpen && !letters_.plain(tokens[k].text(), ids[k])) {
            forms.list(k);
            one(k);
        }
    }
    return changed;
}

bool PageCauses::brokenWordIn(const Gap& g) const {
    const auto broken = [](const std::vector<Token>& tokens, std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) {
            if (endsWithHyphen(tokens[k].text()) && lineBreak(tokens[k].after())) {
                return true;
            }
        }
        return false;
    };
    return broken(a_, g.a0, g.a1) || broken(b_, g.b0, g.b1);
}

} // namespace detail

namespace {

// The pages as ranges, the first kShownRanges of them where there are more,
// with the count: a line of a table stays a line.
std::string fewRanges(const std::vector<int>& pages) {
    constexpr std::size_t kShownRanges = 8;
    std::vector<int> shown;
    std::size_t ranges = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i == 0 || pages[i] != pages[i - 1] + 1) {
            if (++ranges > kShownRanges) {
                return pageRanges(shown) + ", ... (" + std::to_string(pages.size()) + " pages)";
            }
        }
        shown.push_back(pages[i]);
    }
    return pageRanges(pages);
}

std::string percent(double share) {
    const double value = share * 100;
    return (value < 10 ? fixed(value, 1) : fixed(value, 0)) + " %";
}

} // namespace

Causes differenceCauses(std::string_view base, std::string_view fresh,
                        const Dictionary& dictionary) {
    return differenceCauses(base, fresh, wordsOf(base, fresh), dictionary);
}

Causes differenceCauses(std::string_view base, std::string_view fresh, const WordPair& words,
                        const Dictionary& dictionary) {
    diff::Differ differ(words.alphabet);
    return differenceCauses(base, fresh, words, dictionary, differ);
}

Causes differenceCauses(std::string_view base, std::string_view fresh, const WordPair& words,
                        const Dictionary& dictionary, diff::Differ& differ) {
    const auto& a = words.base.pages;
    const auto& b = words.fresh.pages;
    std::array<CauseFigure, kCauseCount> figures;
    forms::LetterWords letters(words.alphabet);
    std::vector<diff::Symbol> renumbered(words.alphabet, 0);
    // Whether the base holds a word anywhere: a word it has is no damage
    // of the new text, wherever it stands there.
    std::vector<std::uint8_t> inBase(words.alphabet, 0);
    for (const auto& ids : words.base.ids) {
        for (const diff::Symbol id : ids) {
            inBase[id] = 1;
        }
    }
    Causes result;
    static const std::vector<Token> none;
    static const std::vector<diff::Symbol> noIds;
    const std::size_t pageCount = std::max(a.size(), b.size());
    std::vector<detail::PageCauses> pages;
    pages.reserve(pageCount);
    for (std::size_t page = 0; page < pageCount; ++page) {
        const bool inA = page < a.size();
        const bool inB = page < b.size();
        const auto& x = inA ? a[page] : none;
        const auto& y = inB ? b[page] : none;
        result.baseWords += x.size();
        result.freshWords += y.size();
        pages.emplace_back(x, y, inA ? words.base.ids[page] : noIds,
                           inB ? words.fresh.ids[page] : noIds, static_cast<int>(page + 1), figures,
                           dictionary, letters, differ, renumbered, inBase);
        pages.back().aligned();
    }
    // Words run together or split apart, of the words one text holds more
    // often than the other: a word both hold as often has moved, and is
    // no piece of another. By word id, how many more the base holds open.
    std::vector<std::int32_t> surplus(words.alphabet, 0);
    for (const detail::PageCauses& page : pages) {
        page.countOpen(surplus);
    }
    for (detail::PageCauses& page : pages) {
        page.joinedOnPage(surplus);
    }
    // Then words moved as they are spelt, before any stage respells one: a
    // word the other text holds as it is is no case or punctuation changed.
    // The ids' scratch of the order stage serves as the counts: it is zero
    // between pages.
    detail::PageCauses::movedAcross(pages, renumbered);
    for (detail::PageCauses& page : pages) {
        page.normalised();
    }
    // And as the stages spell them: "The" paired with "the" at one place
    // leaves a "the" and a "The" open at others.
    detail::PageCauses::movedAcrossSpelt(pages);
    std::size_t moved = 0;
    for (detail::PageCauses& page : pages) {
        page.rest();
        moved += page.movedWords();
    }
    for (std::size_t c = 0; c < figures.size(); ++c) {
        CauseFigure& f = figures[c];
        if (f.pages.empty()) {
            continue;
        }
        if (f.cause == Cause::Order && result.baseWords > 0) {
            f.moved = static_cast<double>(moved) / static_cast<double>(result.baseWords);
        }
        result.causes.push_back(f);
    }
    if (result.causes.empty() && base != fresh) {
        // The same words with the same blanks between them: what differs is
        // blanks before the first word or around form feeds.
        CauseFigure layout;
        layout.cause = Cause::Layout;
        layout.pages.push_back(1);
        result.causes.push_back(layout);
    }
    return result;
}

std::string describe(const Causes& causes) {
    std::string out;
    for (const CauseFigure& f : causes.causes) {
        out += out.empty() ? "" : "; ";
        out += std::string(nameOf(f.cause)) + " " + std::to_string(f.words) +
               (f.words == 1 ? " word" : " words");
        if (f.cause == Cause::Order) {
            out += " (" + percent(f.moved) + " moved)";
        }
        if (f.cause == Cause::Added && f.duplicated > 0) {
            out += " (" + std::to_string(f.duplicated) + " duplicated)";
        }
        out += (f.pages.size() == 1 ? " p. " : " pp. ") + fewRanges(f.pages);
        if (!f.lostPages.empty()) {
            out += " (lost: " + fewRanges(f.lostPages) + ")";
        }
    }
    return out;
}

} // namespace corpus
