// Which pages CLD2 need not read (where the page's scripts already say
// that it is of the text's language) and which it reads whole (where the
// languages it found in part of the page write too few of its letters).

#include "QualityTexts.h"
#include "corpus/quality/Language.h"
#include "corpus/quality/TextMeasures.h"
#include "corpus/quality/Verdict.h"

#include <QtTest>

#include <map>
#include <regex>
#include <string>

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(corpus::Verdict)

// Chinese with a few Hangul, Chinese to CLD2.
const std::string kChineseWithHangul =
    "市议会星期二决定翻修横跨河流的旧桥。工程将于明年春天开始，预计持续大约两年。在此期间，"
    "居民必须绕道城市北部的新路。许多居民欢迎这一决定，因为这座桥多年来状况不佳，交通量也在"
    "不断增加。市长承诺每个月检查开支（한국어）。\n";

class QualityLanguageTest : public QObject {
    Q_OBJECT

private slots:
    void holdsPage_data();
    void holdsPage();
    void pageInAnotherScript();
    void otherLanguageAwayFromTheMiddle_data();
    void otherLanguageAwayFromTheMiddle();
    void noLanguage_data();
    void noLanguage();
};

void QualityLanguageTest::holdsPage_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("letters"); // script=count ...
    QTest::addColumn<bool>("holds");
    struct Row {
        const char* name;
        const char* language;
        const char* letters;
        bool holds;
    };
    const Row rows[] = {
        {"Korean, Hangul as many as Latin", "ko", "Hang=50 Latn=50", true},
        {"Korean, more Latin", "ko", "Hang=40 Latn=60", false},
        {"Korean, mostly Han: it may be Chinese", "ko", "Hang=10 Hani=80 Latn=10", false},
        {"Japanese, kana as many as the rest", "ja", "Hira=40 Kana=10 Hani=30 Latn=20", true},
        {"Japanese, kanji with a few kana", "ja", "Hira=20 Kana=5 Hani=60 Latn=15", false},
        {"Japanese, kanji alone", "ja", "Hani=100", false},
        {"Chinese: others write Han", "zh", "Hani=100", false},
        {"Hebrew: Yiddish writes it too", "iw", "Hebr=100", false},
        {"Greek", "el", "Grek=90 Latn=10", true},
        {"English: Latin is many languages'", "en", "Latn=100", false},
        {"letters of no script count for neither", "ja", "Hira=10 Zyyy=50 Latn=10", true},
        {"no letters", "ko", "", false},
    };
    for (const Row& r : rows) {
        QTest::newRow(r.name) << QString(r.language) << QString(r.letters) << r.holds;
    }
}

void QualityLanguageTest::holdsPage() {
    QFETCH(QString, language);
    QFETCH(QString, letters);
    QFETCH(bool, holds);
    std::map<std::string, std::uint64_t> scripts;
    for (const QString& pair : letters.split(' ', Qt::SkipEmptyParts)) {
        scripts[pair.section('=', 0, 0).toStdString()] = pair.section('=', 1).toULongLong();
    }
    QCOMPARE(corpus::language::holdsPage(language.toStdString(), scripts), holds);
}

// In a Korean text (no dictionary judges its words), a page in another
// script, or in Han with a few Hangul, is still read by CLD2 and found to
// be of its own language.
void QualityLanguageTest::pageInAnotherScript() {
    corpus::Lexicon lexicon;
    const corpus::TextMeasures t =
        corpus::measureText(kKorean + kKorean + "\f" + kKorean + kKorean + "\f" + kMoreEnglish +
                                "\f" + kKorean + "\f" + kChineseWithHangul + kChineseWithHangul,
                            lexicon);
    QStringList read;
    for (const corpus::Measures& page : t.pages) {
        read << QString::fromStdString(page.language);
    }
    QCOMPARE(read, (QStringList{"ko", "ko", "en", "ko", "zh"}));
    QCOMPARE(QString::fromStdString(t.document.language), "ko");
    const std::optional<double> englishRate = t.pages[2].knownWordRate();
    QVERIFY(englishRate.has_value());
    QVERIFY(*englishRate > 0.9);
}

// A Russian page whose English paragraphs lie away from the middle that
// CLD2 reads: its Latin letters, which Russian does not write, send CLD2
// to the whole page, and its English words are known; broken apart ("ch
// ange"), their pieces are not words.
void QualityLanguageTest::otherLanguageAwayFromTheMiddle_data() {
    QTest::addColumn<std::string>("english");
    QTest::addColumn<bool>("clean");
    // Numbered, so that no line repeats the line before it.
    const std::string english = "1. " + kMoreEnglish + "2. " + kMoreEnglish + "3. " + kMoreEnglish;
    QTest::newRow("English paragraphs") << english << true;
    QTest::newRow("English broken apart")
        << std::regex_replace(english, std::regex("\\b([A-Za-z]{2})([A-Za-z]{3,})"), "$1 $2")
        << false;
}

void QualityLanguageTest::otherLanguageAwayFromTheMiddle() {
    QFETCH(std::string, english);
    QFETCH(bool, clean);
    // Half its words English, so that the Russian dictionary doubts it.
    std::string page = english;
    for (int k = 0; k < 6; ++k) {
        page += std::to_string(k + 4) + ". " + kRussian;
    }
    page += english;
    corpus::Lexicon lexicon;
    const corpus::Measures m = corpus::measureText(page, lexicon).document;
    QCOMPARE(QString::fromStdString(m.language), "ru");
    QVERIFY2((corpus::assess(m).verdict == corpus::Verdict::Clean) == clean,
             qPrintable(QString::number(m.knownWords) + " of " + QString::number(m.checkedWords)));
}

// Letters moved `by` places along their alphabet (Latin or Russian), as a
// font without a map to Unicode has a library give them.
std::string shifted(const std::string& text, int by) {
    QString out = QString::fromStdString(text);
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        const auto move = [by](char16_t first, int letters, char16_t u) {
            return QChar(static_cast<char16_t>(first + (u - first + by) % letters));
        };
        if (u >= 'a' && u <= 'z') {
            c = move('a', 26, u);
        } else if (u >= 'A' && u <= 'Z') {
            c = move('A', 26, u);
        } else if (u >= 0x430 && u <= 0x44f) {
            c = move(0x430, 32, u);
        } else if (u >= 0x410 && u <= 0x42f) {
            c = move(0x410, 32, u);
        }
    }
    return out.toStdString();
}

// A text that CLD2 names no language for, whose letters shifted back read
// as a language with a dictionary, is judged by that dictionary and knows
// none of its words; a real text that CLD2 cannot place (names) is not
// judged.
void QualityLanguageTest::noLanguage_data() {
    QTest::addColumn<std::string>("text");
    QTest::addColumn<corpus::Verdict>("verdict");
    const std::string english = kMoreEnglish + kMoreEnglish;
    const std::string russian = kRussian + kRussian;
    const char* const first[] = {"Aiko",   "Bartosz", "Chidi",  "Dagny",  "Eero",
                                 "Farida", "Goran",   "Hamid",  "Ingrid", "Jaroslav",
                                 "Kwame",  "Leilani", "Mateus", "Nkechi", "Oskar",
                                 "Priya",  "Quang",   "Rasmus", "Sione",  "Tamar"};
    const char* const last[] = {"Nakamura", "Wojcik",   "Okonkwo",  "Haugen",    "Virtanen",
                                "Haidari",  "Petrovic", "Rahimi",   "Lindqvist", "Novak",
                                "Mensah",   "Kahale",   "Ferreira", "Eze",       "Bergstrom",
                                "Raghavan", "Nguyen",   "Sorensen", "Tupou",     "Levi"};
    std::string names;
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 20; ++k) {
            names +=
                std::string(first[(k + round * 7) % 20]) + " " + last[(k * 3 + round) % 20] + "\n";
        }
    }
    QTest::newRow("names") << names << corpus::Verdict::Unjudged;
    QTest::newRow("names, letters shifted by 2") << shifted(names, 2) << corpus::Verdict::Unjudged;
    QTest::newRow("English") << english << corpus::Verdict::Clean;
    QTest::newRow("English, letters shifted by 1")
        << shifted(english, 1) << corpus::Verdict::Garbled;
    QTest::newRow("English, letters shifted by 3")
        << shifted(english, 3) << corpus::Verdict::Garbled;
    QTest::newRow("Russian, letters shifted by 1")
        << shifted(russian, 1) << corpus::Verdict::Garbled;
}

void QualityLanguageTest::noLanguage() {
    QFETCH(std::string, text);
    QFETCH(corpus::Verdict, verdict);
    corpus::Lexicon lexicon;
    const corpus::Measures m = corpus::measureText(text, lexicon).document;
    QCOMPARE(corpus::assess(m).verdict, verdict);
}

QTEST_GUILESS_MAIN(QualityLanguageTest)
#include "tst_quality_language.moc"
