// The report's data on the C++ side: texts cut page by page for the page,
// the words compared to tell which pages differ, and PDFs described by the
// isolated reader with its cache.

#include "corpus/report/Composition.h"
#include "corpus/report/ReportTexts.h"
#include "corpus/store/Json.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <string>

#include <sys/stat.h>
#include <vector>

class ReportDataTest : public QObject {
    Q_OBJECT

private slots:
    void pages_data();
    void pages();
    void longPagesAreCutAtACharacter();
    void aHugeTextKeepsItsFirstPages();
    void sameWords_data();
    void sameWords();
    void describesPdfs();

private:
    QTemporaryDir dir;
};

namespace {

QByteArray readCache(const std::string& file) {
    QFile f(QString::fromStdString(file));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

void ReportDataTest::pages_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("pages");
    QTest::newRow("one") << QByteArray("only") << QStringList{"only"};
    QTest::newRow("two") << QByteArray("a b\fc") << QStringList{"a b", "c"};
    QTest::newRow("a feed ends the last") << QByteArray("a\fb\f") << QStringList{"a", "b"};
    QTest::newRow("an empty page between") << QByteArray("a\f\fb") << QStringList{"a", "", "b"};
    QTest::newRow("nothing") << QByteArray() << QStringList{""};
}

void ReportDataTest::pages() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, pages);
    const corpus::ShownText shown = corpus::shownText(text.toStdString());
    QStringList got;
    for (const corpus::PageText& p : shown.pages) {
        got << QString::fromStdString(p.text);
    }
    QCOMPARE(got, pages);
    QVERIFY(!shown.cut);
}

void ReportDataTest::longPagesAreCutAtACharacter() {
    // Two-byte characters from an odd start: the cut must not split one.
    std::string page = "x";
    while (page.size() < corpus::kPageShown + 100) {
        page += "\xc3\xa9";
    }
    const corpus::ShownText shown = corpus::shownText(page + "\fshort");
    QCOMPARE(shown.pages.size(), std::size_t{2});
    const corpus::PageText& first = shown.pages[0];
    QCOMPARE(first.bytes, page.size());
    QVERIFY(first.text.size() <= corpus::kPageShown);
    QVERIFY(first.text.size() > corpus::kPageShown - 4);
    QCOMPARE(corpus::json::utf8Sequence(first.text.substr(first.text.size() - 2)), std::size_t{2});
    QVERIFY(page.compare(0, first.text.size(), first.text) == 0);
    QCOMPARE(shown.pages[1].text, std::string("short"));
    QVERIFY(shown.cut);
}

void ReportDataTest::aHugeTextKeepsItsFirstPages() {
    // 24 pages of 1.5 MB: the file is read through, each kept page holds
    // its first megabyte, and past the whole text's share pages are counted.
    const QString file = dir.filePath("huge.txt");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    const QByteArray page(1536 * 1024, 'w');
    const int count = 24;
    for (int i = 0; i < count; ++i) {
        out.write(page);
        out.write("\f");
    }
    out.close();
    const auto shown = corpus::readShownText(file.toStdString());
    QVERIFY(shown.has_value());
    QVERIFY(shown->cut);
    QCOMPARE(shown->pages.size() + shown->pagesLeftOut, std::size_t{count});
    QCOMPARE(shown->pages.size(), corpus::kTextShown / corpus::kPageShown);
    for (const corpus::PageText& p : shown->pages) {
        QCOMPARE(p.text.size(), corpus::kPageShown);
        QCOMPARE(p.bytes, static_cast<std::uint64_t>(page.size()));
    }
    QVERIFY(!corpus::readShownText(dir.filePath("absent.txt").toStdString()));
}

void ReportDataTest::sameWords_data() {
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("spaces aside") << QByteArray(" one  two\nthree ") << QByteArray("one two three")
                                  << true;
    QTest::newRow("a word changed") << QByteArray("one two") << QByteArray("one too") << false;
    QTest::newRow("words joined") << QByteArray("one two") << QByteArray("onetwo") << false;
    QTest::newRow("a word more") << QByteArray("one two") << QByteArray("one two three") << false;
    QTest::newRow("a prefix") << QByteArray("one tw") << QByteArray("one two") << false;
    QTest::newRow("both empty") << QByteArray(" ") << QByteArray("") << true;
}

void ReportDataTest::sameWords() {
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, same);
    QCOMPARE(corpus::sameWords(a.toStdString(), b.toStdString()), same);
    QCOMPARE(corpus::sameWords(b.toStdString(), a.toStdString()), same);
}

void ReportDataTest::describesPdfs() {
    const QString pdf = dir.filePath("three.pdf");
    const QString locked = dir.filePath("locked.pdf");
    const QString text = dir.filePath("text.pdf");
    QProcess maker;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    maker.setProcessEnvironment(env);
    maker.start(QStringLiteral(MAKE_TEST_PDF), {pdf, "3"});
    QVERIFY(maker.waitForFinished() && maker.exitCode() == 0);
    QCOMPARE(QProcess::execute(QStandardPaths::findExecutable("qpdf"),
                               {"--encrypt", "user", "owner", "256", "--", pdf, locked}),
             0);
    QFile f(text);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write("no PDF at all\n") > 0);
    f.close();

    const std::string cache = dir.filePath("cache.jsonl").toStdString();
    const std::vector<corpus::PdfToDescribe> pdfs{{pdf.toStdString(), "sha-three"},
                                                  {locked.toStdString(), "sha-locked"},
                                                  {text.toStdString(), "sha-text"},
                                                  {dir.filePath("gone.pdf").toStdString(), ""},
                                                  {"", ""}};
    const auto d = corpus::describePdfs(pdfs, cache);
    QCOMPARE(d.size(), pdfs.size());
    QCOMPARE(d[0].error, std::string());
    QCOMPARE(d[0].pages, std::optional<long long>(3));
    QVERIFY(d[0].producer.find("cairo") != std::string::npos);
    QVERIFY(!d[0].version.empty());
    QVERIFY(!d[0].encrypted && !d[0].tagged);
    QVERIFY(d[1].encrypted);
    QVERIFY(!d[1].error.empty());
    for (std::size_t i = 2; i < d.size(); ++i) {
        QVERIFY2(!d[i].error.empty(), pdfs[i].path.c_str());
    }

    // A PDF that hangs the reader (a FIFO nobody writes to) costs its own
    // description; a fresh reader describes the rest, and the hang is not
    // kept in the cache.
    const QString fifo = dir.filePath("hangs.pdf");
    QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    std::vector<corpus::PdfToDescribe> some;
    for (int i = 0; i < 40; ++i) {
        some.push_back({i == 3 ? fifo.toStdString() : pdf.toStdString(), ""});
    }
    const auto hung = corpus::describePdfs(some, cache, std::chrono::milliseconds(500));
    for (std::size_t i = 0; i < hung.size(); ++i) {
        if (i == 3) {
            QVERIFY2(hung[i].error.find("took longer") != std::string::npos, hung[i].error.c_str());
        } else {
            QVERIFY2(hung[i].error.empty() && hung[i].pages == 3, hung[i].error.c_str());
        }
    }
    const auto fifoAgain = corpus::describePdfs({{fifo.toStdString(), "sha-fifo"}}, cache,
                                                std::chrono::milliseconds(200));
    QVERIFY(!fifoAgain[0].error.empty());
    QVERIFY(!readCache(cache).contains("sha-fifo"));

    // Described again from the cache, by SHA-256, whatever lies at the path now.
    QVERIFY(QFile::remove(pdf));
    const auto again = corpus::describePdfs({{pdf.toStdString(), "sha-three"}}, cache);
    QCOMPARE(again[0].error, std::string());
    QCOMPARE(again[0].pages, std::optional<long long>(3));
}

QTEST_GUILESS_MAIN(ReportDataTest)
#include "tst_report_data.moc"
