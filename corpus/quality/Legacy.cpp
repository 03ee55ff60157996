#include "corpus/quality/Legacy.h"

#include "corpus/quality/ScriptPlausibility.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace corpus::legacy {

namespace {

// A page counts where its words that decode so are this many at least, and
// this share of its words of two such characters or more.
constexpr std::uint64_t kLeastWords = 2;
constexpr double kLeastShare = 0.8;
// Of the letters they decode into, at least this many in all.
constexpr std::uint64_t kLeastLetters = 4;
// Longer words are not looked at: a line of Chinese or Japanese read so has
// no blank, and is one word of a hundred bytes or so.
constexpr std::size_t kLongestWord = 4096;

// What `bytes` of one converter decode into, one code point each; -1 where
// they are no character of it.
std::int32_t decodeOne(UConverter* converter, const char* bytes, std::int32_t n,
                       std::int32_t& consumed) {
    std::array<UChar, 4> units{};
    UErrorCode error = U_ZERO_ERROR;
    ucnv_reset(converter);
    const std::int32_t got = ucnv_toUChars(
        converter, units.data(), static_cast<std::int32_t>(units.size()), bytes, n, &error);
    consumed = n;
    if (U_FAILURE(error) || got <= 0) {
        return -1;
    }
    std::int32_t at = 0;
    UChar32 c;
    U16_NEXT(units.data(), at, got, c);
    return at == got ? c : -1;
}

// The bytes 0x80..0xFF of a single-byte code page as code points.
std::array<UChar32, 128> highBytes(const char* name) {
    std::array<UChar32, 128> out{};
    out.fill(-1);
    UErrorCode error = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name, &error);
    if (U_FAILURE(error)) {
        return out;
    }
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
    for (int b = 0x80; b <= 0xff; ++b) {
        const char byte = static_cast<char>(b);
        std::int32_t consumed = 0;
        const UChar32 c = decodeOne(converter, &byte, 1, consumed);
        // Undefined bytes may come back as their C1 control.
        out[static_cast<std::size_t>(b - 0x80)] = c == 0xfffd || c == 0x1a ? -1 : c;
    }
    ucnv_close(converter);
    return out;
}

// What a text was read as: each character back to its byte.
class Source {
public:
    explicit Source(const char* name, bool latin1) : latin1_(latin1) {
        const auto high = highBytes(name);
        for (int b = 0x80; b <= 0xff; ++b) {
            const UChar32 c = high[static_cast<std::size_t>(b - 0x80)];
            if (c >= 0 && !(latin1 && c < 0x100)) {
                byCodePoint_.emplace_back(c, static_cast<std::uint8_t>(b));
            }
        }
        std::sort(byCodePoint_.begin(), byCodePoint_.end());
    }

    bool latin1() const { return latin1_; }

    // The byte `c` was read from; -1 for none.
    int byteOf(UChar32 c) const {
        if (c < 0x80 || (latin1_ && c < 0x100)) {
            return c; // Latin-1's C1 controls as well: bytes no code page defines
        }
        const auto it = std::lower_bound(byCodePoint_.begin(), byCodePoint_.end(),
                                         std::pair<UChar32, std::uint8_t>{c, 0});
        return it != byCodePoint_.end() && it->first == c ? it->second : -1;
    }

private:
    bool latin1_;
    std::vector<std::pair<UChar32, std::uint8_t>> byCodePoint_;
};

enum class Script { Cjk, Cyrillic, Greek, Hebrew, Arabic, Thai };

// What the bytes were: a code page of one or two bytes a character.
struct Target {
    Script script;
    bool doubleByte = false;
    std::array<UChar32, 128> single{};
    // lead 0x80..0xFF by trail 0x40..0xFF, for a double-byte one.
    std::vector<UChar32> pairs;

    UChar32 pair(std::uint8_t lead, std::uint8_t trail) const {
        return trail < 0x40 ? -1 : pairs[std::size_t{lead - 0x80u} * 0xc0 + (trail - 0x40u)];
    }
};

std::unique_ptr<Target> makeTarget(const char* name, Script script, bool doubleByte) {
    auto t = std::make_unique<Target>();
    t->script = script;
    t->doubleByte = doubleByte;
    t->single = highBytes(name);
    if (!doubleByte) {
        return t;
    }
    t->pairs.assign(std::size_t{0x80} * 0xc0, -1);
    UErrorCode error = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name, &error);
    if (U_FAILURE(error)) {
        return t;
    }
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
    for (int lead = 0x81; lead <= 0xfe; ++lead) {
        for (int trail = 0x40; trail <= 0xfe; ++trail) {
            const std::array<char, 2> bytes{static_cast<char>(lead), static_cast<char>(trail)};
            std::int32_t consumed = 0;
            const UChar32 c = decodeOne(converter, bytes.data(), 2, consumed);
            if (c >= 0x80 && c != 0xfffd) {
                t->pairs[std::size_t(lead - 0x80) * 0xc0 + std::size_t(trail - 0x40)] = c;
            }
        }
    }
    ucnv_close(converter);
    return t;
}

struct Tables {
    std::vector<Source> sources;
    std::vector<std::unique_ptr<Target>> targets;
};

const Tables& tables() {
    static const Tables t = [] {
        Tables out;
        out.sources.emplace_back("windows-1252", true);
        out.sources.emplace_back("macintosh", false);
        const std::pair<const char*, Script> doubles[] = {{"GBK", Script::Cjk},
                                                          {"Big5", Script::Cjk},
                                                          {"Shift_JIS", Script::Cjk},
                                                          {"EUC-JP", Script::Cjk},
                                                          {"windows-949", Script::Cjk}};
        for (const auto& [name, script] : doubles) {
            out.targets.push_back(makeTarget(name, script, true));
        }
        const std::pair<const char*, Script> singles[] = {
            {"windows-1251", Script::Cyrillic}, {"KOI8-R", Script::Cyrillic},
            {"windows-1253", Script::Greek},    {"windows-1255", Script::Hebrew},
            {"windows-1256", Script::Arabic},   {"windows-874", Script::Thai}};
        for (const auto& [name, script] : singles) {
            out.targets.push_back(makeTarget(name, script, false));
        }
        return out;
    }();
    return t;
}

bool isKana(UChar32 c) {
    return (c >= 0x3041 && c <= 0x3093) || (c >= 0x30a1 && c <= 0x30f6);
}

// Punctuation and symbols that the CJK code pages hold and their text uses:
// neither for nor against.
bool cjkPunctuation(UChar32 c) {
    return (c >= 0x3000 && c <= 0x303f) || (c >= 0xff01 && c <= 0xff5e) ||
           (c >= 0x2010 && c <= 0x2027) || c == 0x00b7 || c == 0x30fb || c == 0x30fc;
}

bool ofScript(UChar32 c, Script script) {
    switch (script) {
    case Script::Cyrillic:
        return c >= 0x0400 && c <= 0x04ff;
    case Script::Greek:
        return c >= 0x0370 && c <= 0x03ff;
    case Script::Hebrew:
        return c >= 0x0590 && c <= 0x05ff;
    case Script::Arabic:
        return (c >= 0x0600 && c <= 0x06ff) || c == 0x200c || c == 0x200d;
    case Script::Thai:
        return c >= 0x0e00 && c <= 0x0e7f;
    case Script::Cjk:
        break;
    }
    return false;
}

// Of a double-byte code page, a word may hold a few characters that do not
// decode (a byte the reader dropped or changed: Windows-1252 has no 0x81,
// and the soft hyphen 0xAD comes out as "-") or that are rare: one in this
// many of its letters.
constexpr int kFewBad = 8;

// The letters that the bytes of one word decode into, as `target` reads
// them: -1 where they decode into anything but common letters of its
// script (and punctuation), or but a few such in a double-byte one.
int letters(const Target& t, const std::uint8_t* b, std::size_t n) {
    int good = 0;
    if (t.doubleByte) {
        int bad = 0;
        for (std::size_t i = 0; i < n;) {
            if (b[i] < 0x80) {
                ++i;
                continue;
            }
            UChar32 c = i + 1 < n ? t.pair(b[i], b[i + 1]) : -1;
            if (c < 0 && i + 1 < n && b[i + 1] == '-') {
                c = t.pair(b[i], 0xad);
            }
            i += c >= 0 ? 2 : 1;
            if (plausible::commonIdeographOrSyllable(c) || isKana(c)) {
                ++good;
            } else if (!cjkPunctuation(c)) {
                ++bad; // a half-width kana, a rare character or a byte of none
            }
        }
        return bad == 0 || bad * kFewBad <= good ? good : -1;
    }
    UChar32 before = -1;
    bool ended = false; // the word's run of high bytes, before ASCII again
    for (std::size_t i = 0; i < n; ++i) {
        if (b[i] < 0x80) {
            if ((b[i] | 0x20) >= 'a' && (b[i] | 0x20) <= 'z') {
                return -1; // no word of those scripts holds a Latin letter
            }
            ended = ended || before >= 0x80;
            before = b[i];
            continue;
        }
        // Nor ASCII between its letters: "«*»" and "„\“" are quotes.
        if (ended) {
            return -1;
        }
        const UChar32 c = t.single[b[i] - 0x80u];
        if (c < 0) {
            return -1;
        }
        const bool mark = (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
        if (u_isalpha(c) || mark) {
            if (!ofScript(c, t.script) || (mark && !(before >= 0 && ofScript(before, t.script)))) {
                return -1;
            }
            good += mark ? 0 : 1;
        }
        // Thai's leading vowels stand before a consonant.
        if (before >= 0x0e40 && before <= 0x0e44 && !(c >= 0x0e01 && c <= 0x0e2e)) {
            return -1;
        }
        before = c;
    }
    return good;
}

struct Tally {
    std::uint64_t words = 0;
    std::uint64_t characters = 0;
    std::uint64_t letters = 0;
};

// Whether bytes are UTF-8 with a character of two bytes or more: a word that
// reads so ("fÃ¼r") is UTF-8 read wrong, which Misread.h counts.
bool wellFormedUtf8(const std::vector<std::uint8_t>& b) {
    bool multi = false;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(b.size());) {
        UChar32 c;
        U8_NEXT(b.data(), i, static_cast<std::int32_t>(b.size()), c);
        if (c < 0) {
            return false;
        }
        multi = multi || c >= 0x80;
    }
    return multi;
}

bool isBlank(std::uint8_t b) {
    return b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == '\f' || b == '\v';
}

} // namespace

std::uint64_t misread(std::string_view page) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(page.data());
    const std::size_t n = page.size();
    // Each byte of 0xA0 or above read as Windows-1252 or Latin-1 is U+00A0 to
    // U+00FF, which UTF-8 writes after 0xC2 or 0xC3, and so are most of Mac
    // Roman's: a page of Chinese or Russian holds none of them, and is not
    // walked word by word.
    if (std::memchr(p, 0xc2, n) == nullptr && std::memchr(p, 0xc3, n) == nullptr) {
        return 0;
    }
    const Tables* t = nullptr;
    struct PerSource {
        std::uint64_t highWords = 0;
        std::vector<Tally> byTarget;
    };
    std::vector<PerSource> sources;
    std::array<std::vector<std::uint8_t>, 2> bytes;
    for (std::size_t i = 0; i < n;) {
        // To the next word that holds a byte of 0x80 or above.
        while (i < n && p[i] < 0x80) {
            ++i;
        }
        if (i >= n) {
            break;
        }
        std::size_t begin = i;
        while (begin > 0 && !isBlank(p[begin - 1])) {
            --begin;
        }
        std::size_t end = i;
        while (end < n && !isBlank(p[end])) {
            ++end;
        }
        i = end;
        if (t == nullptr) {
            t = &tables();
            sources.resize(t->sources.size());
            for (PerSource& s : sources) {
                s.byTarget.resize(t->targets.size());
            }
        }
        // Each source's bytes of the word, while each of its characters has one.
        std::array<bool, 2> whole{true, true};
        std::array<std::size_t, 2> high{0, 0};
        bytes[0].clear();
        bytes[1].clear();
        std::uint64_t characters = 0;
        for (auto k = static_cast<std::int64_t>(begin);
             k < static_cast<std::int64_t>(end) && (whole[0] || whole[1]);) {
            UChar32 c;
            U8_NEXT(p, k, static_cast<std::int64_t>(end), c);
            // C1 controls count as damaged already.
            characters += c >= 0x80 && c < 0xa0 ? 0 : 1;
            for (std::size_t s = 0; s < t->sources.size(); ++s) {
                const int b = c < 0 ? -1 : t->sources[s].byteOf(c);
                whole[s] = whole[s] && b >= 0 && bytes[s].size() < kLongestWord;
                if (whole[s]) {
                    bytes[s].push_back(static_cast<std::uint8_t>(b));
                    high[s] += b >= 0x80 ? 1 : 0;
                }
            }
        }
        for (std::size_t s = 0; s < t->sources.size(); ++s) {
            // Most of such a word's bytes are of 0x80 or above (all in GBK
            // and EUC, half or more in Big5 and Shift-JIS, whose second bytes
            // may be ASCII); not so in "Speichergröße" or "INFORMAÇÃO".
            if (!whole[s] || high[s] < 2 || 2 * high[s] < bytes[s].size() ||
                wellFormedUtf8(bytes[s])) {
                continue;
            }
            ++sources[s].highWords;
            for (std::size_t g = 0; g < t->targets.size(); ++g) {
                // Mac Roman gives its punctuation the bytes that Cyrillic
                // and Greek code pages give letters ("‚*’" would read as
                // "в*Х"): only Thai, whose text has no such punctuation
                // between its letters, is read back from it.
                if (!t->sources[s].latin1() && t->targets[g]->script != Script::Thai) {
                    continue;
                }
                const int good = letters(*t->targets[g], bytes[s].data(), bytes[s].size());
                if (good >= 1 && (t->targets[g]->doubleByte || good >= 2)) {
                    Tally& tally = sources[s].byTarget[g];
                    ++tally.words;
                    tally.characters += characters;
                    tally.letters += static_cast<std::uint64_t>(good);
                }
            }
        }
    }
    std::uint64_t most = 0;
    for (const PerSource& s : sources) {
        for (const Tally& tally : s.byTarget) {
            if (tally.words >= kLeastWords && tally.letters >= kLeastLetters &&
                double(tally.words) >= kLeastShare * double(s.highWords)) {
                most = std::max(most, tally.characters);
            }
        }
    }
    return most;
}

} // namespace corpus::legacy
