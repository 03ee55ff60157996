// What the normalising stages leave open on a page: the words moved
// (order), words run together or split apart (layout), the words moved
// across the whole text, then, gap by gap, those dropped, added, garbled or
// changed. Apart from the stages in Causes.cpp because they ask nothing of
// a word's spelling but whether a stage changed it, and bring their own
// means: the shared pairs and an alignment of their own for moves, the
// page's places by word for duplicates, damaged characters and the
// dictionary for garbled words.

#include "corpus/quality/PageCauses.h"
#include "corpus/quality/RadixSort.h"
#include "corpus/quality/SharedPairs.h"
#include "corpus/quality/WordDiff.h"
#include "corpus/quality/WordForms.h"
#include "corpus/quality/Words.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corpus {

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

namespace detail {

using namespace forms;

// The shortest run of words that counts as moved, and as duplicated.
constexpr std::size_t kMovedRun = 2;
constexpr std::size_t kDuplicatedRun = 3;
// Words run together are looked for on pages up to this many open words a
// side, among words up to this long: a join stands among words that
// otherwise agree, and a page past it is text that differs throughout.
constexpr std::size_t kJoinOpen = 10'000;
constexpr std::size_t kJoinBytes = 48;

// Words moved: the open words of the whole page, in order on each
// side, aligned once more; a pair counts where it stands in a run of
// at least kMovedRun words, consecutive on both pages, so that a common
// word dropped here and added there is no move.
void PageCauses::orderStage() {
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
        formA_.ready() &&
        (std::any_of(oa.begin(), oa.end(), [&](std::size_t i) { return formA_.respelt(i); }) ||
         std::any_of(ob.begin(), ob.end(), [&](std::size_t j) { return formB_.respelt(j); }));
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

void PageCauses::listOpen() {
    // Counted first: a page's lists grown word by word cost more
    // allocations than the rest of its steps.
    openA_.reserve(static_cast<std::size_t>(std::count(pa_.begin(), pa_.end(), kOpen)));
    openB_.reserve(static_cast<std::size_t>(std::count(pb_.begin(), pb_.end(), kOpen)));
    for (std::size_t i = 0; i < a_.size(); ++i) {
        if (pa_[i] == kOpen) {
            openA_.push_back(static_cast<std::uint32_t>(i));
        }
    }
    for (std::size_t j = 0; j < b_.size(); ++j) {
        if (pb_[j] == kOpen) {
            openB_.push_back(static_cast<std::uint32_t>(j));
        }
    }
}

void PageCauses::countOpen(std::vector<std::int32_t>& surplus) const {
    for (const std::uint32_t i : openA_) {
        surplus[ida_[i]] += pa_[i] == kOpen ? 1 : 0;
    }
    for (const std::uint32_t j : openB_) {
        surplus[idb_[j]] -= pb_[j] == kOpen ? 1 : 0;
    }
}

// A word of one side that is open words of the other, consecutive on its
// page, run together: "you overpaid" against "youoverpaid" lost a blank
// and nothing else, wherever on the page the text around it moved.
void PageCauses::joinedOnPage(std::vector<std::int32_t>& surplus) {
    const auto more = [&](const std::vector<std::uint32_t>& open,
                          const std::vector<std::int32_t>& partner,
                          const std::vector<diff::Symbol>& ids, int sign) {
        return std::any_of(open.begin(), open.end(), [&](std::uint32_t k) {
            return partner[k] == kOpen && sign * surplus[ids[k]] > 0;
        });
    };
    if (openA_.size() > kJoinOpen || openB_.size() > kJoinOpen || !more(openA_, pa_, ida_, 1) ||
        !more(openB_, pb_, idb_, -1)) {
        return;
    }
    std::vector<std::size_t> xa;
    std::vector<std::size_t> xb;
    xa.reserve(openA_.size());
    xb.reserve(openB_.size());
    for (const std::uint32_t i : openA_) {
        if (pa_[i] == kOpen && surplus[ida_[i]] > 0) {
            xa.push_back(i);
        }
    }
    for (const std::uint32_t j : openB_) {
        if (pb_[j] == kOpen && surplus[idb_[j]] < 0) {
            xb.push_back(j);
        }
    }
    joinsOf(b_, pb_, xb, a_, pa_, xa, false, surplus);
    joinsOf(a_, pa_, xa, b_, pb_, xb, true, surplus);
}

// Pieces of a word run together: up to kJoinPieces words of `parts`,
// consecutive on the page, one of them open, that spell an open word of
// `longer` (with or without the hyphens of pieces that end a line). A
// piece the alignment paired with a word elsewhere is taken, and that word
// left open: the alignment paired a common "•" that a "•R" holds.
void PageCauses::joinsOf(const std::vector<Token>& longer, std::vector<std::int32_t>& longerPartner,
                         const std::vector<std::size_t>& open, const std::vector<Token>& parts,
                         std::vector<std::int32_t>& partsPartner,
                         const std::vector<std::size_t>& pieces, bool longerIsBase,
                         std::vector<std::int32_t>& surplus) {
    constexpr std::size_t kJoinPieces = 4;
    const std::vector<diff::Symbol>& longerIds = longerIsBase ? ida_ : idb_;
    const std::vector<diff::Symbol>& partsIds = longerIsBase ? idb_ : ida_;
    // How many more of a word its side holds than the other: the base's
    // surplus, or the new text's.
    const auto more = [&](diff::Symbol id, bool base) {
        return base ? surplus[id] : -surplus[id];
    };
    // The open words by spelling, sorted: a page's open words are few
    // where texts agree, and a table of them would cost more than it saves.
    using Entry = std::pair<std::string_view, std::size_t>;
    std::vector<Entry> words;
    words.reserve(open.size());
    for (const std::size_t k : open) {
        if (longerPartner[k] == kOpen && longer[k].size >= 2 && longer[k].size <= kJoinBytes &&
            more(longerIds[k], longerIsBase) > 0) {
            words.emplace_back(longer[k].text(), k);
        }
    }
    if (words.empty()) {
        return;
    }
    std::sort(words.begin(), words.end());
    const auto openWord = [&](std::string_view spelling) -> std::optional<std::size_t> {
        for (auto it = std::lower_bound(words.begin(), words.end(), Entry(spelling, 0));
             it != words.end() && it->first == spelling; ++it) {
            if (longerPartner[it->second] == kOpen &&
                more(longerIds[it->second], longerIsBase) > 0) {
                return it->second;
            }
        }
        return std::nullopt;
    };
    const auto take = [&](std::size_t k, std::size_t from, std::size_t to, bool hyphens) {
        longerPartner[k] = kResolved;
        surplus[longerIds[k]] += longerIsBase ? -1 : 1;
        for (std::size_t q = from; q < to; ++q) {
            surplus[partsIds[q]] += longerIsBase ? 1 : -1;
            if (partsPartner[q] >= 0) {
                longerPartner[static_cast<std::size_t>(partsPartner[q])] = kOpen;
                (longerIsBase ? openA_ : openB_)
                    .push_back(static_cast<std::uint32_t>(partsPartner[q]));
            }
            partsPartner[q] = kResolved;
        }
        const std::string one(longer[k].text());
        const std::string many = joined(parts, {from, to - from, {}}, hyphens ? "⏎" : "␣");
        add(hyphens ? Cause::Hyphenation : Cause::Layout, to - from,
            longerIsBase ? one + " → " + many : many + " → " + one);
    };
    // Only spellings as long as an open word are looked up: most windows
    // are none.
    std::uint64_t lengths = 0;
    std::size_t longest = 0;
    for (const Entry& w : words) {
        lengths |= std::uint64_t{1} << w.first.size();
        longest = std::max(longest, w.first.size());
    }
    const auto hyphenBytes = [](std::string_view piece) -> std::size_t {
        if (!endsWithHyphen(piece)) {
            return 0;
        }
        for (const std::string_view hyphen : {"-", "\u2010", "\u00ad"}) {
            if (piece.ends_with(hyphen)) {
                return hyphen.size();
            }
        }
        return 0;
    };
    for (const std::size_t j : pieces) {
        for (std::size_t from = j >= kJoinPieces - 1 ? j - (kJoinPieces - 1) : 0;
             from <= j && partsPartner[j] == kOpen; ++from) {
            // As they stand, and with the hyphens that end a line dropped.
            std::array<char, kJoinBytes> kept;
            std::array<char, kJoinBytes> dropped;
            std::size_t keptSize = 0;
            std::size_t droppedSize = 0;
            bool hyphens = false;
            bool keep = true; // the pieces as they stand still fit
            for (std::size_t to = from; to < parts.size() && to < from + kJoinPieces; ++to) {
                const std::string_view piece = parts[to].text();
                const std::size_t hyphen =
                    to + 1 < from + kJoinPieces && lineBreak(parts[to].after()) ? hyphenBytes(piece)
                                                                                : 0;
                if (partsPartner[to] == kResolved ||
                    droppedSize + piece.size() - hyphen > longest) {
                    break;
                }
                // Each piece one its side holds more of: counted as if the
                // pieces before it were taken.
                std::int32_t before = 0;
                for (std::size_t q = from; q < to; ++q) {
                    before += partsIds[q] == partsIds[to] ? 1 : 0;
                }
                if (more(partsIds[to], !longerIsBase) <= before) {
                    break;
                }
                keep = keep && keptSize + piece.size() <= longest;
                if (keep) {
                    std::copy(piece.begin(), piece.end(),
                              kept.begin() + static_cast<long>(keptSize));
                    keptSize += piece.size();
                }
                std::copy(piece.begin(), piece.end() - static_cast<long>(hyphen),
                          dropped.begin() + static_cast<long>(droppedSize));
                droppedSize += piece.size() - hyphen;
                hyphens = hyphens || hyphen > 0;
                if (to < j || to == from) {
                    continue;
                }
                if (keep && (lengths >> keptSize & 1) != 0) {
                    if (const auto k = openWord({kept.data(), keptSize})) {
                        take(*k, from, to + 1, false);
                        break;
                    }
                }
                if (hyphens && (lengths >> droppedSize & 1) != 0) {
                    if (const auto k = openWord({dropped.data(), droppedSize})) {
                        take(*k, from, to + 1, true);
                        break;
                    }
                }
                if (!keep && !hyphens) {
                    break;
                }
            }
        }
    }
}

void PageCauses::movedAcross(std::vector<PageCauses>& pages, std::vector<std::uint32_t>& counts) {
    std::vector<diff::Symbol> touched;
    for (const PageCauses& p : pages) {
        for (const std::uint32_t i : p.openA_) {
            if (p.pa_[i] == kOpen && counts[p.ida_[i]]++ == 0) {
                touched.push_back(p.ida_[i]);
            }
        }
    }
    if (touched.empty()) {
        return;
    }
    // The new words take what the base holds open; then the base gives
    // up as many of each word as were taken, its first open ones.
    std::vector<diff::Symbol> taken;
    for (PageCauses& p : pages) {
        for (const std::uint32_t j : p.openB_) {
            if (p.pb_[j] == kOpen && counts[p.idb_[j]] > 0) {
                --counts[p.idb_[j]];
                p.pb_[j] = kResolved;
                taken.push_back(p.idb_[j]);
            }
        }
    }
    for (const diff::Symbol id : touched) {
        counts[id] = 0;
    }
    for (const diff::Symbol id : taken) {
        ++counts[id];
    }
    for (PageCauses& p : pages) {
        std::size_t uncounted = 0;
        for (const std::uint32_t i : p.openA_) {
            std::uint32_t& left = counts[p.ida_[i]];
            if (p.pa_[i] == kOpen && left > 0) {
                --left;
                p.moved(i, uncounted);
            }
        }
        if (uncounted > 0) {
            p.add(Cause::Order, uncounted, "");
        }
    }
}

void PageCauses::moved(std::size_t i, std::size_t& uncounted) {
    pa_[i] = kResolved;
    ++movedWords_;
    if (wantsExample(Cause::Order)) {
        add(Cause::Order, 1, std::string(a_[i].text()));
    } else {
        ++uncounted;
    }
}

void PageCauses::movedAcrossSpelt(std::vector<PageCauses>& pages) {
    // Words no stage respelt were paired as they are spelt already.
    const auto respelt = [](const std::vector<std::uint32_t>& open,
                            const std::vector<std::int32_t>& partner, const forms::Forms& forms) {
        return forms.ready() && std::any_of(open.begin(), open.end(), [&](std::uint32_t k) {
                   return partner[k] == kOpen && forms.respelt(k);
               });
    };
    if (std::none_of(pages.begin(), pages.end(), [&](const PageCauses& p) {
            return respelt(p.openA_, p.pa_, p.formA_) || respelt(p.openB_, p.pb_, p.formB_);
        })) {
        return;
    }
    // Few words are open by now: a table of their spellings' hashes.
    std::unordered_map<std::uint64_t, std::uint32_t> open;
    for (PageCauses& p : pages) {
        for (const std::uint32_t j : p.openB_) {
            if (p.pb_[j] == kOpen && p.formB_.ready()) {
                ++open[wordHash(p.formB_.of(j, p.b_[j].text()))];
            }
        }
    }
    if (open.empty()) {
        return;
    }
    std::unordered_map<std::uint64_t, std::uint32_t> taken;
    for (PageCauses& p : pages) {
        std::size_t uncounted = 0;
        for (const std::uint32_t i : p.openA_) {
            if (p.pa_[i] != kOpen || !p.formA_.ready()) {
                continue;
            }
            const std::uint64_t form = wordHash(p.formA_.of(i, p.a_[i].text()));
            if (const auto it = open.find(form); it != open.end() && it->second > 0) {
                --it->second;
                ++taken[form];
                p.moved(i, uncounted);
            }
        }
        if (uncounted > 0) {
            p.add(Cause::Order, uncounted, "");
        }
    }
    for (PageCauses& p : pages) {
        for (const std::uint32_t j : p.openB_) {
            if (p.pb_[j] != kOpen || !p.formB_.ready()) {
                continue;
            }
            if (const auto it = taken.find(wordHash(p.formB_.of(j, p.b_[j].text())));
                it != taken.end() && it->second > 0) {
                --it->second;
                p.pb_[j] = kResolved;
            }
        }
    }
}

void PageCauses::remainder() {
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
            // A word the base holds anywhere is no damage of the new
            // text, however the two are paired here.
            const bool elsewhere = inBase_[idb_[xb[k]]] != 0;
            const bool damaged =
                !elsewhere && hasDamagedCharacter(y.text()) && !hasDamagedCharacter(x.text());
            // Known words on the base side, a word the dictionary does
            // not know on the new one: a word replaced by another (or by
            // a number, a name in code) is no damage.
            const bool unknown =
                !damaged && !elsewhere && dictionary_ &&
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
        droppedWords_ += xa.size() - both;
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
bool PageCauses::repeats(std::size_t start, std::size_t run) {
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
            __builtin_prefetch(&idb_[byWord_[static_cast<std::size_t>(here + d)] & 0xffff'ffffu]);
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

} // namespace detail

} // namespace corpus
