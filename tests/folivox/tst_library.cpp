// The bundled libFolivox.so through its two entry points, linked as the
// programs link it, on PDFs written at test time.
#include "Fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

QList<QByteArray> linesOf(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Captures what a call writes to standard error, which is either a file or
// the slave side of a pseudo-terminal.
class StderrCapture {
public:
    explicit StderrCapture(bool terminal) {
        saved_ = ::dup(STDERR_FILENO);
        int target = -1;
        if (terminal) {
            int slave = -1;
            if (::openpty(&reader_, &slave, nullptr, nullptr, nullptr) == 0)
                target = slave;
        } else {
            char name[] = "/tmp/folivox-stderr-XXXXXX";
            target = ::mkstemp(name);
            ::unlink(name);
            reader_ = ::dup(target);
        }
        if (target >= 0) {
            ::dup2(target, STDERR_FILENO);
            ::close(target);
        }
    }
    ~StderrCapture() {
        restore();
        if (reader_ >= 0)
            ::close(reader_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    QByteArray text() {
        restore();
        QByteArray out;
        if (reader_ < 0)
            return "(no capture)";
        ::lseek(reader_, 0, SEEK_SET);
        ::fcntl(reader_, F_SETFL, O_NONBLOCK);
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(reader_, buffer, sizeof buffer)) > 0)
            out.append(buffer, got);
        return out;
    }

private:
    void restore() {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
    }
    int saved_ = -1;
    int reader_ = -1;
};

QByteArray sha256(const QByteArray& text) {
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
}

} // namespace

class TestLibrary : public QObject {
    Q_OBJECT

private:
    PdfFixtures fx;

    Call on(const QString& name) const {
        Call call;
        call.pdf = fx.bytes(name);
        return call;
    }
    QByteArray pdf(const QString& name) const { return fx.bytes(name); }
    QStringList entries() const {
        return QDir(fx.dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private slots:
    void initTestCase() { QVERIFY(fx.make()); }

    void pageCount_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("expected");
        QTest::newRow("three pages") << pdf("three.pdf") << 3;
        QTest::newRow("one page") << pdf("one.pdf") << 1;
        QTest::newRow("encrypted, no password needed") << pdf("open-encrypted.pdf") << 3;
        QTest::newRow("missing") << pdf("missing.pdf") << -1;
        QTest::newRow("folder") << QFile::encodeName(fx.dir.path()) << -1;
        QTest::newRow("empty path") << QByteArray() << -1;
        QTest::newRow("no PDF") << pdf("not-a-pdf.pdf") << -2;
        QTest::newRow("empty file") << pdf("empty.pdf") << -2;
        QTest::newRow("cut short") << pdf("cut-short.pdf") << -2;
        QTest::newRow("needs a password") << pdf("locked.pdf") << -3;
    }
    void pageCount() {
        QFETCH(QByteArray, path);
        QFETCH(int, expected);
        QCOMPARE(GetPDFPageCount(path.constData()), expected);
    }

    void errors_data() {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray three = pdf("three.pdf");
        const auto with = [&](const QString& name, auto change) {
            Call call = on(name);
            change(call);
            return call;
        };
        const auto same = [](Call&) {
        };
        QTest::newRow("missing file")
            << on("missing.pdf")
            << "cannot open '" + pdf("missing.pdf") + "': No such file or directory";
        QTest::newRow("folder") << with("", same) << QByteArray("it is a folder, not a file");
        QTest::newRow("empty path") << Call{} << QByteArray("no PDF file given");
        QTest::newRow("no PDF") << on("not-a-pdf.pdf")
                                << "'" + pdf("not-a-pdf.pdf") + "' is not a PDF file";
        QTest::newRow("empty file") << on("empty.pdf") << QByteArray("is not a PDF file");
        QTest::newRow("cut short")
            << on("cut-short.pdf") << "'" + pdf("cut-short.pdf") + "' is damaged beyond repair";
        QTest::newRow("needs a password")
            << on("locked.pdf")
            << "'" + pdf("locked.pdf") + "' is encrypted and cannot be opened without a password";
        QTest::newRow("page past the end") << with("three.pdf", [](Call& c) { c.pageNumber = 4; })
                                           << "page 4 does not exist: '" + three + "' has 3 pages";
        QTest::newRow("negative page") << with("three.pdf", [](Call& c) { c.pageNumber = -1; })
                                       << QByteArray("page -1 does not exist");
        for (const int option : {0, 4, -1})
            QTest::addRow("option %d", option)
                << with("three.pdf", [option](Call& c) { c.option = option; })
                << "unknown option " + QByteArray::number(option);
        QTest::newRow("negative time limit")
            << with("three.pdf", [](Call& c) { c.timeLimitSeconds = -5; })
            << QByteArray("time limit of -5 s is negative");
        QTest::newRow("hash of a failure is the failure")
            << with("missing.pdf", [](Call& c) { c.hashAsResult = 1; })
            << QByteArray("No such file or directory");
        const QByteArray nowhere = pdf("nowhere/out.txt");
        QTest::newRow("target in a missing folder") << with("three.pdf", [&](Call& c) {
            c.option = FOLIVOX_OPTION_TEXT_FILE;
            c.target = nowhere;
        }) << "cannot write '" + nowhere + "': No such file or directory";
        QTest::newRow("target is a folder") << with("three.pdf", [&](Call& c) {
            c.option = FOLIVOX_OPTION_TEXT_FILE;
            c.target = QFile::encodeName(fx.dir.path());
        }) << QByteArray("Is a directory");
        QTest::newRow("target ends in a slash") << with("three.pdf", [&](Call& c) {
            c.option = FOLIVOX_OPTION_TEXT_FILE;
            c.target = QFile::encodeName(fx.dir.path()) + "/";
        }) << QByteArray("it names a folder, not a file");
        QTest::newRow("target is the PDF itself") << with("three.pdf", [&](Call& c) {
            c.option = FOLIVOX_OPTION_TEXT_FILE;
            c.target = three;
        }) << "cannot write '" + three + "': it is the PDF being read";
    }
    void errors() {
        QFETCH(Call, call);
        QFETCH(QByteArray, expected);
        QFile pdfFile(fx.path("three.pdf"));
        QVERIFY(pdfFile.open(QIODevice::ReadOnly));
        const QByteArray pdfBefore = pdfFile.readAll();
        const QStringList before = entries();

        const QByteArray result = call.run();
        QVERIFY2(result.startsWith("ERROR: "), result.constData());
        QVERIFY2(result.contains(expected), result.constData());
        QCOMPARE(entries(), before);
        pdfFile.seek(0);
        QCOMPARE(pdfFile.readAll(), pdfBefore);
    }

    // A page tree poppler cannot read makes it count 0 pages, or reach none
    // of those counted: that is damage, as much as a broken header is. Each
    // case is three.pdf with one edit; only a tree that truly holds no page
    // counts 0.
    void brokenPageTree_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QByteArray>("replacement");
        QTest::addColumn<bool>("fixXref");
        QTest::addColumn<QByteArray>("reason"); // what follows "damaged beyond repair ("
        const QString pages = QStringLiteral(R"(/Pages \d+ 0 R)");
        const QString count = QStringLiteral(R"(/Count 3$)");
        QTest::newRow("/Pages a number") << pages << QByteArray("/Pages 7") << true
                                         << QByteArray("poppler: Top-level pages object is wrong "
                                                       "type (integer)");
        QTest::newRow("/Pages an array")
            << pages << QByteArray("/Pages [ 3 0 R ]") << true
            << QByteArray("poppler: Top-level pages object is wrong type (array)");
        QTest::newRow("/Pages to no object")
            << pages << QByteArray("/Pages 99 0 R") << true
            << QByteArray("poppler: Top-level pages object is wrong type (null)");
        QTest::newRow("/Root without /Pages")
            << pages << QByteArray() << true
            << QByteArray("poppler: Top-level pages object is wrong type (null)");
        QTest::newRow("/Kids a number")
            << QStringLiteral(R"(/Kids \[[^\]]*\])") << QByteArray("/Kids 7") << true
            << QByteArray("poppler: Kids object (page 1) is wrong type (integer)");
        QTest::newRow("/Kids empty, /Count 3")
            << QStringLiteral(R"(/Kids \[[^\]]*\])") << QByteArray("/Kids [ ]") << true
            << QByteArray("page 1 cannot be reached");
        QTest::newRow("/Count 2^31") << count << QByteArray("/Count 2147483648") << true
                                     << QByteArray("poppler: Invalid page count -2147483648");
        QTest::newRow("/Count 2^31 - 1")
            << count << QByteArray("/Count 2147483647") << true
            << QByteArray("poppler: Page count (2147483647) larger than number of objects");
        QTest::newRow("/Count beyond 64 bits")
            << count << QByteArray("/Count 1" + QByteArray(30, '0')) << true
            << QByteArray("poppler: Invalid page count");
        QTest::newRow("/Count negative") << count << QByteArray("/Count -1") << true
                                         << QByteArray("poppler: Invalid page count -1");
        QTest::newRow("/Count a name")
            << count << QByteArray("/Count /Three") << true
            << QByteArray("poppler: Page count in top-level pages object is wrong type (name)");
        // The cross-reference table left as it was: where it points, the
        // object is no longer the one it names, and rebuilding the table
        // finds no such object either.
        QTest::newRow("xref: the page tree unreachable")
            << QStringLiteral(R"(^\d+ 0 obj(?=\n<<\n  /Count))") << QByteArray("99 0 obj") << false
            << QByteArray("poppler: Top-level pages object is wrong type (null)");
        QTest::newRow("xref: the catalog unreachable")
            << QStringLiteral(R"(^\d+ 0 obj(?=\n<<\n  /Pages))") << QByteArray("98 0 obj") << false
            << QByteArray("poppler: Couldn't read page catalog");
    }
    void brokenPageTree() {
        QFETCH(QString, pattern);
        QFETCH(QByteArray, replacement);
        QFETCH(bool, fixXref);
        QFETCH(QByteArray, reason);
        QVERIFY(fx.edited("broken.pdf", pattern, replacement, fixXref));
        const QByteArray path = pdf("broken.pdf");
        QCOMPARE(GetPDFPageCount(path.constData()), -2);
        for (const int page : {0, 1}) {
            Call call = on("broken.pdf");
            call.pageNumber = page;
            const QByteArray result = call.run();
            QVERIFY2(result.startsWith("ERROR: '" + path + "' is damaged beyond repair (" + reason),
                     result.constData());
            QVERIFY2(result.endsWith(')'), result.constData());
        }
    }

    // Damage that leaves the text readable: all of it comes back. A first
    // page whose crop box misses its media box has no visible area at all,
    // which only a damaged file has. A crop box inside the media box is what
    // a viewer shows, and only its text is read.
    void damagedButReadable_data() {
        QTest::addColumn<QByteArray>("replacement");
        QTest::addColumn<QByteArrayList>("present");
        QTest::addColumn<QByteArrayList>("absent");
        const QByteArray mediaBox = "/MediaBox [ 0 0 612 792 ]";
        QTest::newRow("a crop box off the media box")
            << mediaBox + " /CropBox [ 1000 1000 1100 1100 ]"
            << QByteArrayList{"Folivox test page 1", "alpha", "beta", "gamma", "omega"}
            << QByteArrayList{};
        QTest::newRow("a crop box of the page's lower part")
            << mediaBox + " /CropBox [ 0 0 612 500 ]" << QByteArrayList{"gamma", "omega"}
            << QByteArrayList{"Folivox test page 1", "alpha"};
    }
    void damagedButReadable() {
        QFETCH(QByteArray, replacement);
        QFETCH(QByteArrayList, present);
        QFETCH(QByteArrayList, absent);
        const QString firstMediaBox =
            QStringLiteral(R"(/MediaBox \[\n    0\n    0\n    612\n    792\n  \])");
        QVERIFY(fx.edited("damaged.pdf", firstMediaBox, replacement));
        const QByteArrayList pages = on("damaged.pdf").run().split('\f');
        QCOMPARE(pages.size(), 3);
        for (const QByteArray& want : present)
            QVERIFY2(pages[0].contains(want), (want + " missing from: " + pages[0]).constData());
        for (const QByteArray& unwanted : absent)
            QVERIFY2(!pages[0].contains(unwanted), pages[0].constData());
        QVERIFY(pages[1].contains("Folivox test page 2"));
    }

    // What qpdf writes for a document of no pages: /Count 0 and no /Kids.
    void noPagesAtAll() {
        const QByteArray path = pdf("no-pages.pdf");
        QCOMPARE(GetPDFPageCount(path.constData()), 0);
        Call call = on("no-pages.pdf");
        QCOMPARE(call.run(), QByteArray());
        call.pageNumber = 1;
        QCOMPARE(call.run(),
                 "ERROR: page 1 does not exist: '" + path + "' has 0 pages (0 selects every page)");
    }

    void pageSelection_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("page");
        QTest::addColumn<QList<int>>("titles");
        QTest::newRow("every page") << "three.pdf" << 0 << QList<int>{1, 2, 3};
        QTest::newRow("first") << "three.pdf" << 1 << QList<int>{1};
        QTest::newRow("middle") << "three.pdf" << 2 << QList<int>{2};
        QTest::newRow("last") << "three.pdf" << 3 << QList<int>{3};
        QTest::newRow("the only page") << "one.pdf" << 1 << QList<int>{1};
        QTest::newRow("encrypted without password")
            << "open-encrypted.pdf" << 0 << QList<int>{1, 2, 3};
    }
    void pageSelection() {
        QFETCH(QString, file);
        QFETCH(int, page);
        QFETCH(QList<int>, titles);
        Call call = on(file);
        call.pageNumber = page;
        const QByteArray text = call.run();
        QVERIFY2(!text.startsWith("ERROR: "), text.constData());
        const QList<QByteArray> pages = text.split('\f');
        QCOMPARE(pages.size(), titles.size());
        for (int i = 0; i < titles.size(); ++i) {
            QVERIFY2(
                pages[i].startsWith("Folivox test page " + QByteArray::number(titles[i]) + "\n"),
                pages[i].constData());
            QCOMPARE(pages[i].count("Folivox test page"), 1);
        }
        QVERIFY(text.endsWith('\n'));
    }

    // A long document is read on several threads; the pages must still come
    // in order and each as it comes alone.
    void everyPageIsItsPagesInOrder() {
        QVERIFY(runTool(QStringLiteral(MAKE_TEST_PDF), {fx.path("forty.pdf"), "40"}));
        for (const int fastWay : {0, 1}) {
            Call call = on("forty.pdf");
            call.fastWay = fastWay;
            call.pagePrefix = "p";
            QList<QByteArray> one;
            for (int page = 1; page <= 40; ++page) {
                call.pageNumber = page;
                one << call.run();
            }
            call.pageNumber = 0;
            QCOMPARE(call.run(), one.join('\f'));
        }
        QFile::remove(fx.path("forty.pdf"));
    }

    // "omega" is drawn first but stands lowest on the page.
    void wordOrder_data() {
        QTest::addColumn<int>("fastWay");
        QTest::addColumn<QList<QByteArray>>("order");
        QTest::newRow("reading order")
            << 0 << QList<QByteArray>{"Folivox", "alpha", "beta", "gamma", "Grüße", "omega"};
        QTest::newRow("content-stream order")
            << 1 << QList<QByteArray>{"omega", "Folivox", "alpha", "beta", "gamma", "Grüße"};
    }
    void wordOrder() {
        QFETCH(int, fastWay);
        QFETCH(QList<QByteArray>, order);
        Call call = on("three.pdf");
        call.pageNumber = 2;
        call.fastWay = fastWay;
        const QByteArray text = call.run();
        qsizetype last = -1;
        for (const QByteArray& word : order) {
            const qsizetype at = text.indexOf(word);
            QVERIFY2(at > last, (word + " out of order in:\n" + text).constData());
            last = at;
        }
    }

    // Each pattern must match a whole line of page 1's text.
    void blanks_data() {
        QTest::addColumn<int>("fastWay");
        QTest::addColumn<int>("noLeadingSpaces");
        QTest::addColumn<int>("noMultipleSpaces");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("as laid out") << 0 << 0 << 0 << QStringList{"alpha {2,}beta", " {2,}gamma"};
        QTest::newRow("no leading") << 0 << 1 << 0 << QStringList{"alpha {2,}beta", "gamma"};
        QTest::newRow("no multiple") << 0 << 0 << 1 << QStringList{"alpha beta", " gamma"};
        QTest::newRow("neither") << 0 << 1 << 1 << QStringList{"alpha beta", "gamma"};
        QTest::newRow("fast way, neither") << 1 << 1 << 1 << QStringList{"alpha beta", "gamma"};
    }
    void blanks() {
        QFETCH(int, fastWay);
        QFETCH(int, noLeadingSpaces);
        QFETCH(int, noMultipleSpaces);
        QFETCH(QStringList, lines);
        Call call = on("three.pdf");
        call.pageNumber = 1;
        call.fastWay = fastWay;
        call.noLeadingSpaces = noLeadingSpaces;
        call.noMultipleSpaces = noMultipleSpaces;
        const QString text = QString::fromUtf8(call.run());
        for (const QString& pattern : lines) {
            const QRegularExpression line("^" + pattern + "$", QRegularExpression::MultilineOption);
            QVERIFY2(line.match(text).hasMatch(), qPrintable(pattern + " not in:\n" + text));
        }
        const QStringList all = text.split('\n');
        for (const QString& line : all) {
            if (noLeadingSpaces)
                QVERIFY2(!line.startsWith(' ') && !line.startsWith('\t'), qPrintable(line));
            if (noMultipleSpaces)
                QVERIFY2(!line.contains("  "), qPrintable(line));
        }
    }

    void pagePrefix_data() {
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("noLeadingSpaces");
        QTest::addColumn<QList<QByteArray>>("firstLines");
        QTest::newRow("none") << QByteArray() << 2 << 0 << QList<QByteArray>{"Folivox test page 2"};
        QTest::newRow("one page") << QByteArray("page") << 2 << 0 << QList<QByteArray>{"page 2"};
        QTest::newRow("every page")
            << QByteArray("Seite") << 0 << 0 << QList<QByteArray>{"Seite 1", "Seite 2", "Seite 3"};
        QTest::newRow("blanks kept")
            << QByteArray("  -- p ") << 3 << 1 << QList<QByteArray>{"  -- p  3"};
        QTest::newRow("UTF-8") << QByteArray("Blatt Nr.") << 1 << 0
                               << QList<QByteArray>{"Blatt Nr. 1"};
    }
    void pagePrefix() {
        QFETCH(QByteArray, prefix);
        QFETCH(int, page);
        QFETCH(int, noLeadingSpaces);
        QFETCH(QList<QByteArray>, firstLines);
        Call call = on("three.pdf");
        call.pagePrefix = prefix;
        call.pageNumber = page;
        call.noLeadingSpaces = noLeadingSpaces;
        const QList<QByteArray> pages = call.run().split('\f');
        QCOMPARE(pages.size(), firstLines.size());
        for (int i = 0; i < pages.size(); ++i) {
            const QList<QByteArray> lines = linesOf(pages[i]);
            QCOMPARE(lines.value(0), firstLines[i]);
            if (!prefix.isEmpty())
                QVERIFY(lines.value(1).startsWith("Folivox test page "));
        }
    }

    // make_test_pdf places each word's origin at x + 0.5 and its baseline at
    // y + 0.5; the box's top lies one font ascent (under 12 pt) above it.
    void positions() {
        Call call = on("three.pdf");
        call.pageNumber = 1;
        call.withPositions = 1;
        const QList<QByteArray> lines = linesOf(call.run());
        struct Expected {
            QByteArray word;
            int pos;
            int baseline;
        };
        const QList<Expected> expected = {
            {"Folivox", 72, 100}, {"test", -1, 100},  {"page", -1, 100},
            {"1", -1, 100},       {"alpha", 72, 200}, {"beta", 300, 200},
            {"gamma", 200, 300},  {"Grüße", 72, 400}, {"omega", 72, 700}};
        QCOMPARE(lines.size(), expected.size());
        QMap<int, int> rowOfBaseline;
        int lastPos = -1;
        for (int i = 0; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines[i].split('\t');
            QCOMPARE(fields.size(), 3);
            bool rowOk = false;
            bool posOk = false;
            const int row = fields[0].toInt(&rowOk);
            const int pos = fields[1].toInt(&posOk);
            QVERIFY(rowOk && posOk);
            QCOMPARE(fields[2], expected[i].word);
            if (expected[i].pos >= 0)
                QCOMPARE(pos, expected[i].pos);
            else
                QVERIFY2(pos > lastPos, lines[i].constData()); // further along the title line
            lastPos = pos;
            QVERIFY2(row < expected[i].baseline && row >= expected[i].baseline - 12,
                     lines[i].constData());
            QCOMPARE(rowOfBaseline.value(expected[i].baseline, row), row);
            rowOfBaseline[expected[i].baseline] = row;
        }
    }

    void wordList_data() {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QList<QByteArray>>("words");
        const QList<QByteArray> page2 = {"Folivox", "test",  "page",  "2",    "alpha",
                                         "beta",    "gamma", "Grüße", "omega"};
        Call all = on("three.pdf");
        all.wordList = 1;
        QTest::newRow("every page")
            << all << QList<QByteArray>{"Folivox", "test",  "page",  "1", "alpha", "beta",
                                        "gamma",   "Grüße", "omega", "2", "3"};
        Call one = all;
        one.pageNumber = 2;
        QTest::newRow("one page") << one << page2;
        Call fast = one;
        fast.fastWay = 1;
        QTest::newRow("fast way") << fast
                                  << QList<QByteArray>{"omega", "Folivox", "test",  "page", "2",
                                                       "alpha", "beta",    "gamma", "Grüße"};
        Call prefixed = one;
        prefixed.pagePrefix = "Seite";
        QTest::newRow("no prefix lines in a list") << prefixed << page2;
        Call placed = one;
        placed.withPositions = 1;
        QTest::newRow("with positions") << placed << page2;
    }
    void wordList() {
        QFETCH(Call, call);
        QFETCH(QList<QByteArray>, words);
        const QByteArray text = call.run();
        QVERIFY(!text.contains('\f'));
        QList<QByteArray> listed;
        for (const QByteArray& line : linesOf(text)) {
            const QList<QByteArray> fields = line.split('\t');
            QCOMPARE(fields.size(), call.withPositions ? 3 : 1);
            listed << fields.last();
        }
        QCOMPARE(listed, words);
        if (call.withPositions) {
            Call placed = call;
            placed.wordList = 0;
            QCOMPARE(linesOf(text), linesOf(placed.run())); // every word there is distinct
        }
    }

    void hashAsResult_data() {
        QTest::addColumn<Call>("call");
        Call plain = on("three.pdf");
        QTest::newRow("every page") << plain;
        Call shaped = plain;
        shaped.pageNumber = 2;
        shaped.noLeadingSpaces = 1;
        shaped.noMultipleSpaces = 1;
        shaped.pagePrefix = "p";
        QTest::newRow("one page, shaped, prefixed") << shaped;
        Call words = plain;
        words.wordList = 1;
        words.withPositions = 1;
        QTest::newRow("word list") << words;
        Call fast = plain;
        fast.fastWay = 1;
        QTest::newRow("fast way") << fast;
    }
    void hashAsResult() {
        QFETCH(Call, call);
        const QByteArray text = call.run();
        call.hashAsResult = 1;
        const QByteArray hash = call.run();
        QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(QString::fromLatin1(hash)).hasMatch());
        QCOMPARE(hash, sha256(text));
    }

    void textFile_data() {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QByteArray>("oldContent");
        QTest::addColumn<QByteArray>("status");
        Call byDefault = on("three.pdf");
        byDefault.option = FOLIVOX_OPTION_TEXT_FILE;
        QTest::newRow("beside the PDF") << byDefault << "three.pdf.txt" << QByteArray()
                                        << "wrote '" + pdf("three.pdf.txt") + "': 3 pages, ";
        Call named = byDefault;
        named.target = pdf("out.txt");
        named.pageNumber = 2;
        QTest::newRow("replaces a longer file") << named << "out.txt" << QByteArray(100000, 'x')
                                                << "wrote '" + pdf("out.txt") + "': 1 page, ";
        Call hashed = named;
        hashed.hashAsResult = 1;
        QTest::newRow("hash instead of status")
            << hashed << "out.txt" << QByteArray("old") << QByteArray();
    }
    void textFile() {
        QFETCH(Call, call);
        QFETCH(QString, written);
        QFETCH(QByteArray, oldContent);
        QFETCH(QByteArray, status);
        QFile::remove(fx.path(written));
        if (!oldContent.isEmpty())
            QVERIFY(fx.write(written, oldContent));
        QStringList expectedEntries = entries();
        if (!expectedEntries.contains(written)) {
            expectedEntries << written;
            expectedEntries.sort();
        }

        const QByteArray result = call.run();
        Call asString = call;
        asString.option = FOLIVOX_OPTION_STRING;
        asString.hashAsResult = 0;
        const QByteArray text = asString.run();

        QFile file(fx.path(written));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), text);
        if (call.hashAsResult)
            QCOMPARE(result, sha256(text));
        else
            QCOMPARE(result, status + QByteArray::number(text.size()) + " bytes");
        QCOMPARE(entries(), expectedEntries);
        QFile::remove(fx.path(written));
    }

    // A write that fails half-way (here: the file-size limit) leaves the
    // old target as it was and no temporary file behind.
    void failedWriteKeepsTarget() {
        QVERIFY(fx.write("kept.txt", "precious"));
        const QStringList before = entries();
        Call call = on("three.pdf");
        call.option = FOLIVOX_OPTION_TEXT_FILE;
        call.target = pdf("kept.txt");

        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tiny = saved;
        tiny.rlim_cur = 16;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
        const QByteArray result = call.run();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY2(result.startsWith("ERROR: cannot write '" + pdf("kept.txt") + "': File too large"),
                 result.constData());
        QFile kept(fx.path("kept.txt"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("precious"));
        QCOMPARE(entries(), before);
        QFile::remove(fx.path("kept.txt"));
    }

    // Replacing a target through a link writes the file it names and keeps
    // the link; a file that exists keeps its permissions.
    void replacedTargetKeepsLinkAndMode() {
        QVERIFY(fx.write("real.txt", "old"));
        QVERIFY(QFile::setPermissions(fx.path("real.txt"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        QFile::remove(fx.path("link.txt"));
        QVERIFY(QFile::link(fx.path("real.txt"), fx.path("link.txt")));
        Call call = on("three.pdf");
        call.option = FOLIVOX_OPTION_TEXT_FILE;
        call.target = pdf("link.txt");
        const QByteArray result = call.run();
        QVERIFY2(!result.startsWith("ERROR"), result.constData());

        QCOMPARE(QFileInfo(fx.path("link.txt")).symLinkTarget(), fx.path("real.txt"));
        QFile real(fx.path("real.txt"));
        QVERIFY(real.open(QIODevice::ReadOnly));
        QVERIFY(real.readAll().contains("Folivox test page 3"));
        const QFile::Permissions ownerGroupOther =
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
            QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
            QFile::ExeOther;
        QCOMPARE(real.permissions() & ownerGroupOther,
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        QFile::remove(fx.path("link.txt"));
        QFile::remove(fx.path("real.txt"));
    }

    // Paths go to the file system byte for byte.
    void pathWithBlanksAndUmlauts() {
        const QString folder = fx.path("Grüße und Leerzeichen");
        QVERIFY(QDir().mkpath(folder));
        const QString copy = folder + "/Bericht ä.pdf";
        QVERIFY(QFile::copy(fx.path("three.pdf"), copy));
        const QByteArray path = QFile::encodeName(copy);
        QCOMPARE(GetPDFPageCount(path.constData()), 3);
        Call call;
        call.pdf = path;
        call.option = FOLIVOX_OPTION_TEXT_FILE;
        const QByteArray result = call.run();
        QVERIFY2(result.startsWith("wrote '" + path + ".txt': 3 pages"), result.constData());
        QVERIFY(QFile::exists(copy + ".txt"));
        QVERIFY(QDir(folder).removeRecursively());
    }

    void timeLimit() {
        // 3000 pages of running text: well over a second of work even in a
        // release build. qpdf repeats 100 pages written by make_test_pdf, so
        // the page prefix tells which page is which.
        QVERIFY(runTool(QStringLiteral(MAKE_TEST_PDF), {"--dense", fx.path("hundred.pdf"), "100"}));
        QStringList arguments{"--empty", "--pages"};
        for (int i = 0; i < 30; ++i)
            arguments << fx.path("hundred.pdf");
        arguments << "--" << fx.path("long.pdf");
        QVERIFY(runTool(QStandardPaths::findExecutable("qpdf"), arguments));

        Call call = on("long.pdf");
        call.timeLimitSeconds = 1;
        call.pagePrefix = "p";
        const QByteArray text = call.run();
        const QRegularExpression notice("\\n\\[time limit of 1 s reached after page (\\d+) of "
                                        "3000\\]\\n$");
        const auto match = notice.match(QString::fromUtf8(text.right(100)));
        QVERIFY2(match.hasMatch(), text.right(100).constData());
        const int done = match.captured(1).toInt();
        QVERIFY(done >= 1 && done < 3000);
        const QList<QByteArray> pages = text.split('\f');
        QCOMPARE(pages.size(), done);
        QVERIFY(pages.last().startsWith("p " + QByteArray::number(done) + "\nFolivox dense page "));

        // One page is all there is to do, so nothing is cut short.
        call.pageNumber = 2999;
        QVERIFY(!call.run().contains("[time limit"));
        QFile::remove(fx.path("hundred.pdf"));
        QFile::remove(fx.path("long.pdf"));
    }

    void sandclockOnATerminal_data() {
        QTest::addColumn<int>("sandclock");
        QTest::addColumn<int>("page");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("every page") << 1 << 0 << QByteArray("page 3 of 3");
        QTest::newRow("one page") << 1 << 2 << QByteArray("\rpage 2 of 3");
        QTest::newRow("not asked for") << 0 << 0 << QByteArray();
    }
    void sandclockOnATerminal() {
        QFETCH(int, sandclock);
        QFETCH(int, page);
        QFETCH(QByteArray, shown);
        Call call = on("three.pdf");
        call.sandclock = sandclock;
        call.pageNumber = page;
        StderrCapture capture(true);
        const QByteArray text = call.run();
        const QByteArray written = capture.text();
        QVERIFY(text.startsWith("Folivox test page"));
        if (shown.isEmpty())
            QCOMPARE(written, QByteArray());
        else
            QVERIFY2(written.contains(shown) && !written.contains('\n'), written.constData());
    }

    // Poppler's complaints and the sandclock stay off a standard error that
    // is no terminal.
    void nothingOnStandardError_data() {
        QTest::addColumn<Call>("call");
        for (const char* name : {"cut-short.pdf", "not-a-pdf.pdf", "locked.pdf", "empty.pdf"})
            QTest::newRow(name) << on(name);
        Call sandclock = on("three.pdf");
        sandclock.sandclock = 1;
        QTest::newRow("sandclock") << sandclock;
    }
    void nothingOnStandardError() {
        QFETCH(Call, call);
        StderrCapture capture(false);
        call.run();
        GetPDFPageCount(call.pdf.constData());
        QCOMPARE(capture.text(), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestLibrary)
#include "tst_library.moc"
