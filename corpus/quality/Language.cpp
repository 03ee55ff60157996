#include "corpus/quality/Language.h"

#include <cstdio> // before CLD2's header, which uses FILE

#include <compact_lang_det.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <utility>

namespace corpus::language {

namespace {

// Samples of more are read in pieces of this size spread over the text.
constexpr std::size_t kSamplePiece = 8 * 1024;
// What CLD2 reads of a text under each shift of its letters, and how many
// shifts it reads (see shiftedFrom).
constexpr std::size_t kShiftSample = 1024;
constexpr std::size_t kShiftsTried = 4;

// Code points fit for CLD2 (interchange-valid UTF-8): bytes that are no
// UTF-8 and control characters become spaces.
void appendSanitized(std::string& out, std::string_view s) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    const std::int64_t n = static_cast<std::int64_t>(s.size());
    out.reserve(out.size() + s.size());
    for (std::int64_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            out += (p[i] < 0x20 && p[i] != '\n') || p[i] == 0x7f ? ' ' : static_cast<char>(p[i]);
            ++i;
            continue;
        }
        const std::int64_t start = i;
        UChar32 c;
        U8_NEXT(p, i, n, c);
        if (c < 0 || u_charType(c) == U_CONTROL_CHAR || u_charType(c) == U_PRIVATE_USE_CHAR ||
            c == 0xfffd) {
            out += ' ';
        } else {
            out.append(s.data() + start, static_cast<std::size_t>(i - start));
        }
    }
}

// Up to `limit` bytes of `s`: all of it, or pieces spread evenly over it
// (one from the middle when `limit` holds no more), each starting and
// ending at a code point.
std::string sampleOf(std::string_view s, std::size_t limit) {
    std::string out;
    if (s.size() <= limit) {
        appendSanitized(out, s);
        return out;
    }
    const auto boundary = [&s](std::size_t at) {
        while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xc0) == 0x80) {
            ++at;
        }
        return at;
    };
    const std::size_t piece = std::min(limit, kSamplePiece);
    const std::size_t pieces = limit / piece;
    const std::size_t stride = pieces > 1 ? (s.size() - piece) / (pieces - 1) : 0;
    const std::size_t first = pieces > 1 ? 0 : (s.size() - piece) / 2;
    for (std::size_t k = 0; k < pieces; ++k) {
        const std::size_t from = boundary(first + k * stride);
        const std::size_t to = boundary(std::min(s.size(), first + k * stride + piece));
        appendSanitized(out, s.substr(from, to - from));
        out += '\n';
    }
    return out;
}

// The scripts that ICU tells for a CLD2 language code, by their short
// names. The code is read as a locale: "yi" alone would name the Yi script,
// not Yiddish.
std::vector<std::string> scriptsOf(const std::string& language) {
    std::array<UScriptCode, 8> scripts{};
    UErrorCode error = U_ZERO_ERROR;
    const std::string locale =
        language.find_first_of("-_") == std::string::npos ? language + "_" : language;
    const std::int32_t n = uscript_getCode(locale.c_str(), scripts.data(),
                                           static_cast<std::int32_t>(scripts.size()), &error);
    std::vector<std::string> out;
    for (std::int32_t k = 0; U_SUCCESS(error) && k < n; ++k) {
        out.emplace_back(uscript_getShortName(scripts[static_cast<std::size_t>(k)]));
    }
    return out;
}

// Scripts that one language of CLD2's alone writes, its pseudo-languages
// of one script each ("xx-Hang") left out.
const std::set<std::string>& scriptsOfOne() {
    static const std::set<std::string> one = [] {
        std::map<std::string, int> writers;
        for (int l = 0; l < CLD2::NUM_LANGUAGES; ++l) {
            const std::string code = CLD2::LanguageCode(static_cast<CLD2::Language>(l));
            if (code == "un" || code.starts_with("xx-")) {
                continue;
            }
            for (const std::string& script : scriptsOf(code)) {
                ++writers[script];
            }
        }
        std::set<std::string> out;
        for (const auto& [script, count] : writers) {
            if (count == 1) {
                out.insert(script);
            }
        }
        return out;
    }();
    return one;
}

// A language's answer, asked of every page in one language or a few:
// each is kept.
template <typename Answer>
const Answer& kept(const std::string& language, Answer (*ask)(const std::string&)) {
    thread_local std::deque<std::pair<std::string, Answer>> answers; // references stay
    for (const auto& [code, answer] : answers) {
        if (code == language) {
            return answer;
        }
    }
    // CLD2 knows fewer than two hundred languages.
    answers.emplace_back(language, ask(language));
    return answers.back().second;
}

// Letters of no script of their own ("ー" in Japanese) tell no language.
bool ofNoScript(const std::string& script) {
    return script == "Zyyy" || script == "Zinh";
}

// The alphabet that letters are shifted along (see shifted), its lower
// and upper case, and its commonest letters in the languages written in
// it (in each of them, these eight are most of the letters of any page);
// none for another script.
struct Alphabet {
    UChar32 lower = 0;
    UChar32 upper = 0;
    int letters = 0;
    std::u16string_view common;
};

Alphabet alphabetOf(const std::string& script) {
    if (script == "Latn") {
        return {'a', 'A', 26, u"eaintors"};
    }
    if (script == "Cyrl") {
        return {0x430, 0x410, 32, u"оеаинтср"};
    }
    return {};
}

// `c` moved `by` places along `a`, where it is one of its letters.
UChar32 movedAlong(const Alphabet& a, UChar32 c, int by) {
    for (const UChar32 first : {a.lower, a.upper}) {
        if (a.letters > 0 && c >= first && c < first + a.letters) {
            return first + ((c - first + by) % a.letters + a.letters) % a.letters;
        }
    }
    return c;
}

// The script of most of the letters counted in `scriptLetters` (letters of
// no script of their own left out); empty where there are none.
std::string mainScript(const std::map<std::string, std::uint64_t>& scriptLetters) {
    std::string main;
    std::uint64_t most = 0;
    for (const auto& [script, letters] : scriptLetters) {
        if (!ofNoScript(script) && letters > most) {
            main = script;
            most = letters;
        }
    }
    return main;
}

} // namespace

Detected detect(std::string_view s, std::size_t limit) {
    const std::string sample = sampleOf(s, limit);
    CLD2::Language language3[3];
    int percent3[3] = {0, 0, 0};
    int textBytes = 0;
    bool reliable = false;
    // The language of most of the text, not CLD2's summary language (which
    // prefers another language to English when both are there).
    CLD2::ExtDetectLanguageSummary(sample.data(), static_cast<int>(sample.size()), true, language3,
                                   percent3, &textBytes, &reliable);
    Detected d;
    if (language3[0] != CLD2::UNKNOWN_LANGUAGE) {
        d.language = CLD2::LanguageCode(language3[0]);
        d.share = percent3[0] / 100.0;
        d.reliable = reliable;
    }
    for (int k = 1; k < 3; ++k) {
        if (language3[k] != CLD2::UNKNOWN_LANGUAGE && percent3[k] / 100.0 >= kAlso) {
            d.also.emplace_back(CLD2::LanguageCode(language3[k]));
        }
    }
    return d;
}

bool writesIdeographs(const std::string& language) {
    const std::vector<std::string>& scripts = kept(language, scriptsOf);
    return std::any_of(scripts.begin(), scripts.end(), [](const std::string& s) {
        return s == "Hani" || s == "Hira" || s == "Kana";
    });
}

double unwrittenShare(const std::vector<std::string>& languages,
                      const std::map<std::string, std::uint64_t>& scriptLetters) {
    std::uint64_t all = 0;
    std::uint64_t unwritten = 0;
    for (const auto& [script, letters] : scriptLetters) {
        if (ofNoScript(script)) {
            continue;
        }
        all += letters;
        const bool written =
            std::any_of(languages.begin(), languages.end(), [&script](const std::string& l) {
                const std::vector<std::string>& scripts = kept(l, scriptsOf);
                return std::find(scripts.begin(), scripts.end(), script) != scripts.end();
            });
        unwritten += written ? 0 : letters;
    }
    return all ? double(unwritten) / double(all) : 0;
}

std::string shifted(std::string_view s, const std::string& script, int by) {
    const Alphabet alphabet = alphabetOf(script);
    std::string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    const auto n = static_cast<std::int32_t>(s.size());
    for (std::int32_t i = 0; i < n;) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(p, i, n, c);
        const UChar32 moved = movedAlong(alphabet, c, by);
        if (moved == c) {
            out.append(s.data() + start, static_cast<std::size_t>(i - start));
            continue;
        }
        // A letter of two bytes at most, into room for four.
        std::array<char, 4> buffer{};
        std::int32_t length = 0;
        U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(buffer.data()), length, moved);
        out.append(buffer.data(), static_cast<std::size_t>(length));
    }
    return out;
}

std::optional<std::string> shiftedFrom(std::string_view s,
                                       const std::map<std::string, std::uint64_t>& scriptLetters,
                                       const std::vector<std::string_view>& words, Lexicon& lexicon,
                                       double knownShare) {
    const std::string script = mainScript(scriptLetters);
    const Alphabet alphabet = alphabetOf(script);
    if (alphabet.letters == 0 || words.empty()) {
        return std::nullopt;
    }
    const std::string sample = sampleOf(s, kShiftSample);
    // The shifts tried, likeliest first, and only the likeliest few: those
    // that turn most of the sample's letters into the alphabet's commonest.
    // Text that is no language reads as none under any shift; CLD2 and the
    // dictionary decide.
    std::vector<std::uint64_t> counts(static_cast<std::size_t>(alphabet.letters), 0);
    const auto* p = reinterpret_cast<const std::uint8_t*>(sample.data());
    const auto n = static_cast<std::int32_t>(sample.size());
    for (std::int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        c = u_tolower(c);
        if (c >= alphabet.lower && c < alphabet.lower + alphabet.letters) {
            ++counts[static_cast<std::size_t>(c - alphabet.lower)];
        }
    }
    std::vector<std::pair<std::uint64_t, int>> ranked;
    for (int by = 1; by < alphabet.letters; ++by) {
        std::uint64_t score = 0;
        for (const char16_t target : alphabet.common) {
            // The letter that `by` turns into `target`.
            score += counts[static_cast<std::size_t>(movedAlong(alphabet, target, -by) -
                                                     alphabet.lower)];
        }
        ranked.emplace_back(score, by);
    }
    std::sort(ranked.begin(), ranked.end(), std::greater<>());
    ranked.resize(std::min<std::size_t>(ranked.size(), kShiftsTried));
    for (const auto& [score, by] : ranked) {
        const std::string back = shifted(sample, script, by);
        const Detected d = detect(back, back.size());
        if (!d.reliable || d.language == "un") {
            continue;
        }
        // The first shift CLD2 places decides: its language's dictionary
        // must know the page's words so shifted.
        std::vector<std::string> backWords;
        backWords.reserve(words.size());
        for (const std::string_view word : words) {
            backWords.push_back(shifted(word, script, by));
        }
        const auto known = lexicon.lookUp(
            d.language, std::vector<std::string_view>(backWords.begin(), backWords.end()));
        if (!known || double(std::count(known->begin(), known->end(), true)) <
                          knownShare * double(words.size())) {
            return std::nullopt;
        }
        return d.language;
    }
    return std::nullopt;
}

bool holdsPage(const std::string& language,
               const std::map<std::string, std::uint64_t>& scriptLetters) {
    const std::vector<std::string>& own = kept(language, scriptsOf);
    std::uint64_t alone = 0;
    std::uint64_t others = 0;
    for (const auto& [script, letters] : scriptLetters) {
        if (ofNoScript(script)) {
            continue;
        }
        if (std::find(own.begin(), own.end(), script) != own.end() &&
            scriptsOfOne().contains(script)) {
            alone += letters;
        } else {
            others += letters;
        }
    }
    return alone > 0 && alone >= others;
}

} // namespace corpus::language
