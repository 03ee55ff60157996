// The verdict on a text and on each of its pages: clean only where a check
// read the text, unjudged (and why) where none could, an error text never
// clean, a document as bad as its worst page; what is faithful to the page
// is no alarm where the words tell it, and damage still is; and the order
// compare weighs two verdicts by.

#include "FindingNames.h"
#include "QualityTexts.h"
#include "corpus/quality/TextMeasures.h"
#include "corpus/quality/Verdict.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <string>
#include <vector>

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(corpus::Verdict)

namespace {

std::string replacedAll(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size()) {
        text.replace(at, what.size(), with);
    }
    return text;
}

// Each ASCII letter as the next one, as a font's letters mapped one off.
std::string shifted(std::string text) {
    for (char& c : text) {
        if (std::isalpha(static_cast<unsigned char>(c))) {
            c = c == 'z' ? 'a' : c == 'Z' ? 'A' : static_cast<char>(c + 1);
        }
    }
    return text;
}

std::string letterSpaced(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c != ' ' && c != '\n') {
            out += ' ';
        }
    }
    return out;
}

// Prose a sentence a line, as most pages hold it.
std::string sentenceLines(const std::string& text) {
    return replacedAll(text, ". ", ".\n");
}

// As a fake bold drawn twice.
std::string eachLineTwice(const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        out += text.substr(at, end - at) + "\n" + text.substr(at, end - at) + "\n";
        at = end + 1;
    }
    return out;
}

const std::string kFffd = "\xEF\xBF\xBD";

// The first measure that spoke, or the first reason none could judge.
QString firstReason(const corpus::Assessment& a) {
    return !a.findings.empty() ? QString::fromStdString(a.findings.front().measure)
           : !a.untold.empty() ? QString::fromStdString(a.untold.front().reason)
                               : QString();
}

QString verdicts(const corpus::TextAssessment& a) {
    QStringList out;
    for (const corpus::Assessment& page : a.pages) {
        out << corpus::nameOf(page.verdict);
    }
    return out.join(' ');
}

} // namespace

class QualityVerdictTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void faithfulOrDamaged_data();
    void faithfulOrDamaged();
    void pages_data();
    void pages();
    void order_data();
    void order();
    void judgedWithVerdicts_data();
    void judgedWithVerdicts();

private:
    corpus::Lexicon lexicon;
    // English alone: for a language whose dictionary is not installed.
    QTemporaryDir englishOnly;
};

void QualityVerdictTest::initTestCase() {
    for (const char* file : {"en_US.aff", "en_US.dic"}) {
        QVERIFY(QFile::link(QString("/usr/share/hunspell/") + file, englishOnly.filePath(file)));
    }
}

// What the page really shows, in a text whose words read well, is no alarm;
// the damage beside each, in as much text, still is.
void QualityVerdictTest::faithfulOrDamaged_data() {
    QTest::addColumn<std::string>("text");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("reason");

    const std::string french = kFrench + kFrench;
    QTest::newRow("French, four parentheses lost to U+FFFD")
        << replacedAll(french, "mardi", kFffd + "mardi" + kFffd) << "suspect"
        << "damaged";
    QTest::newRow("French, its é lost to U+FFFD") << replacedAll(french, "é", kFffd) << "garbled"
                                                  << "damaged";
    const std::string prose = sentenceLines(kEnglish + kMoreEnglish);
    QTest::newRow("a heading letter-spaced") << "R E P O R T  A N E X O\n" + prose << "clean"
                                             << "";
    QTest::newRow("a paragraph letter-spaced")
        << sentenceLines(kEnglish) + letterSpaced(kMoreEnglish) << "suspect"
        << "letter_spaced";
    QTest::newRow("placeholders of a form")
        << prose + replacedAll("Name: X\nDate: X\nPlace: X\nSigned: X\nWitness: X\nRef: X\nPhone: "
                               "X\nEmail: X\n",
                               "X", "XXXXXXXX")
        << "clean"
        << "";
    QTest::newRow("a table's rows alike")
        << prose + "Total n/a n/a\nTotal n/a n/a\nTotal n/a n/a\nTotal n/a n/a\n"
        << "clean"
        << "";
    QTest::newRow("every line drawn twice") << eachLineTwice(prose) << "suspect"
                                            << "repeated_lines";
}

void QualityVerdictTest::faithfulOrDamaged() {
    QFETCH(std::string, text);
    QFETCH(QString, verdict);
    QFETCH(QString, reason);
    const corpus::Measures m = corpus::measureText(text, lexicon).document;
    const corpus::Assessment a = corpus::assess(m);
    QCOMPARE(QString(corpus::nameOf(a.verdict)), verdict);
    QCOMPARE(firstReason(a), reason);
}

// Each page's verdict, and the document's from them: pages named, and a
// page too short alone judged with the others.
void QualityVerdictTest::pages_data() {
    QTest::addColumn<std::string>("text");
    QTest::addColumn<bool>("errorText");
    QTest::addColumn<bool>("englishOnly"); // no dictionary but English's
    QTest::addColumn<QString>("pages");    // their verdicts
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("reason"); // the document's first
    QTest::addColumn<QString>("line");   // its first finding, or last reason

    const std::string page = kEnglish + kMoreEnglish;
    const std::string six = page + "\f" + page + "\f" + shifted(page) + "\f" + page + "\f" +
                            shifted(page) + "\f" + page;
    QTest::newRow("two garbled pages of six")
        << six << false << false << "clean clean garbled clean garbled clean"
        << "garbled"
        << "pages"
        << "garbled: pages 3, 5 of 6";
    QTest::newRow("a short page and an empty one among others")
        << page + "\fPage 2 of 4\f\n\f" + page << false << false << "clean unjudged unjudged clean"
        << "clean"
        << ""
        << "";
    QTest::newRow("a page in a language without a dictionary")
        << page + "\f" + kRussian + "\f" + page << false << true << "clean unjudged clean"
        << "unjudged"
        << "no_dictionary"
        << "page 2 of 3: no dictionary for ru";
    QTest::newRow("a text without a dictionary")
        << kGerman + "\f" + kGerman << false << true << "unjudged unjudged"
        << "unjudged"
        << "no_dictionary"
        << "no dictionary for de";
    QTest::newRow("three words") << std::string("Annual report 2024") << false << false
                                 << "unjudged"
                                 << "unjudged"
                                 << "too_short"
                                 << "only 2 words to look up, 50 needed";
    QTest::newRow("an error text")
        << std::string("ERROR: 'a.pdf' is damaged beyond repair (no trailer)\n") << true << false
        << "error_text"
        << "error_text"
        << "error_text"
        << "the library returned an error text in place of the text";
    QTest::newRow("an error text of many words")
        << "ERROR: " + page << true << false << "error_text"
        << "error_text"
        << "error_text"
        << "the library returned an error text in place of the text";
}

void QualityVerdictTest::pages() {
    QFETCH(std::string, text);
    QFETCH(bool, errorText);
    QFETCH(bool, englishOnly);
    QFETCH(QString, pages);
    QFETCH(QString, document);
    QFETCH(QString, reason);
    QFETCH(QString, line);
    corpus::Lexicon english(this->englishOnly.path().toStdString());
    const corpus::TextMeasures t = corpus::measureText(text, englishOnly ? english : lexicon);
    const corpus::TextAssessment a = corpus::assess(t, errorText);
    QCOMPARE(verdicts(a), pages);
    QCOMPARE(QString(corpus::nameOf(a.document.verdict)), document);
    QCOMPARE(firstReason(a.document), reason);
    const QString first =
        !a.document.findings.empty() ? QString::fromStdString(a.document.findings.front().text)
        : !a.document.untold.empty() ? QString::fromStdString(a.document.untold.back().text)
                                     : QString();
    QCOMPARE(first, line);
}

// A text may stand in for the base's as the better one only when its
// verdict is no worse and something judged it.
void QualityVerdictTest::order_data() {
    using V = corpus::Verdict;
    QTest::addColumn<corpus::Verdict>("base");
    QTest::addColumn<corpus::Verdict>("fresh");
    QTest::addColumn<bool>("mayBeBetter");
    QTest::newRow("garbled to clean") << V::Garbled << V::Clean << true;
    QTest::newRow("garbled to garbled") << V::Garbled << V::Garbled << true;
    QTest::newRow("error text to suspect") << V::ErrorText << V::Suspect << true;
    QTest::newRow("clean to suspect") << V::Clean << V::Suspect << false;
    QTest::newRow("unjudged to garbled") << V::Unjudged << V::Garbled << false;
    QTest::newRow("suspect to unjudged") << V::Suspect << V::Unjudged << false;
    QTest::newRow("garbled to unjudged") << V::Garbled << V::Unjudged << false;
    QTest::newRow("unjudged to unjudged") << V::Unjudged << V::Unjudged << false;
    QTest::newRow("garbled to an error text") << V::Garbled << V::ErrorText << false;
}

void QualityVerdictTest::order() {
    QFETCH(corpus::Verdict, base);
    QFETCH(corpus::Verdict, fresh);
    QFETCH(bool, mayBeBetter);
    QCOMPARE(corpus::mayBeBetter(base, fresh), mayBeBetter);
}

// A verdict gone worse, of the text or of a page, counts against the new
// text whatever its measures say.
void QualityVerdictTest::judgedWithVerdicts_data() {
    QTest::addColumn<std::string>("base");
    QTest::addColumn<std::string>("fresh");
    QTest::addColumn<QString>("side");
    QTest::addColumn<QStringList>("better");
    QTest::addColumn<QStringList>("worse");

    const std::string page = kEnglish + kMoreEnglish;
    const std::string damaged = replacedAll(page, "e", kFffd);
    QTest::newRow("one page repaired, another garbled")
        << damaged + "\f" + page << page + "\f" + shifted(page) << "unclear"
        << QStringList{"damaged", "page_verdicts"} << QStringList{"known_words", "page_verdicts"};
    QTest::newRow("repaired") << damaged + "\f" + page << page + "\f" + page << "better"
                              << QStringList{"known_words", "damaged", "verdict", "page_verdicts"}
                              << QStringList{};
    // Fewer damaged characters, as a text cut short has.
    QTest::newRow("cut to a few words, damage and all")
        << page + "\n" + kFffd + kFffd + kFffd + "\n"
        << std::string("The committee met.") << "unclear" << QStringList{"damaged"}
        << QStringList{"verdict"};
}

void QualityVerdictTest::judgedWithVerdicts() {
    QFETCH(std::string, base);
    QFETCH(std::string, fresh);
    QFETCH(QString, side);
    QFETCH(QStringList, better);
    QFETCH(QStringList, worse);
    const corpus::TextMeasures a = corpus::measureText(base, lexicon);
    const corpus::TextMeasures b = corpus::measureText(fresh, lexicon);
    const corpus::Judgement j =
        corpus::judge(a, corpus::assess(a, false), b, corpus::assess(b, false));
    QCOMPARE(measuresNamed(j.better), better);
    QCOMPARE(measuresNamed(j.worse), worse);
    QCOMPARE(QString(corpus::nameOf(j.side)), side);
}

QTEST_GUILESS_MAIN(QualityVerdictTest)
#include "tst_quality_verdict.moc"
