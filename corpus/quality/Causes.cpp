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
// length for texts that mostly agree. Then the open words that occur on
// both sides of the page (in any gap) are `order`; what is left in a gap is
// dropped (base words alone), added (new words alone), or, pair by pair,
// garbled or changed, the side with more words dropping or adding the rest.

#include "corpus/quality/Causes.h"
#include "corpus/quality/RadixSort.h"
#include "corpus/quality/SharedPairs.h"
#include "corpus/quality/WordDiff.h"
#include "corpus/quality/WordForms.h"
#include "corpus/quality/Words.h"
#include "corpus/store/Numbers.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <bit>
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

bool hasDamagedCharacter(std::string_view bytes) {
    // Printable ASCII, as most words are, without decoding.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c < 0x7f; })) {
        return false;
    }
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int32_t>(bytes.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0 || c == 0xfffd || u_charType(c) == U_PRIVATE_USE_CHAR ||
            (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') ||
            (c >= 0x7f && c < 0xa0)) {
            return true;
        }
    }
    return false;
}

namespace {

using namespace forms;

constexpr std::size_t kExamples = 3;
// The shortest run of words that counts as moved, and as duplicated.
constexpr std::size_t kMovedRun = 2;
constexpr std::size_t kDuplicatedRun = 3;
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
               LetterWords& letters, diff::Differ& differ, std::vector<diff::Symbol>& renumbered)
        : a_(a), b_(b), ida_(ida), idb_(idb), page_(page), figures_(figures),
          dictionary_(dictionary), letters_(letters), differ_(differ), renumbered_(renumbered),
          pa_(a.size(), kOpen), pb_(b.size(), kOpen) {}

    void run() {
        if (a_.empty() && b_.empty()) {
            return;
        }
        alignRaw();
        joinedWords();
        bool open = true;
        for (Cause stage : {Cause::Ligatures, Cause::Unicode, Cause::Case, Cause::Hyphenation,
                            Cause::Punctuation}) {
            const std::vector<Gap> gaps = gapsOf();
            if (gaps.empty()) {
                open = false;
                break;
            }
            normaliseStage(stage, gaps);
        }
        if (open) {
            orderStage();
            remainder();
        }
        if (!a_.empty() && b_.empty()) {
            add(Cause::Dropped, 0, "").lostPages.push_back(page_);
        }
    }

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

    void alignRaw() {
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
    void joinedWords() {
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
    std::vector<Gap> gapsOf() const {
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
    static std::optional<std::string> respelt(Cause stage, std::string_view form) {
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
            if (isAscii(form) && std::none_of(form.begin(), form.end(),
                                              [](char c) { return c >= 'A' && c <= 'Z'; })) {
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

    // A word or, at hyphenation, a word broken at a line end and the next.
    struct Unit {
        std::size_t first;
        std::size_t count;
        std::uint64_t form; // the hash of its spelling
    };

    std::vector<Unit> unitsOf(Cause stage, const std::vector<Token>& tokens,
                              const std::vector<std::int32_t>& partner, Forms& forms,
                              std::size_t from, std::size_t to) {
        std::vector<Unit> units;
        for (std::size_t k = from; k < to; ++k) {
            if (partner[k] != kOpen) {
                continue;
            }
            if (stage == Cause::Hyphenation && k + 1 < to && partner[k + 1] == kOpen &&
                endsWithHyphen(tokens[k].text()) && lineBreak(tokens[k].after())) {
                const std::string joined =
                    withoutHyphen(std::string(forms.of(k, tokens[k].text()))) +
                    std::string(forms.of(k + 1, tokens[k + 1].text()));
                units.push_back({k, 2, wordHash(joined)});
                ++k;
                continue;
            }
            units.push_back({k, 1, wordHash(forms.of(k, tokens[k].text()))});
        }
        return units;
    }

    void normaliseStage(Cause stage, const std::vector<Gap>& gaps) {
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

    static std::string joined(const std::vector<Token>& tokens, const Unit& u,
                              const char* between = "⏎") {
        std::string s(tokens[u.first].text());
        for (std::size_t k = 1; k < u.count; ++k) {
            s += between;
            s += tokens[u.first + k].text();
        }
        return s;
    }

    // Whether a spelling changed.
    bool respell(Cause stage, const std::vector<Token>& tokens, std::vector<std::int32_t>& partner,
                 Forms& forms, std::size_t from, std::size_t to, bool base) {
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

    bool brokenWordIn(const Gap& g) const {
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

    // Words moved: the open words of the whole page, in order on each
    // side, aligned once more; a pair counts where it stands in a run of
    // at least kMovedRun words, consecutive on both pages, so that a common
    // word dropped here and added there is no move.
    void orderStage() {
        std::vector<std::size_t> oa;
        std::vector<std::size_t> ob;
        std::vector<diff::Symbol> x;
        std::vector<diff::Symbol> y;
        for (std::size_t i = 0; i < a_.size(); ++i) {
            if (pa_[i] == kOpen) {
                oa.push_back(i);
            }
        }
        for (std::size_t j = 0; j < b_.size(); ++j) {
            if (pb_[j] == kOpen) {
                ob.push_back(j);
            }
        }
        if (oa.empty() || ob.empty()) {
            return;
        }
        // The open words numbered by spelling, in the order they come. As
        // long as no stage respelt one, the text's ids tell spellings
        // apart, and an array numbers them where a table of hashes would.
        const bool respelt =
            std::any_of(oa.begin(), oa.end(), [&](std::size_t i) { return formA_.respelt(i); }) ||
            std::any_of(ob.begin(), ob.end(), [&](std::size_t j) { return formB_.respelt(j); });
        std::size_t alphabet = 0;
        if (respelt) {
            diff::Interner ids;
            for (const std::size_t i : oa) {
                x.push_back(ids.id(wordHash(formA_.of(i, a_[i].text()))));
            }
            for (const std::size_t j : ob) {
                y.push_back(ids.id(wordHash(formB_.of(j, b_[j].text()))));
            }
            alphabet = ids.size();
        } else {
            std::vector<diff::Symbol> seen;
            const auto number = [&](diff::Symbol id) {
                diff::Symbol& n = renumbered_[id];
                if (n == 0) {
                    seen.push_back(id);
                    n = static_cast<diff::Symbol>(seen.size());
                }
                return n - 1;
            };
            for (const std::size_t i : oa) {
                x.push_back(number(ida_[i]));
            }
            for (const std::size_t j : ob) {
                y.push_back(number(idb_[j]));
            }
            for (const diff::Symbol id : seen) {
                renumbered_[id] = 0;
            }
            alphabet = seen.size();
        }
        // Only words in a pair that both pages hold can stand in a run:
        // the others, most words of pages that share little, are left out
        // of the alignment, the stage's cost, and cannot take the place of
        // a run in it.
        const auto [fx, fy] = inSharedPairs(x, oa, y, ob);
        if (fx.empty()) {
            return;
        }
        std::vector<diff::Symbol> xs;
        std::vector<diff::Symbol> ys;
        xs.reserve(fx.size());
        ys.reserve(fy.size());
        for (const std::size_t k : fx) {
            xs.push_back(x[k]);
        }
        for (const std::size_t k : fy) {
            ys.push_back(y[k]);
        }
        diff::Differ differ(alphabet);
        auto pairs = differ.align(xs, ys);
        for (auto& [i, j] : pairs) {
            i = fx[i];
            j = fy[j];
        }
        // Runs of pairs adjacent in both sequences and on both pages.
        for (std::size_t k = 0; k < pairs.size();) {
            std::size_t end = k + 1;
            while (end < pairs.size() && pairs[end].first == pairs[end - 1].first + 1 &&
                   pairs[end].second == pairs[end - 1].second + 1 &&
                   oa[pairs[end].first] == oa[pairs[end - 1].first] + 1 &&
                   ob[pairs[end].second] == ob[pairs[end - 1].second] + 1) {
                ++end;
            }
            if (end - k >= kMovedRun) {
                for (std::size_t r = k; r < end; ++r) {
                    pa_[oa[pairs[r].first]] = kResolved;
                    pb_[ob[pairs[r].second]] = kResolved;
                    ++movedWords_;
                    add(Cause::Order, 1, std::string(b_[ob[pairs[r].second]].text()));
                }
            }
            k = end;
        }
    }

public:
    std::size_t movedWords() const { return movedWords_; }

private:
    void remainder() {
        for (const Gap& g : gapsOf()) {
            std::vector<std::size_t> xa;
            std::vector<std::size_t> xb;
            for (std::size_t i = g.a0; i < g.a1; ++i) {
                if (pa_[i] == kOpen) {
                    xa.push_back(i);
                }
            }
            for (std::size_t j = g.b0; j < g.b1; ++j) {
                if (pb_[j] == kOpen) {
                    xb.push_back(j);
                }
            }
            const std::size_t both = std::min(xa.size(), xb.size());
            // Counted here and added once a gap, but for the examples.
            std::size_t garbled = 0;
            std::size_t changed = 0;
            for (std::size_t k = 0; k < both; ++k) {
                const Token& x = a_[xa[k]];
                const Token& y = b_[xb[k]];
                const bool damaged =
                    hasDamagedCharacter(y.text()) && !hasDamagedCharacter(x.text());
                // Known words on the base side, a word the dictionary does
                // not know on the new one: a word replaced by another (or by
                // a number, a name in code) is no damage.
                const bool unknown =
                    !damaged && dictionary_ &&
                    letters_.known(x.text(), ida_[xa[k]], dictionary_) == LetterWords::Known::Yes &&
                    letters_.known(y.text(), idb_[xb[k]], dictionary_) == LetterWords::Known::No;
                const Cause cause = damaged || unknown ? Cause::Garbled : Cause::Changed;
                if (wantsExample(cause)) {
                    add(cause, 1, pairExample(x.text(), y.text()));
                } else {
                    ++(cause == Cause::Garbled ? garbled : changed);
                }
            }
            if (garbled > 0) {
                add(Cause::Garbled, garbled, "");
            }
            if (changed > 0) {
                add(Cause::Changed, changed, "");
            }
            addEach(Cause::Dropped, both, xa.size(),
                    [&](std::size_t k) { return marked('-', a_[xa[k]].text()); });
            if (xb.size() > both) {
                std::size_t duplicated = 0;
                for (std::size_t k = both; k < xb.size();) {
                    std::size_t end = k + 1;
                    while (end < xb.size() && xb[end] == xb[end - 1] + 1) {
                        ++end;
                    }
                    if (repeats(xb[k], end - k)) {
                        duplicated += end - k;
                    }
                    addEach(Cause::Added, k, end,
                            [&](std::size_t q) { return marked('+', b_[xb[q]].text()); });
                    k = end;
                }
                figures_[static_cast<std::size_t>(Cause::Added)].duplicated += duplicated;
            }
        }
    }

    // Whether a run of added words repeats text already on the new page:
    // it is kDuplicatedRun words or more and occurs elsewhere on the page.
    bool repeats(std::size_t start, std::size_t run) {
        if (run < kDuplicatedRun) {
            return false;
        }
        if (byWord_.empty()) {
            // The page's places by word, (id, place): sorted by id alone,
            // stably, so that each id's places stay in order. Counted out
            // by id where the page is long beside the ids it may hold (a
            // page of a long text holds ids up to the text's alphabet);
            // sorted otherwise.
            std::uint32_t highest = 0;
            for (const diff::Symbol id : idb_) {
                highest = std::max(highest, id);
            }
            rank_.resize(b_.size());
            if (std::size_t{highest} < 4 * b_.size()) {
                std::vector<std::uint32_t> start(std::size_t{highest} + 2, 0);
                for (const diff::Symbol id : idb_) {
                    ++start[std::size_t{id} + 1];
                }
                for (std::size_t k = 1; k < start.size(); ++k) {
                    start[k] += start[k - 1];
                }
                byWord_.resize(b_.size());
                for (std::size_t p = 0; p < b_.size(); ++p) {
                    const std::uint32_t k = start[idb_[p]]++;
                    byWord_[k] = std::uint64_t{idb_[p]} << 32 | p;
                    rank_[p] = k;
                }
            } else {
                byWord_.reserve(b_.size());
                for (std::size_t p = 0; p < b_.size(); ++p) {
                    byWord_.push_back(std::uint64_t{idb_[p]} << 32 | p);
                }
                radixSort(
                    byWord_, [](std::uint64_t key) { return key >> 32; }, std::bit_width(highest));
                for (std::size_t k = 0; k < byWord_.size(); ++k) {
                    rank_[byWord_[k] & 0xffff'ffffu] = static_cast<std::uint32_t>(k);
                }
            }
        }
        // Candidates are the other places the run's first word stands,
        // the nearest first: a copy stands close to what it repeats, and a
        // common word has thousands of places. They stand next to the
        // run's own place in byWord_, as far as the word's places go.
        const std::uint64_t word = idb_[start];
        const auto here = static_cast<long>(rank_[start]);
        const auto size = static_cast<long>(byWord_.size());
        const auto sameWord = [&](long k) {
            return k >= 0 && k < size && byWord_[static_cast<std::size_t>(k)] >> 32 == word;
        };
        const auto same = [&](std::uint64_t key) {
            const std::size_t p = static_cast<std::size_t>(key & 0xffff'ffffu);
            if ((p + run > start && p < start + run) || p + run > b_.size()) {
                return false;
            }
            for (std::size_t q = 0; q < run; ++q) {
                if (idb_[p + q] != idb_[start + q]) {
                    return false;
                }
            }
            return true;
        };
        // The candidates' words fetched together, not one miss after another.
        for (long d = -32; d <= 32; ++d) {
            if (d != 0 && sameWord(here + d)) {
                __builtin_prefetch(
                    &idb_[byWord_[static_cast<std::size_t>(here + d)] & 0xffff'ffffu]);
            }
        }
        for (long d = 1; d <= 32; ++d) {
            if ((sameWord(here - d) && same(byWord_[static_cast<std::size_t>(here - d)])) ||
                (sameWord(here + d) && same(byWord_[static_cast<std::size_t>(here + d)]))) {
                return true;
            }
        }
        return false;
    }

    const std::vector<Token>& a_;
    const std::vector<Token>& b_;
    const std::vector<diff::Symbol>& ida_; // the words' ids, as the agreement has them
    const std::vector<diff::Symbol>& idb_;
    int page_;
    std::array<CauseFigure, kCauseCount>& figures_;
    const Dictionary& dictionary_;
    LetterWords& letters_;
    diff::Differ& differ_; // of the whole text's alphabet, its scratch reused page to page
    // By word id, 1 + the word's number in the order stage's alphabet; 0
    // between pages.
    std::vector<diff::Symbol>& renumbered_;
    std::vector<std::int32_t> pa_;
    std::vector<std::int32_t> pb_;
    Forms formA_; // the open words' spellings, by index
    Forms formB_;
    std::size_t movedWords_ = 0;
    std::vector<std::uint64_t> byWord_;
    std::vector<std::uint32_t> rank_; // by place, where byWord_ holds it
};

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
    LetterWords letters(words.alphabet);
    std::vector<diff::Symbol> renumbered(words.alphabet, 0);
    Causes result;
    std::size_t moved = 0;
    static const std::vector<Token> none;
    static const std::vector<diff::Symbol> noIds;
    for (std::size_t page = 0; page < std::max(a.size(), b.size()); ++page) {
        const bool inA = page < a.size();
        const bool inB = page < b.size();
        const auto& x = inA ? a[page] : none;
        const auto& y = inB ? b[page] : none;
        result.baseWords += x.size();
        result.freshWords += y.size();
        PageCauses causes(x, y, inA ? words.base.ids[page] : noIds,
                          inB ? words.fresh.ids[page] : noIds, static_cast<int>(page + 1), figures,
                          dictionary, letters, differ, renumbered);
        causes.run();
        moved += causes.movedWords();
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
