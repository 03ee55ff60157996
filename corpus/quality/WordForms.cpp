/*
 * Respells single UTF-8 words step by step and tells whether a dictionary knows the letter words
 * inside a token. Each spelling function returns a new string and keeps no state, so a caller can
 * feed one's result to the next. Where code points matter, a word is converted to ICU's UTF-16,
 * changed and converted back; pure ASCII words skip that detour. LetterWords does keep state: a
 * break iterator made on first need and reused, while known() stores each answer by token id, so
 * cutting and look-up run once an id.
 */
#include "corpus/quality/WordForms.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace corpus::forms {

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

icu::UnicodeString unicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
}

std::string spellOutLigatures(std::string_view word) {
    // Indexed by the third byte less 0x80: EF AC 83 gives 3, "ffi". The last two code points both
    // become "st".
    static constexpr std::array<const char*, 7> spelt{"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
    std::string out;
    for (std::size_t i = 0; i < word.size(); ++i) {
        // U+FB00..U+FB06 are EF AC 80..86 in UTF-8.
        if (i + 2 < word.size() && static_cast<unsigned char>(word[i]) == 0xef &&
            static_cast<unsigned char>(word[i + 1]) == 0xac &&
            static_cast<unsigned char>(word[i + 2]) >= 0x80 &&
            static_cast<unsigned char>(word[i + 2]) <= 0x86) {
            out += spelt[static_cast<unsigned char>(word[i + 2]) - 0x80];
            // With the loop's own step this passes all three bytes of the ligature.
            i += 2;
        } else {
            out += word[i];
        }
    }
    return out;
}

bool isAscii(std::string_view word) {
    return std::all_of(word.begin(), word.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string compatible(std::string_view word) {
    if (isAscii(word)) {
        return std::string(word); // ASCII is its own NFKC, with nothing invisible in it
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    icu::UnicodeString s = unicode(word);
    if (U_FAILURE(status)) {
        return std::string(word);
    }
    icu::UnicodeString normal = nfkc->normalize(s, status);
    if (U_FAILURE(status)) {
        return std::string(word);
    }
    // Taken out after normalising, by replacing each with an empty string; a word made of nothing
    // else comes back empty.
    for (const UChar invisible : {0x00ad, 0x200b, 0x200c, 0x200d, 0x2060, 0xfeff}) {
        normal.findAndReplace(icu::UnicodeString(invisible), icu::UnicodeString());
    }
    return utf8(normal);
}

std::string folded(std::string_view word) {
    if (isAscii(word)) {
        std::string out(word);
        for (char& c : out) {
            // The same default folding as the ICU path below, which can also lengthen a word:
            // "Straße" becomes "strasse".
            c = static_cast<char>(u_foldCase(static_cast<unsigned char>(c), U_FOLD_CASE_DEFAULT));
        }
        return out;
    }
    icu::UnicodeString s = unicode(word);
    s.foldCase(U_FOLD_CASE_DEFAULT);
    return utf8(s);
}

std::string plainPunctuation(std::string_view word) {
    if (isAscii(word)) {
        std::string out(word);
        // The backquote is the one ASCII character that the switch below would change.
        std::replace(out.begin(), out.end(), '`', '\'');
        return out;
    }
    icu::UnicodeString s = unicode(word);
    icu::UnicodeString out;
    for (std::int32_t i = 0; i < s.length();) {
        const UChar32 c = s.char32At(i);
        // Two units for a code point beyond U+FFFF, else one, so that a surrogate pair is never
        // split.
        i += U16_LENGTH(c);
        switch (c) {
        case 0x2018:
        case 0x2019:
        case 0x201a:
        case 0x201b:
        case 0x2032:
        case 0x2039:
        case 0x203a:
        case 0x0060:
        case 0x00b4:
            out.append(UChar32{'\''});
            break;
        case 0x201c:
        case 0x201d:
        case 0x201e:
        case 0x201f:
        case 0x2033:
        case 0x00ab:
        case 0x00bb:
            out.append(UChar32{'"'});
            break;
        case 0x2010:
        case 0x2011:
        case 0x2012:
        case 0x2013:
        case 0x2014:
        case 0x2015:
        case 0x2212:
        case 0x2043:
        case 0xfe58:
        case 0xfe63:
        case 0xff0d:
            out.append(UChar32{'-'});
            break;
        case 0x2022:
        case 0x2023:
        case 0x25e6:
        case 0x2219:
        case 0x25cf:
        case 0x25aa:
        case 0x25a0:
        case 0x00b7:
        case 0x2027:
        case 0x2981:
        case 0x25cb:
            out.append(UChar32{'*'});
            break;
        default:
            out.append(c);
        }
    }
    return utf8(out);
}

std::string marked(char sign, std::string_view word) {
    std::string out(1, sign);
    out += word;
    return out;
}

bool endsWithHyphen(std::string_view word) {
    return word.ends_with("-") || word.ends_with("\u2010") || word.ends_with("\u00ad");
}

std::string withoutHyphen(std::string word) {
    // Takes off one hyphen at most: "well--" becomes "well-". The size removed is in bytes, three
    // for U+2010 and two for the soft hyphen.
    for (std::string_view hyphen : {"-", "\u2010", "\u00ad"}) {
        if (word.ends_with(hyphen)) {
            word.resize(word.size() - hyphen.size());
            break;
        }
    }
    return word;
}

// Combining marks are let through but not counted: "e" with a separate U+0301 is one letter, too
// few, while a digit or an apostrophe rejects the word at once.
bool LetterWords::lettersOnly(const icu::UnicodeString& word) {
    std::int32_t letters = 0;
    for (std::int32_t i = 0; i < word.length();) {
        const UChar32 c = word.char32At(i);
        i += U16_LENGTH(c);
        if (u_isalpha(c)) {
            ++letters;
        } else if (!(U_GET_GC_MASK(c) & U_GC_M_MASK)) {
            return false;
        }
    }
    return letters >= 2;
}

LetterWords::Known LetterWords::cutAndLookUp(std::string_view token, const Dictionary& dictionary) {
    if (!words_ && !failed_) {
        // Made when first asked: most texts that differ never are.
        UErrorCode status = U_ZERO_ERROR;
        words_.reset(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
        failed_ = U_FAILURE(status);
    }
    // A failure is remembered, so the iterator isn't asked for again and each later token gets
    // Nothing.
    if (failed_ || !words_) {
        return Known::Nothing;
    }
    const icu::UnicodeString s = unicode(token);
    // The iterator walks s itself, so s must stay unchanged until the loop ends; each call sets
    // its own text first.
    words_->setText(s);
    Known answer = Known::Nothing;
    for (std::int32_t start = words_->first(), end = words_->next();
         end != icu::BreakIterator::DONE; start = end, end = words_->next()) {
        const std::int32_t status = words_->getRuleStatus();
        // The rule status describes the piece that ends at the current boundary; blanks,
        // punctuation and numbers fall outside the letter range.
        if (status < UBRK_WORD_LETTER || status >= UBRK_WORD_LETTER_LIMIT) {
            continue;
        }
        icu::UnicodeString word;
        s.extract(start, end - start, word);
        if (!lettersOnly(word)) {
            continue;
        }
        // One unknown word settles the token, whatever came before it; Yes needs at least one word
        // judged and none unknown.
        if (!dictionary(utf8(word))) {
            return Known::No;
        }
        answer = Known::Yes;
    }
    return answer;
}

} // namespace corpus::forms
