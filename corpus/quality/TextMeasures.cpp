// The measures of a text, page by page, in two passes over each page: one
// over its code points (counts, damage, scripts, lines), one over its words
// (cut as WordCut.h says).
//
// CLD2 reads samples, not whole texts: the language of a text does not
// change by reading its hundredth kilobyte, and CLD2 would otherwise cost
// as much as all else together. A page is read with its text's language,
// and CLD2 asked about the page alone only when that language's dictionary
// knows too few of its words (or there is none).

#include "corpus/quality/TextMeasures.h"

#include "corpus/quality/Ascii16.h"
#include "corpus/quality/GlyphCodes.h"
#include "corpus/quality/Language.h"
#include "corpus/quality/Legacy.h"
#include "corpus/quality/Misread.h"
#include "corpus/quality/ScriptPlausibility.h"
#include "corpus/quality/TwoByte.h"
#include "corpus/quality/WordCut.h"
#include "corpus/quality/Words.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <deque>

namespace corpus {

namespace {

// Longer words are no word of any dictionary; Hunspell is not asked.
constexpr std::size_t kLongestLookup = 64;
constexpr std::uint32_t kRunTogetherLetters = 25;
constexpr std::uint64_t kLetterSpacedRun = 4;
constexpr std::uint32_t kDoubledLetters = 6; // "aabbcc": shorter pairs occur in real words
// CLD2 is sure of a language after a few hundred letters; a page's sample
// is its middle, the text's an eighth of it (at least kSmallestSample, at
// most kTextSample) in pieces spread evenly over it, so that CLD2, slower
// than all else, never reads most of a text. A page of fewer letters than
// kFewLetters reads with the text's language whatever it holds.
constexpr std::size_t kPageSample = 2 * 1024;
constexpr std::size_t kWholePage = 16 * 1024; // see judge
constexpr std::size_t kSmallestSample = 256;
constexpr std::size_t kSureSample = 1024;
constexpr std::size_t kTextSample = 64 * 1024;
constexpr std::uint64_t kFewLetters = 64;
// Below this share of known words a page may be in another language.
constexpr double kAnotherLanguage = 0.7;
// Of a doubted page's languages that only its text holds, words this long
// at least.
constexpr std::size_t kAlsoLetters = 4;

const std::uint8_t* bytes(std::string_view s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

bool isAsciiLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// The code point that ends just before p[at], read no further back than
// p[from] (at most four bytes); negative where there is none.
UChar32 codePointBefore(const std::uint8_t* p, std::int64_t from, std::int64_t at) {
    const std::int64_t back = std::min<std::int64_t>(at - from, 4);
    if (back <= 0) {
        return -1;
    }
    auto i = static_cast<std::int32_t>(back);
    UChar32 c;
    U8_PREV(p + (at - back), 0, i, c);
    return c;
}

// The distinct words of a text, each with its count on the page being
// measured and whether the text's dictionary knows it: a text's pages
// share most of their words, so each is looked up once per text, not once
// per page. Words are views of the text's bytes, or of their NFC forms
// kept in `normal` (a deque: its strings stay where they are as it grows).
class WordTable {
public:
    enum Known : std::int8_t { kNotAsked = -1, kUnknown = 0, kKnown = 1 };
    struct Entry {
        std::string_view word;
        std::uint32_t page = 0;  // the page that `count` counts
        std::uint32_t count = 0; // on that page
        Known known = kNotAsked; // by the text's dictionary
        // Of kana or ideographs: judged only by the dictionary of a
        // language written in them (writesIdeographs).
        bool ideographic = false;
    };

    // A text of many distinct words (garbage, or a word list) holds at
    // most this many at once; past it, the table starts again at a page.
    static constexpr std::size_t kMostWords = std::size_t{1} << 20;

    void newPage() {
        if (entries_.size() > kMostWords) {
            entries_.clear();
            normal_.clear();
            ids_ = diff::Interner();
        }
        ++page_;
        onPage_.clear();
    }

    // One more of `word` on this page; `keep` when the word is a string
    // of this call's (an NFC form), to be kept. Words are told apart by
    // their hashes (wordHash), as the word ids that compare gives are.
    void count(std::string_view word, std::uint64_t hash, bool ideographic, bool keep = false) {
        const diff::Symbol k = ids_.id(hash);
        if (k == entries_.size()) {
            if (keep) {
                word = normal_.emplace_back(word);
            }
            entries_.push_back({word, page_, 1, kNotAsked, ideographic});
            onPage_.push_back(k);
            return;
        }
        Entry& e = entries_[k];
        if (e.page != page_) {
            e.page = page_;
            e.count = 0;
            onPage_.push_back(k);
        }
        ++e.count;
    }

    // The entries of this page's words, each once.
    const std::vector<std::uint32_t>& onPage() const { return onPage_; }
    Entry& operator[](std::uint32_t k) { return entries_[k]; }

private:
    diff::Interner ids_; // entry by hash
    std::vector<Entry> entries_;
    std::uint32_t page_ = 0;
    std::vector<std::uint32_t> onPage_;
    std::deque<std::string> normal_;
};

// The first pass: code points, damage, scripts, lines.
void measureCharacters(std::string_view page, Measures& m) {
    std::array<std::uint64_t, USCRIPT_CODE_LIMIT> scripts{};
    const twobyte::Entry* table = twobyte::table();
    static const twobyte::Entry hangulEntry = twobyte::characterOf(twobyte::kFirstHangul);
    const std::uint8_t* p = bytes(page);
    const auto n = static_cast<std::int64_t>(page.size());
    bool pageAlnum = false;
    std::int64_t lineStart = 0;
    bool lineAlnum = false;
    bool pendingHyphen = false; // the line before ended in a hyphen after a letter
    bool lineBegun = false;     // a code point other than a blank seen on this line
    std::string_view previousLine;
    const auto endLine = [&](std::int64_t end) {
        std::int64_t e = end;
        while (e > lineStart && (p[e - 1] == ' ' || p[e - 1] == '\t' || p[e - 1] == '\r')) {
            --e;
        }
        const std::string_view line(page.data() + lineStart,
                                    static_cast<std::size_t>(e - lineStart));
        ++m.lines;
        if (lineAlnum) {
            ++m.textLines;
            m.repeatedLines += line == previousLine ? 1 : 0;
        }
        // Blank lines between leave a line repeated all the same.
        previousLine = lineAlnum ? line : previousLine;
        pendingHyphen = false;
        if (e - lineStart >= 2 && p[e - 1] == '-') {
            const UChar32 c = codePointBefore(p, lineStart, e - 1);
            pendingHyphen = c >= 0 && u_isalpha(c);
        }
        lineAlnum = false;
        lineBegun = false;
    };
    for (std::int64_t i = 0; i < n;) {
#if defined(__SSE2__)
        // Printable ASCII inside a line, as most of a page is: up to
        // sixteen bytes at a time, their letters counted at once.
        if (lineBegun && i + 16 <= n) {
            namespace a16 = ascii16;
            const __m128i v = a16::load(p + i);
            const auto printable =
                static_cast<unsigned>(_mm_movemask_epi8(a16::within(v, 0x1f, 0x7f)));
            // The printable bytes before the first that is not (a line end).
            const int k = std::countr_zero(~printable);
            if (k > 0) {
                const __m128i first = a16::first(k);
                const __m128i letters = _mm_and_si128(a16::letters(v), first);
                const __m128i digits = _mm_and_si128(a16::digits(v), first);
                const std::uint64_t count = a16::count(letters);
                m.letters += count;
                scripts[USCRIPT_LATIN] += count;
                m.characters += static_cast<std::uint64_t>(k);
                lineAlnum = lineAlnum || a16::any(_mm_or_si128(letters, digits));
                pageAlnum = pageAlnum || lineAlnum;
                i += k;
                continue;
            }
        }
#endif
        // A line's indentation: blanks that neither begin it nor count.
        if (!lineBegun && (p[i] == ' ' || p[i] == '\t')) {
            ++m.characters;
            ++i;
            continue;
        }
        const std::uint8_t b = p[i];
        UChar32 c;
        if (b < 0x80) {
            ++i;
            ++m.characters;
            if (b == '\n') {
                endLine(i - 1);
                lineStart = i;
                continue;
            }
            if (isAsciiLetter(b)) {
                ++m.letters;
                ++scripts[USCRIPT_LATIN];
                lineAlnum = true;
            } else if (isAsciiDigit(b)) {
                lineAlnum = true;
            } else if ((b < 0x20 && b != '\t' && b != '\r' && b != '\f') || b == 0x7f) {
                ++m.controls;
            }
            c = b;
        } else {
            // What ICU says of the code point: from the table for those of
            // two bytes, as most of a page in Greek or Cyrillic, or with
            // accents, are; alike for every Hangul syllable.
            twobyte::Entry e;
            if (const UChar32 two =
                    twobyte::decode(p, static_cast<std::size_t>(i), static_cast<std::size_t>(n));
                two != 0) {
                c = two;
                i += 2;
                e = twobyte::of(table, c);
            } else if (const UChar32 hangul = twobyte::decodeHangul(p, static_cast<std::size_t>(i),
                                                                    static_cast<std::size_t>(n));
                       hangul != 0) {
                c = hangul;
                i += 3;
                e = hangulEntry;
            } else {
                const std::int64_t start = i;
                U8_NEXT(p, i, n, c);
                if (c < 0) {
                    m.invalidBytes += static_cast<std::uint64_t>(i - start);
                    m.characters += static_cast<std::uint64_t>(i - start);
                    lineBegun = true;
                    pendingHyphen = false;
                    continue;
                }
                e = twobyte::characterOf(c);
            }
            ++m.characters;
            ++m.nonAscii;
            if (misread::mayLead(c)) {
                m.misreadUtf8 +=
                    misread::runAt(c, p, static_cast<std::size_t>(i), static_cast<std::size_t>(n));
            }
            if ((e.flags & twobyte::kAlpha) != 0) {
                ++m.letters;
                if (e.script >= 0 && e.script < USCRIPT_CODE_LIMIT) {
                    ++scripts[static_cast<std::size_t>(e.script)];
                }
                lineAlnum = true;
            } else if ((e.flags & twobyte::kDigit) != 0) {
                lineAlnum = true;
            } else if (c == 0xfffd) {
                ++m.replacement;
            } else if ((e.flags & twobyte::kPrivateUse) != 0) {
                ++m.privateUse;
            } else if ((e.flags & twobyte::kControl) != 0) {
                ++m.controls;
            } else if (c == 0x00ad) {
                ++m.softHyphens;
            }
            if (c >= 0xfb00 && c <= 0xfb06) {
                ++m.ligatures;
            }
        }
        if (!lineBegun && c != ' ' && c != '\t' && c != '\r') {
            lineBegun = true;
            m.hyphenatedLineEnds += pendingHyphen && u_islower(c) ? 1 : 0;
            pendingHyphen = false;
        }
        pageAlnum = pageAlnum || lineAlnum;
    }
    if (lineStart < n) {
        endLine(n);
    }
    pageAlnum = pageAlnum || lineAlnum;
    m.emptyPages = pageAlnum ? 0 : 1;
    for (std::size_t s = 0; s < scripts.size(); ++s) {
        if (scripts[s] > 0) {
            m.scriptLetters[uscript_getShortName(static_cast<UScriptCode>(s))] += scripts[s];
        }
    }
}

// The marks of garbage that no dictionary is needed for, each looked for
// only where the first pass found what it needs: characters that are no
// ASCII, control characters, letters of the scripts it checks.
void measureGarbage(std::string_view page, Measures& m) {
    if (m.nonAscii > 0) {
        // Some of those words' characters read as UTF-8 read wrong too
        // ("È«" as the bytes of "ȫ"), counted so already.
        const std::uint64_t words = legacy::misread(page);
        m.misreadLegacy = words > m.misreadUtf8 ? words - m.misreadUtf8 : 0;
    }
    // A word in a legacy encoding read wrong holds Latin-1's symbols
    // between its letters as well: counted once.
    if (m.misreadLegacy == 0 && (m.nonAscii > 0 || m.controls > 0)) {
        m.glyphCodes = glyphs::count(page, m.controls > 0);
    }
    if (plausible::looksAt(m.scriptLetters)) {
        const plausible::Counts c = plausible::count(page);
        m.scriptChecked = c.checked;
        m.scriptUncommon = c.uncommon;
    }
}

struct WordPass {
    Measures& m;
    std::string_view page;
    WordTable& table;
    const icu::Normalizer2& nfc;
    std::uint64_t run = 0; // one-letter words in a row, blanks only between them
    std::size_t lastEnd = std::string_view::npos;
    std::uint64_t longWords = 0; // looked up nowhere, known nowhere

    void endRun() {
        if (run >= kLetterSpacedRun) {
            m.letterSpaced += run;
        }
        run = 0;
    }

    // `plainLetters`, `extra`: the word was cut as plain (WordCut.h), and of
    // its code points, each ASCII, a letter of two bytes that NFC keeps or
    // a Hangul syllable, this many are letters, and their bytes past the
    // first of each are this many; -1: the word is ICU's, to be read code
    // point by code point.
    void operator()(std::size_t begin, std::size_t end, std::int32_t plainLetters,
                    std::uint32_t extra, bool ideographic) {
        ++m.words;
        std::uint32_t letters = 0;
        std::uint32_t codePoints = 0;
        bool lettersOnly = true;
        bool paired = true;
        bool ideograph = false; // of a word of ICU's kana or ideographs
        // NFC keeps the word as it is: a plain word, or one of ASCII alone.
        bool stable = true;
        const std::uint8_t* p = bytes(page);
        const auto pairs = [&p](std::int64_t i, std::int64_t e, auto&& onCodePoint) {
            UChar32 previous = 0;
            bool paired = true;
            for (std::uint32_t n = 0; i < e; ++n) {
                UChar32 c;
                U8_NEXT(p, i, e, c);
                onCodePoint(c);
                paired = paired && (n % 2 == 0 || c == previous);
                previous = c;
            }
            return paired;
        };
        if (plainLetters >= 0) {
            codePoints = static_cast<std::uint32_t>(end - begin) - extra;
            letters = static_cast<std::uint32_t>(plainLetters);
            lettersOnly = letters == codePoints;
            // Pairs are looked at only where they would count.
            paired = lettersOnly && codePoints % 2 == 0 && codePoints >= kDoubledLetters;
            if (paired && extra == 0) {
                for (std::size_t i = begin; paired && i < end; i += 2) {
                    paired = p[i] == p[i + 1];
                }
            } else if (paired) {
                paired = pairs(static_cast<std::int64_t>(begin), static_cast<std::int64_t>(end),
                               [](UChar32) {});
            }
        } else {
            paired = pairs(
                static_cast<std::int64_t>(begin), static_cast<std::int64_t>(end), [&](UChar32 c) {
                    ++codePoints;
                    stable = stable && c >= 0 && c < 0x80;
                    if (c >= 0 && c < 0x80) {
                        if (isAsciiLetter(static_cast<unsigned char>(c))) {
                            ++letters;
                        } else {
                            lettersOnly = false;
                        }
                    } else if (c >= 0 && u_isalpha(c)) {
                        ++letters;
                        ideograph =
                            ideograph || (ideographic && u_hasBinaryProperty(c, UCHAR_IDEOGRAPHIC));
                    } else if (c < 0 || !(U_GET_GC_MASK(c) & U_GC_M_MASK)) {
                        lettersOnly = false;
                    }
                });
        }
        // At least one blank: words that ICU's dictionary cuts out of
        // Japanese, Chinese or Thai often stand one letter each, side by
        // side, and are no spaced-out letters.
        const bool blanksBefore = lastEnd != std::string_view::npos && begin > lastEnd &&
                                  std::all_of(page.begin() + static_cast<std::ptrdiff_t>(lastEnd),
                                              page.begin() + static_cast<std::ptrdiff_t>(begin),
                                              [](char c) { return c == ' ' || c == '\t'; });
        lastEnd = end;
        if (lettersOnly && letters == 1) {
            if (!blanksBefore) {
                endRun();
            }
            ++run;
        } else {
            endRun();
        }
        m.runTogether += letters > kRunTogetherLetters ? 1 : 0;
        // Words that hold an ideograph, but for one right after a number:
        // kana alone make words of one letter in any real text, and ICU
        // cuts "3月" and "10日" at the digit.
        if (ideograph) {
            const UChar32 before = codePointBefore(p, 0, static_cast<std::int64_t>(begin));
            if (before < 0 || !u_isdigit(before)) {
                ++m.ideographicWords;
                m.loneIdeographs += codePoints == 1 ? 1 : 0;
            }
        }
        m.doubledWords +=
            lettersOnly && paired && codePoints % 2 == 0 && codePoints >= kDoubledLetters ? 1 : 0;
        if (!lettersOnly || letters < 2) {
            return;
        }
        if (codePoints > kLongestLookup) {
            longWords += ideographic ? 0 : 1;
            return;
        }
        const std::string_view word = page.substr(begin, end - begin);
        UErrorCode error = U_ZERO_ERROR;
        if (stable ||
            nfc.isNormalizedUTF8(
                icu::StringPiece(word.data(), static_cast<std::int32_t>(word.size())), error)) {
            table.count(word, wordHash(word, page.data() + page.size()), ideographic);
            return;
        }
        std::string normal;
        icu::StringByteSink<std::string> sink(&normal);
        error = U_ZERO_ERROR;
        nfc.normalizeUTF8(0, icu::StringPiece(word.data(), static_cast<std::int32_t>(word.size())),
                          sink, nullptr, error);
        if (!U_SUCCESS(error)) {
            table.count(word, wordHash(word, page.data() + page.size()), ideographic);
        } else {
            table.count(normal, wordHash(normal), ideographic, true);
        }
    }
};

void add(Measures& total, const Measures& page) {
    total.characters += page.characters;
    total.words += page.words;
    total.lines += page.lines;
    total.letters += page.letters;
    for (const auto& [script, n] : page.scriptLetters) {
        total.scriptLetters[script] += n;
    }
    total.dictionary = total.dictionary || page.dictionary;
    total.checkedWords += page.checkedWords;
    total.knownWords += page.knownWords;
    total.nonAscii += page.nonAscii;
    total.replacement += page.replacement;
    total.privateUse += page.privateUse;
    total.controls += page.controls;
    total.invalidBytes += page.invalidBytes;
    total.misreadUtf8 += page.misreadUtf8;
    total.misreadLegacy += page.misreadLegacy;
    total.glyphCodes += page.glyphCodes;
    total.scriptChecked += page.scriptChecked;
    total.scriptUncommon += page.scriptUncommon;
    total.emptyPages += page.emptyPages;
    total.runTogether += page.runTogether;
    total.letterSpaced += page.letterSpaced;
    total.ideographicWords += page.ideographicWords;
    total.loneIdeographs += page.loneIdeographs;
    total.doubledWords += page.doubledWords;
    total.textLines += page.textLines;
    total.repeatedLines += page.repeatedLines;
    total.ligatures += page.ligatures;
    total.softHyphens += page.softHyphens;
    total.hyphenatedLineEnds += page.hyphenatedLineEnds;
}

// A word break iterator per thread: opening one costs as much as
// measuring a small text.
UBreakIterator* wordIterator() {
    struct Owned {
        UBreakIterator* bi = nullptr;
        ~Owned() { ubrk_close(bi); }
    };
    thread_local Owned owned;
    if (owned.bi == nullptr) {
        UErrorCode error = U_ZERO_ERROR;
        owned.bi = ubrk_open(UBRK_WORD, "", nullptr, 0, &error);
        if (U_FAILURE(error)) {
            ubrk_close(owned.bi);
            owned.bi = nullptr;
        }
    }
    return owned.bi;
}

} // namespace

double Measures::damagedShare() const {
    const double perCharacter = characters ? double(damaged()) / double(characters) : 0;
    const double replaced = nonAscii ? double(replacement) / double(nonAscii) : 0;
    return std::max(perCharacter, replaced);
}

std::optional<double> Measures::knownWordRate() const {
    if (!dictionary || checkedWords == 0) {
        return std::nullopt;
    }
    return double(knownWords) / double(checkedWords);
}

namespace {

// A page as its bytes give it, before any dictionary is asked: its counts,
// and its words as the text's table numbers them, each with its count on
// the page.
struct PageRead {
    Measures m;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> words;
    std::uint64_t longWords = 0; // looked up nowhere, known nowhere
};

// The pages of a text, read one after the other into one word table.
class TextReader {
public:
    explicit TextReader(const MeasureOptions& options) : options_(options) {
        UErrorCode error = U_ZERO_ERROR;
        bi_ = wordIterator();
        nfc_ = icu::Normalizer2::getNFCInstance(error);
        if (U_FAILURE(error)) {
            nfc_ = nullptr;
        }
    }

    // False when ICU lacks its data: nothing can be said of the words.
    bool ready() const { return bi_ != nullptr && nfc_ != nullptr; }

    void read(std::string_view page, PageRead& out) {
        out.m = Measures();
        out.m.pages = 1;
        measureCharacters(page, out.m);
        measureGarbage(page, out.m);
        table_.newPage();
        WordPass pass{out.m, page, table_, *nfc_};
        cut::forEachWord(page, bi_, options_.icuOnly,
                         out.m.nonAscii == 0 && out.m.invalidBytes == 0, pass);
        pass.endRun();
        out.longWords = pass.longWords;
        out.words.clear();
        for (const std::uint32_t k : table_.onPage()) {
            out.words.emplace_back(k, table_[k].count);
        }
    }

    WordTable& table() { return table_; }

private:
    const MeasureOptions& options_;
    UBreakIterator* bi_ = nullptr;
    const icu::Normalizer2* nfc_ = nullptr;
    WordTable table_;
};

// The page's words judged: by the text's language `whole` unless its words
// say otherwise. `own` holds CLD2's reading of the page once its words
// did, and `textDictionary` whether the text's language has a dictionary,
// once asked; both are kept from one page, and one call, to the next.
Measures judge(const std::string_view page, const PageRead& read, const language::Detected& whole,
               WordTable& table, Lexicon& lexicon, std::optional<bool>& textDictionary,
               std::optional<language::Detected>& own) {
    Measures m = read.m;
    m.language = whole.language;
    m.languageShare = whole.share;
    // Whether the page's n-th word is judged by a dictionary of a language
    // written in kana or ideographs (`ideographs`), or of another.
    const auto judged = [&read, &table](std::size_t n, bool ideographs) {
        return ideographs || !table[read.words[n].first].ideographic;
    };
    // The page's words by the text's dictionary: only the words no page
    // before asked about are looked up.
    const bool textIdeographs = language::writesIdeographs(whole.language);
    std::vector<std::string_view> words;
    for (std::size_t n = 0; n < read.words.size(); ++n) {
        const WordTable::Entry& e = table[read.words[n].first];
        if (e.known == WordTable::kNotAsked && judged(n, textIdeographs)) {
            words.push_back(e.word);
        }
    }
    if (!textDictionary.has_value() || (*textDictionary && !words.empty())) {
        const auto known = lexicon.lookUp(whole.language, words);
        textDictionary = known.has_value();
        std::size_t next = 0;
        for (std::size_t n = 0; known && n < read.words.size(); ++n) {
            WordTable::Entry& e = table[read.words[n].first];
            if (e.known == WordTable::kNotAsked && judged(n, textIdeographs)) {
                e.known = (*known)[next++] ? WordTable::kKnown : WordTable::kUnknown;
            }
        }
    }
    // The page's words counted: the n-th where `counts(n)`, as known where
    // `knows(n)`.
    const auto count = [&read](Measures& into, auto counts, auto knows) {
        into.checkedWords = read.longWords;
        into.knownWords = 0;
        for (std::size_t n = 0; n < read.words.size(); ++n) {
            if (counts(n)) {
                into.checkedWords += read.words[n].second;
                into.knownWords += knows(n) ? read.words[n].second : 0;
            }
        }
    };
    m.dictionary = *textDictionary;
    if (m.dictionary) {
        count(
            m, [&](std::size_t n) { return judged(n, textIdeographs); },
            [&](std::size_t n) { return table[read.words[n].first].known == WordTable::kKnown; });
    }
    // A page reads with the text's language until its words say otherwise:
    // only then is CLD2 asked about the page itself (a page in another
    // language or in two, or a text whose language has no dictionary).
    const auto rate = m.knownWordRate();
    if (m.letters < kFewLetters || (rate && *rate >= kAnotherLanguage)) {
        return m;
    }
    // A text in a language of no dictionary: CLD2 is asked only where the
    // page's scripts do not already say that it is of that language.
    if (!*textDictionary && language::holdsPage(whole.language, m.scriptLetters)) {
        return m;
    }
    if (!own) {
        own = language::detect(page, kPageSample);
        // Where CLD2's languages write too few of the page's letters, the
        // page holds another outside the part CLD2 read (a manual half
        // translated, its English paragraphs away from the middle): the
        // languages of the whole page judge its words too, as the text's
        // do (see below). Only a page whose language has a dictionary is
        // judged by them.
        std::vector<std::string> found{own->language};
        found.insert(found.end(), own->also.begin(), own->also.end());
        if (page.size() > kPageSample && lexicon.has(own->language) &&
            language::unwrittenShare(found, m.scriptLetters) >= language::kAlso) {
            const language::Detected all = language::detect(page, kWholePage);
            if (all.reliable) {
                own->wider.push_back(all.language);
                own->wider.insert(own->wider.end(), all.also.begin(), all.also.end());
            }
        }
    }
    // The languages that CLD2 finds in the page or, where it read only part
    // of the page, in the text, the page's first one first.
    std::vector<std::string> languages{own->language};
    languages.insert(languages.end(), own->also.begin(), own->also.end());
    languages.insert(languages.end(), own->wider.begin(), own->wider.end());
    if (page.size() > kPageSample) {
        languages.insert(languages.end(), whole.also.begin(), whole.also.end());
    }
    languages.push_back(whole.language);
    // A text that CLD2 names no language for, and a page it cannot place
    // (so that no dictionary judged it), may be what a font without a map
    // to Unicode gives: letters shifted along their alphabet ("Wkh
    // frpplwwhh"). Where shifting them back makes text that CLD2 places in
    // a language whose dictionary knows most of the page's words so
    // shifted, the page is judged by that dictionary as it stands (and
    // knows none of them). Real text in a language that CLD2 does not know
    // reads as no language under any shift, and stays unjudged.
    const auto placed = [](const language::Detected& d) {
        return d.reliable && d.language != "un";
    };
    const bool unplaced = !rate && whole.language == "un" && !placed(*own);
    if (unplaced) {
        words.clear();
        for (const auto& [k, count] : read.words) {
            words.push_back(table[k].word);
        }
        const auto back =
            language::shiftedFrom(page, m.scriptLetters, words, lexicon, kAnotherLanguage);
        if (!back) {
            return m;
        }
        languages = {own->language, *back};
    }
    std::sort(languages.begin() + 1, languages.end());
    languages.erase(std::unique(languages.begin() + 1, languages.end()), languages.end());
    languages.erase(std::remove(languages.begin() + 1, languages.end(), "un"), languages.end());
    if (unplaced ? languages.size() == 1
                 : !own->reliable || (languages.size() == 1 && own->language == whole.language)) {
        return m;
    }
    // The page's words by the dictionaries of each of those languages: a
    // word is known where one knows it, and judged where one judges it (see
    // `judged`). A word that one knows is asked of no other; the text's
    // dictionary has answered already. A language that CLD2 found in the
    // text, or in the whole page, but not in the part of the page it read
    // judges no word of fewer than kAlsoLetters: short words of one
    // language are often pieces of another's broken apart ("hr", "re",
    // "ten" of German words split, all English to Hunspell), and a page
    // that CLD2 reads as all German is no English.
    if (!unplaced && !lexicon.has(languages[0])) {
        if (!rate && own->language != whole.language) {
            // No dictionary judged the page: its own language is told.
            m.language = own->language;
            m.languageShare = own->share;
            m.dictionary = false;
            m.checkedWords = 0;
            m.knownWords = 0;
        }
        return m;
    }
    std::vector<std::uint8_t> counted(read.words.size(), 0);
    std::vector<std::uint8_t> known(read.words.size(), 0);
    std::vector<std::size_t> asked;
    const auto longEnough = [](std::string_view word) {
        std::size_t letters = 0;
        for (const char c : word) {
            letters += (static_cast<unsigned char>(c) & 0xc0) != 0x80 ? 1 : 0;
        }
        return letters >= kAlsoLetters;
    };
    for (std::size_t l = 0; l < languages.size(); ++l) {
        const std::string& code = languages[l];
        if ((l > 0 && code == languages[0]) || !lexicon.has(code)) {
            continue;
        }
        const bool ideographs = language::writesIdeographs(code);
        const bool text = code == whole.language;
        // A language found in the text or the whole page, not in the part
        // of the page that CLD2 read, or the one an unplaced page's letters
        // read as once shifted back.
        const bool fromText = unplaced || (l > 0 && std::find(own->also.begin(), own->also.end(),
                                                              code) == own->also.end());
        words.clear();
        asked.clear();
        for (std::size_t n = 0; n < read.words.size(); ++n) {
            const WordTable::Entry& e = table[read.words[n].first];
            if (!judged(n, ideographs) || (fromText && !longEnough(e.word))) {
                continue;
            }
            counted[n] = 1;
            if (text) {
                known[n] = known[n] || e.known == WordTable::kKnown ? 1 : 0;
            } else if (!known[n]) {
                words.push_back(e.word);
                asked.push_back(n);
            }
        }
        if (const auto answers = lexicon.lookUp(code, words)) {
            for (std::size_t j = 0; j < asked.size(); ++j) {
                known[asked[j]] = (*answers)[j] ? 1 : 0;
            }
        }
    }
    Measures other = m;
    other.language = own->language;
    other.languageShare = own->share;
    other.dictionary = true;
    count(
        other, [&counted](std::size_t n) { return counted[n] != 0; },
        [&known](std::size_t n) { return known[n] != 0; });
    const auto otherRate = other.knownWordRate();
    // Kept only where the text's dictionary knew fewer of its words.
    if (!rate || (otherRate && *otherRate > *rate)) {
        m = std::move(other);
    }
    return m;
}

TextMeasures started(std::size_t pages, const language::Detected& whole) {
    TextMeasures out;
    out.document.language = whole.language;
    out.document.languageShare = whole.share;
    out.document.pages = pages;
    return out;
}

} // namespace

TextMeasures measureText(std::string_view text, Lexicon& lexicon, const MeasureOptions& options) {
    std::vector<std::string_view> pages;
    for (std::size_t from = 0;;) {
        const std::size_t at = text.find('\f', from);
        pages.push_back(text.substr(from, at == std::string_view::npos ? at : at - from));
        if (at == std::string_view::npos) {
            break;
        }
        from = at + 1;
    }
    // A form feed ends a page: after the last one comes no page of its own.
    if (pages.size() > 1 && pages.back().empty()) {
        pages.pop_back();
    }
    const std::size_t sample = std::clamp(text.size() / 8, kSmallestSample, kTextSample);
    const language::Detected whole = language::detect(text, sample);
    TextMeasures out = started(pages.size(), whole);
    TextReader reader(options);
    if (!reader.ready()) {
        return out;
    }
    out.pages.reserve(pages.size());
    std::vector<std::optional<language::Detected>> own(pages.size());
    std::optional<bool> textDictionary;
    // A small text's language comes from a small sample, enough for prose;
    // where its words doubt it, it is read anew, and its pages, kept as
    // read, judged again (see below).
    const bool small = sample < kSureSample && text.size() > sample;
    std::vector<PageRead> kept(small ? pages.size() : 1);
    const auto judged = [&](std::size_t index, const PageRead& read, const language::Detected& by) {
        out.pages.push_back(
            judge(pages[index], read, by, reader.table(), lexicon, textDictionary, own[index]));
        add(out.document, out.pages.back());
    };
    for (std::size_t index = 0; index < pages.size(); ++index) {
        PageRead& read = kept[small ? index : 0];
        reader.read(pages[index], read);
        judged(index, read, whole);
    }
    // Where a small text's words doubt its language (a page was read on its
    // own), a larger sample has the last word: the only page's own
    // reading, or 1 kB.
    const bool doubted = std::any_of(own.begin(), own.end(), [](const auto& d) { return d; });
    if (!small || !doubted) {
        return out;
    }
    const language::Detected surer =
        pages.size() == 1 && own[0]->reliable ? *own[0] : language::detect(text, kSureSample);
    if (surer.language != whole.language) {
        out = started(pages.size(), surer);
        textDictionary.reset();
        for (const PageRead& read : kept) {
            for (const auto& [k, count] : read.words) {
                reader.table()[k].known = WordTable::kNotAsked;
            }
        }
        for (std::size_t index = 0; index < pages.size(); ++index) {
            judged(index, kept[index], surer);
        }
    } else {
        // The same language: only its share is told anew.
        out.document.languageShare = surer.share;
        for (Measures& page : out.pages) {
            if (page.language == whole.language) {
                page.languageShare = surer.share;
            }
        }
    }
    return out;
}

} // namespace corpus
