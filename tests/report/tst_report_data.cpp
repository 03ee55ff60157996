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

#include <sys/resource.h>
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
    void aPdfThatDefeatsTheReader_data();
    void aPdfThatDefeatsTheReader();

private:
    QTemporaryDir dir;
};

namespace {

QByteArray readCache(const std::string& file) {
    QFile f(QString::fromStdString(file));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A PDF of `pages` pages by the tests' maker (leaks in its fonts' libraries
// are not the report's).
bool makePdf(const QString& path, int pages) {
    QProcess maker;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    maker.setProcessEnvironment(env);
    maker.start(QStringLiteral(MAKE_TEST_PDF), {path, QString::number(pages)});
    return maker.waitForFinished() && maker.exitStatus() == QProcess::NormalExit &&
           maker.exitCode() == 0;
}

// A valid PDF whose one page lies `depth` page-tree nodes down: qpdf walks
// the tree by recursion, and a tree deeper than its stack crashes it.
QByteArray deepPageTree(int depth) {
    QByteArray pdf("%PDF-1.4\n");
    std::vector<qsizetype> offsets{0};
    const auto object = [&](const QByteArray& body) {
        offsets.push_back(pdf.size());
        pdf += QByteArray::number(offsets.size() - 1) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    for (int node = 2; node < depth + 2; ++node) {
        object("<< /Type /Pages /Kids [" + QByteArray::number(node + 1) + " 0 R] /Count 1" +
               (node > 2 ? " /Parent " + QByteArray::number(node - 1) + " 0 R" : "") + " >>");
    }
    object("<< /Type /Page /Parent " + QByteArray::number(depth + 1) +
           " 0 R /MediaBox [0 0 100 100] >>");
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(offsets.size()) + "\n0000000000 65535 f \n";
    for (std::size_t k = 1; k < offsets.size(); ++k) {
        pdf += QByteArray::number(offsets[k]).rightJustified(10, '0') + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size()) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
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
    QVERIFY(makePdf(pdf, 3));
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

    // Described again from the cache, by SHA-256, whatever lies at the path now.
    QVERIFY(QFile::remove(pdf));
    const auto again = corpus::describePdfs({{pdf.toStdString(), "sha-three"}}, cache);
    QCOMPARE(again[0].error, std::string());
    QCOMPARE(again[0].pages, std::optional<long long>(3));
}

void ReportDataTest::aPdfThatDefeatsTheReader_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("error");
    // A FIFO nobody writes to: the reader's open() never returns, whatever
    // the deadline, so it is one that a reader starting up under a loaded
    // machine and ASan keeps on the PDFs that do not hang it.
    QTest::newRow("hangs it") << "fifo" << 10000 << "took longer";
    // The child reads until it dies; under a loaded machine and ASan that
    // takes seconds, so its deadline is the usual one.
    QTest::newRow("crashes it") << "deep" << 30000 << "crashed";
}

// Such a PDF costs its own description: fresh readers describe the rest,
// and what befell the reader is not kept in the cache (it may have been the
// machine's).
void ReportDataTest::aPdfThatDefeatsTheReader() {
    QFETCH(QString, kind);
    QFETCH(int, timeoutMs);
    QFETCH(QString, error);
    const QString pdf = dir.filePath("good-" + kind + ".pdf");
    QVERIFY(makePdf(pdf, 3));
    const QString bad = dir.filePath("bad-" + kind + ".pdf");
    if (kind == "fifo") {
        QCOMPARE(::mkfifo(bad.toLocal8Bit().constData(), 0600), 0);
    } else {
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(deepPageTree(50000)) > 0);
    }
    // The readers' stack as most systems give it, so that the tree is
    // deeper than it wherever the test runs.
    rlimit stack{};
    QCOMPARE(::getrlimit(RLIMIT_STACK, &stack), 0);
    const rlimit before = stack;
    stack.rlim_cur = std::min<rlim_t>(stack.rlim_cur, 8u << 20);
    QCOMPARE(::setrlimit(RLIMIT_STACK, &stack), 0);
    std::vector<corpus::PdfToDescribe> pdfs;
    for (int i = 0; i < 40; ++i) {
        pdfs.push_back(i == 3
                           ? corpus::PdfToDescribe{bad.toStdString(), "sha-" + kind.toStdString()}
                           : corpus::PdfToDescribe{pdf.toStdString(), ""});
    }
    const std::string cache = dir.filePath(kind + ".jsonl").toStdString();
    const auto read = corpus::describePdfs(pdfs, cache, std::chrono::milliseconds(timeoutMs));
    ::setrlimit(RLIMIT_STACK, &before);
    QCOMPARE(read.size(), pdfs.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (i == 3) {
            QVERIFY2(read[i].error.find(error.toStdString()) != std::string::npos,
                     read[i].error.c_str());
        } else {
            QVERIFY2(read[i].error.empty() && read[i].pages == 3, read[i].error.c_str());
        }
    }
    QVERIFY(!readCache(cache).contains(("sha-" + kind).toUtf8()));
}

QTEST_GUILESS_MAIN(ReportDataTest)
#include "tst_report_data.moc"
