// The measures of a text without a reference, alone: texts of known
// measures in several languages and scripts, damaged and garbled ones, the
// verdict on each, which of two texts is better, the measures' cache entry,
// and input that must neither hang nor crash.

#include "FindingNames.h"
#include "QualityTexts.h"
#include "corpus/quality/TextMeasures.h"
#include "corpus/quality/Verdict.h"
#include "corpus/report/Quality.h"
#include "corpus/store/Sha256.h"

#include <QDir>
#include <QFile>

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <unicode/unistr.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

using Counts = std::map<std::string, qint64>;
Q_DECLARE_METATYPE(Counts)
Q_DECLARE_METATYPE(std::string)

class QualityMeasuresTest : public QObject {
    Q_OBJECT

private slots:
    void measures_data();
    void measures();
    void plainCutsAsIcu_data();
    void plainCutsAsIcu();
    void eachWordLookedUpOnce();
    void noDictionaryInstalled();
    void brokenPageAmongOtherLanguages();
    void oneLexiconManyThreads();
    void pagesAndLines();
    void smallTextsLanguage_data();
    void smallTextsLanguage();
    void judge_data();
    void judge();
    void cacheEntry();
    void measuresTakenFromAnotherRun();
    void hugeWord();

private:
    corpus::Lexicon lexicon;
};

namespace {

std::string repeated(const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += s;
    }
    return out;
}

// Each letter of the words apart: "H e l l o".
std::string letterSpaced(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        out += c;
        // After a code point's last byte.
        const bool last = i + 1 == text.size() || (text[i + 1] & 0xc0) != 0x80;
        if (c != ' ' && c != '\n' && last) {
            out += ' ';
        }
    }
    return out;
}

// Each letter twice, as a fake bold drawn twice: "HHeelllloo".
std::string doubled(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (std::isalpha(static_cast<unsigned char>(c))) {
            out += c;
        }
    }
    return out;
}

std::string withoutSpaces(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != ' ') {
            out += c;
        }
    }
    return out;
}

// Each ASCII letter as the next one, as a font's letters mapped one off:
// "Uif dpnnjuuff".
std::string shifted(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (std::isalpha(static_cast<unsigned char>(c))) {
            c = c == 'z' ? 'a' : c == 'Z' ? 'A' : static_cast<char>(c + 1);
        }
    }
    return out;
}

// The bytes of `text` read as `encoding`, written as UTF-8: a library that
// took a text's encoding for another.
std::string readAs(const std::string& text, const char* encoding) {
    std::string out;
    icu::UnicodeString(text.data(), static_cast<std::int32_t>(text.size()), encoding)
        .toUTF8String(out);
    return out;
}

// `text` written in `encoding`.
std::string writtenAs(const std::string& text, const char* encoding) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    std::string out(static_cast<std::size_t>(u.extract(0, u.length(), nullptr, 0, encoding)), '\0');
    u.extract(0, u.length(), out.data(), static_cast<std::int32_t>(out.size()), encoding);
    return out;
}

// Each Hangul syllable moved along the block, as a map of another font's
// glyphs gives them: most land outside the 2 350 of common use.
std::string syllablesMoved(const std::string& text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    for (std::int32_t i = 0; i < u.length(); ++i) {
        const UChar c = u.charAt(i);
        if (c >= 0xac00 && c <= 0xd7a3) {
            u.setCharAt(i, static_cast<UChar>(0xac00 + (c - 0xac00 + 5000) % 11172));
        }
    }
    std::string out;
    return u.toUTF8String(out);
}

qint64 counter(const corpus::Measures& m, const std::string& name) {
    const std::map<std::string, std::uint64_t> all{
        {"words", m.words},
        {"pages", m.pages},
        {"lines", m.lines},
        {"empty_pages", m.emptyPages},
        {"replacement", m.replacement},
        {"private_use", m.privateUse},
        {"controls", m.controls},
        {"invalid_bytes", m.invalidBytes},
        {"misread_utf8", m.misreadUtf8},
        {"ligatures", m.ligatures},
        {"soft_hyphens", m.softHyphens},
        {"hyphenated_line_ends", m.hyphenatedLineEnds},
        {"repeated_lines", m.repeatedLines},
        {"run_together", m.runTogether},
        {"letter_spaced", m.letterSpaced},
        {"doubled_words", m.doubledWords},
        {"checked_words", m.checkedWords},
        {"ideographic_words", m.ideographicWords},
        {"lone_ideographs", m.loneIdeographs},
        {"misread_legacy", m.misreadLegacy},
        {"glyph_codes", m.glyphCodes},
        {"script_uncommon", m.scriptUncommon},
    };
    const auto it = all.find(name);
    return it == all.end() ? -1 : static_cast<qint64>(it->second);
}

// Everything measureText says of a page or text, as one string to compare.
std::string dump(const corpus::Measures& m) {
    return corpus::toCacheEntry({m, {}}, "", 0);
}

} // namespace

void QualityMeasuresTest::measures_data() {
    QTest::addColumn<std::string>("text");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("known");  // the known-word rate: "n/a", ">= 0.95", "< 0.5", "" any
    QTest::addColumn<QString>("script"); // the script of most letters
    QTest::addColumn<QString>("verdict");
    // The first measure named, or why none could judge; "" neither.
    QTest::addColumn<QString>("finding");
    QTest::addColumn<Counts>("counts"); // exact

    QTest::newRow("English") << kEnglish << "en"
                             << ">= 0.95"
                             << "Latn"
                             << "clean"
                             << "" << Counts{{"words", 80}, {"empty_pages", 0}, {"pages", 1}};
    QTest::newRow("German") << kGerman << "de"
                            << ">= 0.9"
                            << "Latn"
                            << "clean"
                            << "" << Counts{{"words", 70}, {"invalid_bytes", 0}};
    QTest::newRow("French") << kFrench << "fr"
                            << ">= 0.9"
                            << "Latn"
                            << "clean"
                            << "" << Counts{{"words", 75}};
    QTest::newRow("Russian") << kRussian << "ru"
                             << ">= 0.9"
                             << "Cyrl"
                             << "clean"
                             << "" << Counts{{"words", 61}};
    QTest::newRow("Chinese: no dictionary") << kChinese << "zh"
                                            << "n/a"
                                            << "Hani"
                                            << "clean"
                                            << "" << Counts{{"empty_pages", 0}, {"replacement", 0}};
    QTest::newRow("Japanese: words of one letter side by side")
        << kJapanese << "ja"
        << "n/a"
        << "Hira"
        << "clean"
        << "" << Counts{{"letter_spaced", 0}};
    QTest::newRow("Japanese spaced out") << letterSpaced(kJapanese) << "ja"
                                         << "n/a"
                                         << "Hira"
                                         << "suspect"
                                         << "letter_spaced" << Counts{};
    // Untranslated paragraphs, as a translated manual keeps: the English
    // words are known to the English dictionary.
    QTest::newRow("Russian with English paragraphs")
        << kRussian + kEnglish + kRussian + kEnglish << "ru"
        << ">= 0.9"
        << "Latn"
        << "clean"
        << "" << Counts{};
    // No dictionary of the page's languages knows such words.
    QTest::newRow("Russian with English paragraphs garbled")
        << kRussian + shifted(kEnglish) + kRussian + shifted(kEnglish) << "ru"
        << "< 0.5"
        << "Latn"
        << "garbled"
        << "known_words" << Counts{};
    // The Chinese words are not the English dictionary's to judge.
    QTest::newRow("English with Chinese") << kEnglish + kChinese + kEnglish << "en"
                                          << ">= 0.95"
                                          << "Latn"
                                          << "clean"
                                          << "" << Counts{{"checked_words", 2 * 77}};
    // Each two bytes of Cyrillic, an ideograph in GBK: no dictionary of ICU's
    // finds a word of two in them, and a third are of no common use.
    QTest::newRow("Russian read as GBK") << readAs(kRussian, "GBK") << "zh"
                                         << "n/a"
                                         << "Hani"
                                         << "garbled"
                                         << "uncommon_letters" << Counts{{"replacement", 0}};
    // Its kana come through as kana, its kanji as other ideographs.
    QTest::newRow("Japanese written in EUC-JP, read as GBK")
        << readAs(writtenAs(kJapanese, "EUC-JP"), "GBK") << "ja"
        << "n/a"
        << "Hira"
        << "suspect"
        << "lone_ideographs" << Counts{{"replacement", 0}};
    // ICU cuts "月" and "日" from the digits before them; CLD2 takes them
    // for Japanese.
    QTest::newRow("dates") << repeated("3月10日，", 30) << "ja"
                           << "n/a"
                           << "Hani"
                           << "unjudged"
                           << "no_dictionary" << Counts{};
    QTest::newRow("Arabic") << kArabic << "ar"
                            << ">= 0.9"
                            << "Arab"
                            << "unjudged"
                            << "too_short" << Counts{{"words", 44}, {"script_uncommon", 0}};
    // A legacy encoding's bytes read as Windows-1252 or Mac Roman, back to
    // those bytes: the words decode into the common letters of one script.
    QTest::newRow("Chinese in GBK read as Windows-1252")
        << readAs(writtenAs(kChinese, "GBK"), "windows-1252") << "un"
        << "n/a"
        << "Latn"
        << "garbled"
        << "damaged" << Counts{};
    QTest::newRow("Korean in EUC-KR read as Windows-1252")
        << readAs(writtenAs(kKorean, "EUC-KR"), "windows-1252") << "un"
        << "n/a"
        << "Latn"
        << "garbled"
        << "damaged" << Counts{};
    QTest::newRow("Russian in Windows-1251 read as Windows-1252")
        << readAs(writtenAs(kRussian, "windows-1251"), "windows-1252") << "un"
        << "n/a"
        << "Latn"
        << "garbled"
        << "damaged" << Counts{{"misread_legacy", 335}};
    QTest::newRow("Thai in TIS-620 read as Mac Roman")
        << readAs(writtenAs("วารสารวิชาการ มหาวิทยาลัย ประจำปี การศึกษา", "TIS-620"), "macintosh")
        << "un"
        << "n/a"
        << "Latn"
        << "garbled"
        << "damaged" << Counts{{"misread_legacy", 39}};
    // Glyph numbers read as ideographs or syllables, most of no common use,
    // or one glyph over and over.
    QTest::newRow("ideographs of no common use")
        << std::string("嘆囈貭鍔嘆囈貭鍔") << "un"
        << "n/a"
        << "Hani"
        << "garbled"
        << "uncommon_letters" << Counts{{"script_uncommon", 6}};
    QTest::newRow("one ideograph over and over")
        << std::string("轉轉︰針針針針針針") << "zh-Hant"
        << "n/a"
        << "Hani"
        << "garbled"
        << "uncommon_letters" << Counts{{"script_uncommon", 4}};
    QTest::newRow("Hangul syllables of no common use") << syllablesMoved(kKorean) << "ko"
                                                       << "n/a"
                                                       << "Hang"
                                                       << "garbled"
                                                       << "uncommon_letters" << Counts{};
    // Latin glyph numbers on short pages: control characters and Latin-1's
    // symbols among ASCII, too few to count as many damaged characters
    // alone.
    QTest::newRow("glyph codes with controls")
        << std::string("%\x1a\x13") << "un"
        << "n/a"
        << ""
        << "garbled"
        << "damaged" << Counts{{"controls", 2}, {"glyph_codes", 1}};
    QTest::newRow("glyph codes with a control among digits")
        << std::string("/,1(\x03"
                       "83")
        << "un"
        << "n/a"
        << ""
        << "garbled"
        << "damaged" << Counts{{"controls", 1}, {"glyph_codes", 6}};
    QTest::newRow("Latin-1 symbols and a C1 control between letters")
        << std::string("\u00a8 YB\u00be\u009f\u00d5\u00b2") << "un"
        << "n/a"
        << "Latn"
        << "garbled"
        << "damaged" << Counts{{"controls", 1}, {"glyph_codes", 5}};

    // Every third word lost to U+FFFD: per code point above ASCII, all of
    // them are replacement characters.
    std::string replaced = kEnglish;
    for (std::size_t at = 0; (at = replaced.find("the", at)) != std::string::npos;) {
        replaced.replace(at, 3, "\xEF\xBF\xBD\xEF\xBF\xBD");
    }
    QTest::newRow("replacement characters")
        << replaced << "en"
        << ">= 0.9"
        << "Latn"
        << "garbled"
        << "damaged" << Counts{{"replacement", 24}, {"invalid_bytes", 0}};
    QTest::newRow("a private-use glyph for every bullet")
        << "\xEE\x80\x81 first point\n\xEE\x80\x81 second point\n" + kEnglish << "en"
        << ">= 0.9"
        << "Latn"
        << "clean"
        << "" << Counts{{"private_use", 2}};
    QTest::newRow("private-use glyphs for letters")
        << repeated("\xEE\x80\x81\xEE\x80\x82\xEE\x80\x83 ", 40) + kEnglish << "en"
        << ">= 0.9"
        << "Latn"
        << "garbled"
        << "damaged" << Counts{{"private_use", 120}};
    QTest::newRow("Latin-1 bytes")
        << repeated("Gr\xFC\xDF"
                    "e aus M\xFCnchen. ",
                    10)
        << "de"
        << "< 0.5"
        << "Latn"
        << "garbled"
        << "damaged" << Counts{{"invalid_bytes", 30}, {"replacement", 0}};
    QTest::newRow("UTF-8 read as Windows-1252")
        << readAs(kGerman, "windows-1252") << "de"
        << "< 0.9"
        << "Latn"
        << "garbled"
        << "damaged" << Counts{{"misread_utf8", 28}, {"replacement", 0}};
    // What reads so by chance, as characters no misread text held: ß
    // before a quote, capitals before an ellipsis or Š, Ž, "×²".
    QTest::newRow("German and Czech quoted, capitals before an ellipsis")
        << std::string(
               "„Viel Spaß“, sagte er. »Gruß« und »Fuß«, rief sie. DAS CAFÉ… war leer. VÝŠE "
               "UVEDENÉ ÚDAJE A NÍŽE ÚŽASNÉ. Plocha 3×².\n")
        << "de"
        << ""
        << "Latn"
        << "unjudged"
        << "too_short" << Counts{{"misread_utf8", 0}};
    // One U+FFFD among a few accented letters, and a misread example, are
    // no damaged text, though together they are three.
    QTest::newRow("an example of misread UTF-8 and one U+FFFD")
        << kEnglish + "Read as Latin-1, \"test\" with an accent prints t\xC3\x83\xC2\xA9st; a lost "
                      "one prints \xEF\xBF\xBD.\n"
        << "en"
        << ">= 0.9"
        << "Latn"
        << "clean"
        << "" << Counts{{"misread_utf8", 2}, {"replacement", 1}};
    QTest::newRow("control characters")
        << std::string("\x01\x02\x1b\x7f \xC2\x85 tab\tand\r\nform feed") << "en"
        << ""
        << "Latn"
        << "garbled"
        << "damaged" << Counts{{"controls", 5}, {"pages", 1}};
    // CLD2 cannot tell the language of letters apart, nor of letters doubled.
    QTest::newRow("letter-spaced")
        << letterSpaced(kEnglish) << "un"
        << "n/a"
        << "Latn"
        << "suspect"
        << "letter_spaced" << Counts{{"letter_spaced", 383}, {"words", 383}};
    QTest::newRow("run together") << withoutSpaces(kEnglish) << "en"
                                  << "< 0.5"
                                  << "Latn"
                                  << "suspect"
                                  << "run_together" << Counts{{"run_together", 4}, {"words", 5}};
    QTest::newRow("doubled letters") << doubled(kEnglish) << "un"
                                     << "n/a"
                                     << "Latn"
                                     << "suspect"
                                     << "doubled" << Counts{{"doubled_words", 70}, {"words", 80}};
    QTest::newRow("doubled lines")
        << repeated("A line of text drawn twice\nA line of text drawn twice\n", 5) + kEnglish
        << "en"
        << ">= 0.95"
        << "Latn"
        << "suspect"
        << "repeated_lines" << Counts{{"repeated_lines", 9}, {"lines", 11}};
    QTest::newRow("empty pages") << kEnglish + "\f\f \n\f\f"
                                 << "en"
                                 << ">= 0.95"
                                 << "Latn"
                                 << "suspect"
                                 << "empty_pages" << Counts{{"pages", 4}, {"empty_pages", 3}};
    QTest::newRow("ligatures, soft hyphens, hyphenated lines")
        << std::string("e\xEF\xAC\x83"
                       "cient \xEF\xAC\x81nal co\xC2\xAD"
                       "operation exam-\nple "
                       "Anti-\nBody end-\n\n")
        << "en"
        << ""
        << "Latn"
        << "unjudged"
        << "too_short"
        << Counts{{"ligatures", 2}, {"soft_hyphens", 1}, {"hyphenated_line_ends", 1}};
    QTest::newRow("empty text")
        << std::string() << "un"
        << "n/a"
        << ""
        << "suspect"
        << "empty_pages" << Counts{{"pages", 1}, {"empty_pages", 1}, {"words", 0}, {"lines", 0}};
}

void QualityMeasuresTest::measures() {
    QFETCH(std::string, text);
    QFETCH(QString, language);
    QFETCH(QString, known);
    QFETCH(QString, script);
    QFETCH(QString, verdict);
    QFETCH(QString, finding);
    QFETCH(Counts, counts);

    const corpus::TextMeasures t = corpus::measureText(text, lexicon);
    const corpus::Measures& m = t.document;
    const QString details = QString::fromStdString(dump(m));
    QCOMPARE(QString::fromStdString(m.language), language);
    const auto rate = m.knownWordRate();
    if (known == "n/a") {
        QVERIFY2(!rate, qPrintable(details));
    } else if (known.startsWith(">= ")) {
        QVERIFY2(rate && *rate >= known.mid(3).toDouble(), qPrintable(details));
    } else if (known.startsWith("< ")) {
        QVERIFY2(rate && *rate < known.mid(2).toDouble(), qPrintable(details));
    }
    QString most;
    std::uint64_t mostLetters = 0;
    for (const auto& [name, n] : m.scriptLetters) {
        if (n > mostLetters) {
            most = QString::fromStdString(name);
            mostLetters = n;
        }
    }
    QCOMPARE(most, script);
    const corpus::Assessment a = corpus::assess(m);
    QVERIFY2(corpus::nameOf(a.verdict) == verdict, qPrintable(details));
    QCOMPARE(!a.findings.empty() ? QString::fromStdString(a.findings.front().measure)
             : !a.untold.empty() ? QString::fromStdString(a.untold.front().reason)
                                 : QString(),
             finding);
    for (const auto& [name, n] : counts) {
        QVERIFY2(counter(m, name) == n,
                 qPrintable(QString::fromStdString(name) + " = " +
                            QString::number(counter(m, name)) + "\n" + details));
    }
    QCOMPARE(t.pages.size(), m.pages);
}

void QualityMeasuresTest::plainCutsAsIcu_data() {
    QTest::addColumn<std::string>("text");
    QTest::newRow("prose") << kEnglish;
    QTest::newRow("German prose") << kGerman;
    QTest::newRow("French prose") << kFrench;
    QTest::newRow("Russian prose") << kRussian;
    QTest::newRow("Korean prose") << kKorean;
    std::string longJapanese; // read by ICU in pieces that end at line feeds
    for (int k = 0; k < 150; ++k) {
        longJapanese += kJapanese + kChinese.substr(0, kChinese.size() - 1) + "\r\n";
    }
    QTest::newRow("long Japanese and Chinese") << longJapanese;
    QTest::newRow("joiners") << std::string("don't e.g. a.b. 3.14 1,000;2 x_y _ __a a:b 1'2 a'1 "
                                            "1.a a..b 'a' .5 5. a-b-c U.S.A. it's_ @.u @'x @@.é ");
    QTest::newRow("mixed with non-ASCII") << std::string("caf\xC3\xA9 na\xC3\xAFve a\xC2\xA0"
                                                         "b \xEF\xBF\xBD"
                                                         "x x\xE2\x80\x99s "
                                                         "\xFF\xFEtext 3\xE2\x80\xAF"
                                                         "000 a b c d \xCF\x80 e f g h");
    // Random text over the characters that ICU's rules join or split by:
    // ASCII (ICU's rules take "@" for a letter); code points they split by
    // as by ASCII punctuation (minus sign, quotation mark, bullet,
    // copyright sign, no-break space, guillemet), which the fast path cuts
    // too, as it does letters of two bytes (é, Cyrillic, Greek); and some
    // that join otherwise or are no letter of that kind (right single
    // quotation mark, middle dot, a combining accent, a soft hyphen, a
    // Hebrew letter, an Arabic-Indic digit, a Greek question mark, a
    // decomposing Greek letter, a modifier letter), which only ICU may cut;
    // Hangul syllables (the first, one, the last), which the fast path
    // cuts, and a leading and a trailing conjoining jamo, the latter one
    // that NFC joins to a syllable before it, which only ICU may; kanji,
    // kana, Lao, Khmer and Burmese letters (ICU's dictionaries cut them),
    // a kanji and an emoji beyond 16 bits, and bytes that are no
    // UTF-8 (lone, cut short, too long), which ICU reads as the fast path
    // hands them over and as it reads the whole page.
    QRandomGenerator random(14);
    std::vector<std::string> alphabet;
    for (const char c : std::string("ab1_.,;:'-@ \n\t\f\"A9")) {
        alphabet.emplace_back(1, c);
    }
    for (const char* c :
         {"\xE2\x88\x92", "\xE2\x80\x9C", "\xE2\x80\xA2", "\xC2\xA9",         "\xC2\xA0",
          "\xC2\xAB",     "\xC3\xA9",     "\xD0\xB6",     "\xD0\x96",         "\xCE\xB1",
          "\xE2\x80\x99", "\xC2\xB7",     "\xCC\x81",     "\xC2\xAD",         "\xD7\x90",
          "\xD9\xA3",     "\xCD\xBE",     "\xCD\xB4",     "\xCA\xB9",         "\xEA\xB0\x80",
          "\xEB\x82\x98", "\xED\x9E\xA3", "\xE1\x84\x80", "\xE1\x86\xA8",     "\xE6\x97\xA5",
          "\xE6\x9C\xAC", "\xE3\x81\xAE", "\xE3\x82\xAB", "\xF0\xA0\x80\x8B", "\xF0\x9F\x98\x80",
          "\xFF",         "\xE3\x81",     "\xE0\x80\xAF", "\xE0\xBA\x81",     "\xE1\x9E\x80",
          "\xE1\x80\x80"}) {
        alphabet.emplace_back(c);
    }
    for (int k = 0; k < 30; ++k) {
        std::string s;
        for (int i = 0; i < 400; ++i) {
            s += alphabet[random.bounded(static_cast<int>(alphabet.size()))];
        }
        QTest::newRow(qPrintable("random " + QString::number(k))) << s;
    }
}

// The fast path for plain chunks finds the same words, and the same
// measures, as ICU alone.
void QualityMeasuresTest::plainCutsAsIcu() {
    QFETCH(std::string, text);
    const corpus::TextMeasures fast = corpus::measureText(text, lexicon);
    const corpus::TextMeasures icu = corpus::measureText(text, lexicon, {.icuOnly = true});
    QCOMPARE(fast.pages.size(), icu.pages.size());
    for (std::size_t k = 0; k < fast.pages.size(); ++k) {
        QCOMPARE(QString::fromStdString(dump(fast.pages[k])),
                 QString::fromStdString(dump(icu.pages[k])));
    }
}

void QualityMeasuresTest::eachWordLookedUpOnce() {
    corpus::Lexicon own;
    const std::string text = kEnglish + "\f" + kEnglish;
    corpus::measureText(text, own);
    const std::uint64_t first = own.lookups();
    QVERIFY(first > 40 && first < 80); // distinct words of both pages, once
    corpus::measureText(text, own);
    QCOMPARE(own.lookups(), first);
}

// A page of German words broken apart, in a text that is English too: the
// pieces ("Br", "cke", "ten") are not to be known by the English
// dictionary, which knows many such short words.
void QualityMeasuresTest::brokenPageAmongOtherLanguages() {
    // Each word of six letters or more split after its third: "Dien stag".
    std::string broken;
    const auto isLetter = [](char c) {
        return std::isalpha(static_cast<unsigned char>(c)) != 0;
    };
    for (std::size_t i = 0; i < kGerman.size();) {
        std::size_t end = i;
        while (end < kGerman.size() && isLetter(kGerman[end])) {
            ++end;
        }
        if (end - i >= 6) {
            broken += kGerman.substr(i, 3) + " " + kGerman.substr(i + 3, end - i - 3);
        } else {
            broken += kGerman.substr(i, std::max<std::size_t>(end - i, 1));
        }
        i = std::max(end, i + 1);
    }
    const std::string text =
        kGerman + "\f" + kEnglish + "\f" + kGerman + "\f" + kEnglish + "\f" + broken;
    const corpus::TextMeasures t = corpus::measureText(text, lexicon);
    QCOMPARE(t.pages.size(), 5u);
    const corpus::Measures& last = t.pages.back();
    const QString details = QString::fromStdString(dump(last));
    QCOMPARE(QString::fromStdString(last.language), "de");
    QVERIFY2(last.knownWordRate() && *last.knownWordRate() < 0.7, qPrintable(details));
    QVERIFY2(corpus::assess(last).verdict != corpus::Verdict::Clean, qPrintable(details));
    for (std::size_t k = 0; k < 4; ++k) {
        QCOMPARE(corpus::assess(t.pages[k]).verdict, corpus::Verdict::Clean);
    }
}

void QualityMeasuresTest::noDictionaryInstalled() {
    QTemporaryDir empty;
    corpus::Lexicon none(empty.path().toStdString());
    const corpus::Measures m = corpus::measureText(kEnglish, none).document;
    QCOMPARE(QString::fromStdString(m.language), "en");
    QVERIFY(!m.knownWordRate());
    QCOMPARE(QString::fromStdString(corpus::knownWordText(m)), "n/a");
    QCOMPARE(m.checkedWords, 0u);
    // Nothing read its words: no verdict, and the reason.
    const corpus::Assessment a = corpus::assess(m);
    QCOMPARE(a.verdict, corpus::Verdict::Unjudged);
    QCOMPARE(a.untold.size(), 1u);
    QCOMPARE(QString::fromStdString(a.untold.front().text), "no dictionary for en");
}

// Threads that share a lexicon find what one thread alone finds.
void QualityMeasuresTest::oneLexiconManyThreads() {
    const std::vector<std::string> texts{
        kEnglish, kGerman, kFrench, kRussian, kEnglish + "\f" + kGerman, kFrench + kEnglish};
    std::vector<std::string> alone;
    {
        corpus::Lexicon own;
        for (const std::string& t : texts) {
            alone.push_back(dump(corpus::measureText(t, own).document));
        }
    }
    corpus::Lexicon shared;
    std::vector<std::string> together(texts.size());
    {
        std::vector<std::jthread> threads;
        for (std::size_t k = 0; k < texts.size(); ++k) {
            threads.emplace_back(
                [&, k] { together[k] = dump(corpus::measureText(texts[k], shared).document); });
        }
    }
    for (std::size_t k = 0; k < texts.size(); ++k) {
        QCOMPARE(QString::fromStdString(together[k]), QString::fromStdString(alone[k]));
    }
}

void QualityMeasuresTest::pagesAndLines() {
    // A page too short for CLD2 to be sure of reads with the text's
    // language; a page in another language is found as such.
    const std::string text = kEnglish + kMoreEnglish + "\fNo.\nthe end\r\n\f" + kGerman;
    const corpus::TextMeasures t = corpus::measureText(text, lexicon);
    QCOMPARE(t.pages.size(), 3u);
    QCOMPARE(QString::fromStdString(t.pages[0].language), "en");
    QCOMPARE(QString::fromStdString(t.pages[1].language), "en");
    QCOMPARE(t.pages[1].lines, 2u);
    QCOMPARE(t.pages[1].knownWords, 3u); // "No", "the", "end", by the English dictionary
    QCOMPARE(QString::fromStdString(t.pages[2].language), "de");
    const std::optional<double> germanRate = t.pages[2].knownWordRate();
    QVERIFY(germanRate.has_value());
    QVERIFY(*germanRate > 0.9);
    QCOMPARE(t.document.words, t.pages[0].words + t.pages[1].words + t.pages[2].words);
}

void QualityMeasuresTest::smallTextsLanguage_data() {
    QTest::addColumn<std::string>("text");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("pages");
    // A small text's language comes from a small sample of its middle; where
    // that sample is of a minority language, the words doubt it and a larger
    // sample decides: the only page's own reading, or 1 kB of the text.
    const std::string english = kEnglish + kMoreEnglish;
    QTest::newRow("one page, German in the middle")
        << english + kGerman + english << "en" << QStringList{"en"};
    QTest::newRow("two pages, German in the middle")
        << english + kGerman + "\f" + english + kMoreEnglish << "en" << QStringList{"en", "en"};
    QTest::newRow("one page, German") << kGerman + kGerman << "de" << QStringList{"de"};
}

void QualityMeasuresTest::smallTextsLanguage() {
    QFETCH(std::string, text);
    QFETCH(QString, language);
    QFETCH(QStringList, pages);
    const corpus::TextMeasures t = corpus::measureText(text, lexicon);
    QCOMPARE(QString::fromStdString(t.document.language), language);
    QVERIFY(t.document.languageShare > 0.5);
    QStringList read;
    for (const corpus::Measures& page : t.pages) {
        read << QString::fromStdString(page.language);
        const std::optional<double> rate = page.knownWordRate();
        QVERIFY(rate.has_value());
        QVERIFY(*rate > 0.6); // German a third of a page at most
    }
    QCOMPARE(read, pages);
}

void QualityMeasuresTest::judge_data() {
    QTest::addColumn<std::string>("base");
    QTest::addColumn<std::string>("fresh");
    QTest::addColumn<QString>("side");
    QTest::addColumn<QStringList>("better");
    QTest::addColumn<QStringList>("worse");
    QTest::addColumn<bool>("sameWords");

    std::string replaced = kEnglish;
    for (std::size_t at = 0; (at = replaced.find('e', at)) != std::string::npos;) {
        replaced.replace(at, 1, "\xEF\xBF\xBD");
    }
    const std::string two = kEnglish + "\f" + kEnglish;
    QTest::newRow("damage repaired")
        << replaced << kEnglish << "better" << QStringList{"known_words", "damaged"}
        << QStringList{} << false;
    QTest::newRow("damage made") << kEnglish << replaced << "worse" << QStringList{}
                                 << QStringList{"known_words", "damaged"} << false;
    QTest::newRow("a page lost") << two << kEnglish + "\f\n"
                                 << "worse" << QStringList{} << QStringList{"empty_pages"} << false;
    QTest::newRow("doubling undone")
        << repeated("A line drawn twice\nA line drawn twice\n", 10) + kEnglish
        << repeated("A line drawn twice\n", 10) + kEnglish << "better" << QStringList{"doubled"}
        << QStringList{} << false;
    QTest::newRow("letter spacing undone")
        << letterSpaced(kEnglish) << kEnglish << "better" << QStringList{"letter_spaced"}
        << QStringList{} << false;
    QTest::newRow("read in its encoding at last")
        << readAs(kRussian, "GBK") << kRussian << "better"
        << QStringList{"lone_ideographs", "uncommon_letters"} << QStringList{} << false;
    QTest::newRow("a page found, another damaged")
        << kEnglish + "\f\n"
        << replaced + "\f" + kEnglish << "unclear" << QStringList{"empty_pages"}
        << QStringList{"known_words", "damaged"} << false;
    QTest::newRow("same measures") << kEnglish << "Another text. " + kEnglish << "unclear"
                                   << QStringList{} << QStringList{} << false;
    // Blanks and line breaks alone differ (as the causes tell): a rate that
    // moved is CLD2's reading of other places, not the words'.
    QTest::newRow("same words: no rate compared")
        << replaced << kEnglish << "better" << QStringList{"damaged"} << QStringList{} << true;
    // A text is no better or worse for its blank lines: a line repeated
    // with blank lines between is repeated all the same, and a text
    // letter-spaced where the other is not (the causes' layout) is judged
    // by nothing that only blanks move.
    QTest::newRow("blank lines between repeated lines")
        << repeated("A line drawn eight times\n\n", 8) + kEnglish
        << repeated("A line drawn eight times\n", 8) + kEnglish << "unclear" << QStringList{}
        << QStringList{} << false;
    QTest::newRow("same words: letter spacing judges nothing")
        << letterSpaced(kEnglish) << kEnglish << "unclear" << QStringList{} << QStringList{}
        << true;
    QTest::newRow("few words: no rate compared")
        << std::string("xq zv wk") << std::string("the end") << "unclear" << QStringList{}
        << QStringList{} << false;
}

void QualityMeasuresTest::judge() {
    QFETCH(std::string, base);
    QFETCH(std::string, fresh);
    QFETCH(QString, side);
    QFETCH(QStringList, better);
    QFETCH(QStringList, worse);
    QFETCH(bool, sameWords);

    const corpus::Judgement j =
        corpus::judge(corpus::measureText(base, lexicon).document,
                      corpus::measureText(fresh, lexicon).document, sameWords);
    QCOMPARE(measuresNamed(j.better), better);
    QCOMPARE(measuresNamed(j.worse), worse);
    QCOMPARE(QString(corpus::nameOf(j.side)), side);
}

// An entry reads back as it was written, and one that is damaged, of
// another text or another version, does not read at all.
void QualityMeasuresTest::cacheEntry() {
    const corpus::TextMeasures t = corpus::measureText(kEnglish + "\f" + kRussian, lexicon);
    const std::string sha(64, 'a');
    const std::string entry = corpus::toCacheEntry(t, sha, 1234);
    const auto back = corpus::fromCacheEntry(entry, sha, 1234);
    QVERIFY(back);
    QCOMPARE(back->pages.size(), 2u);
    QCOMPARE(corpus::toCacheEntry(*back, sha, 1234), entry);

    QVERIFY(!corpus::fromCacheEntry(entry, std::string(64, 'b'), 1234));
    QVERIFY(!corpus::fromCacheEntry(entry, sha, 1235));
    QVERIFY(!corpus::fromCacheEntry(entry.substr(0, entry.size() / 2), sha, 1234));
    std::string otherVersion = entry;
    otherVersion.replace(otherVersion.find("\"version\":"), 10, "\"version\":-");
    QVERIFY(!corpus::fromCacheEntry(otherVersion, sha, 1234));
    std::string negative = entry;
    negative.replace(negative.find("\"words\":"), 8, "\"words\":-");
    QVERIFY(!corpus::fromCacheEntry(negative, sha, 1234));
    std::string pageLost = entry;
    pageLost.replace(pageLost.find("\"pages\":2"), 9, "\"pages\":3");
    QVERIFY(!corpus::fromCacheEntry(pageLost, sha, 1234));
    QVERIFY(!corpus::fromCacheEntry("", sha, 1234));
}

// A run's text whose measures another run gave (the same bytes) is not
// measured again, and its run folder keeps them, for commands of this run
// alone; a text without them is measured.
void QualityMeasuresTest::measuresTakenFromAnotherRun() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = dir.path().toStdString();
    QVERIFY(QDir(dir.path()).mkpath("text"));
    std::vector<corpus::Record> records(2);
    for (std::size_t k = 0; k < records.size(); ++k) {
        const std::string text = k == 0 ? kEnglish : kRussian;
        corpus::Record& r = records[k];
        r.status = corpus::Status::Ok;
        r.folder = folder;
        r.text = "text/" + std::to_string(k) + ".txt";
        r.sha256 = corpus::sha256Hex(text);
        r.length = text.size();
        QFile f(QString::fromStdString(folder + "/" + r.text));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(text.data(), qint64(text.size())) > 0);
    }
    corpus::Run run;
    run.folders = {folder};
    // Told apart from the text's own: the measures of another text.
    auto other = std::make_shared<corpus::TextQuality>();
    other->measures = corpus::measureText("only three words", lexicon);
    const std::vector<const corpus::Record*> both{&records[0], &records[1]};
    const auto given = corpus::measureRecords(run, both, lexicon, {other, nullptr});
    QCOMPARE(given.size(), 2u);
    QCOMPARE(given[0].get(), other.get());
    QVERIFY(given[1]);
    QCOMPARE(given[1]->measures.document.words,
             corpus::measureText(kRussian, lexicon).document.words);
    const auto again = corpus::measureRecords(run, both, lexicon);
    QCOMPARE(again.size(), 2u);
    QVERIFY(again[0] && again[1]);
    QCOMPARE(again[0]->measures.document.words, 3u);
    QCOMPARE(corpus::toCacheEntry(again[1]->measures, records[1].sha256, records[1].length),
             corpus::toCacheEntry(given[1]->measures, records[1].sha256, records[1].length));
}

// One word of 16 MB (of 100 MB in the benchmark, which is not sanitized):
// measured in linear time, and no dictionary is asked.
void QualityMeasuresTest::hugeWord() {
    const std::string word(16u << 20, 'a');
    QElapsedTimer timer;
    timer.start();
    const corpus::Measures m = corpus::measureText(word, lexicon).document;
    QCOMPARE(m.words, 1u);
    QCOMPARE(m.runTogether, 1u);
    QCOMPARE(m.characters, word.size());
    qInfo("16 MB word measured in %lld ms", static_cast<long long>(timer.elapsed()));
}

QTEST_GUILESS_MAIN(QualityMeasuresTest)
#include "tst_quality_measures.moc"
