// folivox-probe score over real PDFs whose true text is known, and compare's
// causes between the bundled library and a build that loses every second
// page.

#include "Probe.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

// Scores and compares two finished runs through the probe's command line. initTestCase draws PDFs
// of known text, writes that text as references and runs the bundled and the halving library over
// them; the other tests read those folders and put their own references and reports beside them.
// Most checks go through the JSON report, and the printed table, the JUnit file and the exit code
// are held against the same facts. The expected figures follow from trueText and the page counts
// 4, 2 and 1, so a change to either changes them.
class CorpusScoreTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void bundledLibraryScoresNearOne();
    void lostPagesScoreLowAndAreNamed();
    void anotherExtractorsTexts();
    void badInput_data();
    void badInput();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    // Gives the first entry for the document, or an empty object if the report cannot be read or
    // lacks it. The numbers of an empty object read as 0: a lower bound fails on it, an upper
    // bound alone would pass. With two sources in one report the first match is not enough, which
    // is why anotherExtractorsTexts searches for itself.
    QJsonObject scored(const QString& json, const QString& document) const {
        for (const QJsonValue& d :
             QJsonDocument::fromJson(readFile(json)).object().value("documents").toArray()) {
            if (d.toObject().value("document").toString() == document) {
                return d.toObject();
            }
        }
        return {};
    }
    QTemporaryDir dir;
};

namespace {

// What make_test_pdf draws on page k, as a reader reads it: without the
// "page k" line the run's request puts first on each page.
QByteArray trueText(int pages) {
    // The form feed stands between pages and not after the last: two pages hold one, four pages
    // three.
    QByteArray text;
    for (int k = 1; k <= pages; ++k) {
        // The literal is broken before the "e" because a hex escape takes in every hex digit that
        // follows it, so "\x9fe" would be read as one number.
        text += (k > 1 ? "\f" : "") + QByteArray("Folivox test page ") + QByteArray::number(k) +
                "\nalpha beta\ngamma\nGr\xc3\xbc\xc3\x9f"
                "e\nomega\n";
    }
    return text;
}

} // namespace

void CorpusScoreTest::initTestCase() {
    QVERIFY(dir.isValid());
    const QString maker = QStringLiteral(MAKE_TEST_PDF);
    QVERIFY(QDir().mkpath(path("pdfs/nested")));
    QVERIFY(runTool(maker, {path("pdfs/four.pdf"), "4"}));
    // A document in a subfolder: its reference has to be found by the path relative to the corpus,
    // not by the file name alone.
    QVERIFY(runTool(maker, {path("pdfs/nested/two.pdf"), "2"}));
    // Deliberately left without a reference. Its single page also means that a library dropping
    // every second page loses nothing of it.
    QVERIFY(runTool(maker, {path("pdfs/loose.pdf"), "1"}));
    QVERIFY(writeFile(path("truth/four.pdf.txt"), trueText(4)));
    QVERIFY(writeFile(path("truth/nested/two.pdf.txt"), trueText(2)));
    for (const auto& [run, library] : {std::pair{"bundled", QStringLiteral(BUNDLED_DIR)},
                                       {"halved", QStringLiteral(HALVE_DIR)}}) {
        const ProbeResult r =
            runProbe({"run", "--quiet", "--library", library, "-o", path(run), path("pdfs")},
                     probeEnvironment());
        // Holds for the halving library too: dropping pages is no failure the run itself notices,
        // so only score and compare can show it.
        QVERIFY2(r.exitCode == 0, r.err.constData());
    }
}

void CorpusScoreTest::bundledLibraryScoresNearOne() {
    // The gate of --min-score passes although loose.pdf has no score.
    const ProbeResult r = runProbe({"score", path("bundled"), "--truth", path("truth"),
                                    "--min-score", "0.95", "--json", path("bundled.json")},
                                   probeEnvironment());
    QVERIFY2(r.exitCode == 0, r.out.constData());
    for (const char* document : {"four.pdf", "nested/two.pdf"}) {
        const QJsonObject d = scored(path("bundled.json"), document);
        // The character score may fall a little short of 1, while f1 and agreement below may not.
        QVERIFY2(d.value("characters").toDouble() >= 0.99, r.out.constData());
        QVERIFY(d.value("characters_exact").toBool());
        QCOMPARE(d.value("f1").toDouble(), 1.0);
        QCOMPARE(d.value("agreement").toDouble(), 1.0);
    }
    QCOMPARE(scored(path("bundled.json"), "four.pdf").value("pages").toArray().size(), 4);
    // The document without a reference is named, not scored.
    QVERIFY(r.out.contains("without a reference:\n  loose.pdf\n"));
    const QJsonObject summary = QJsonDocument::fromJson(readFile(path("bundled.json")))
                                    .object()
                                    .value("summary")
                                    .toObject();
    // Two of the three documents are scored, and the third is counted apart, so it does not pull
    // the mean down.
    QCOMPARE(summary.value("scored").toInt(), 2);
    QCOMPARE(summary.value("without_reference").toInt(), 1);
    QVERIFY(summary.value("mean_characters").toDouble() >= 0.99);
}

void CorpusScoreTest::lostPagesScoreLowAndAreNamed() {
    const ProbeResult r =
        runProbe({"score", path("halved"), "--truth", path("truth"), "--min-score", "0.9",
                  "--junit", path("halved.xml"), "--json", path("halved.json")},
                 probeEnvironment());
    // The runs themselves ended with 0; this 1 comes from the 0.9 gate.
    QCOMPARE(r.exitCode, 1);
    const QJsonObject four = scored(path("halved.json"), "four.pdf");
    // Pages 2 and 4 are gone, which leaves about half of the reference, and 0.7 lies well between
    // that and a whole text. An entry missing from the report would pass this bound, but not the
    // failed flag after it.
    QVERIFY2(four.value("characters").toDouble() < 0.7, r.out.constData());
    QVERIFY(four.value("failed").toBool());
    const QJsonArray pages = four.value("pages").toArray();
    // The library ends its last page with a form feed too, which ends that
    // page rather than beginning another.
    QCOMPARE(pages.size(), 4);
    // This array counts from 0, so pages[1] is page 2. The empty_pages and lost_pages lists count
    // from 1.
    QVERIFY(pages[0].toObject().value("characters").toDouble() > 0.9); // its header aside
    QCOMPARE(pages[1].toObject().value("characters").toDouble(), 0.0);
    // The text's own measures stand beside its score: the lost pages are
    // empty ones.
    const QJsonArray empty = four.value("quality").toObject().value("empty_pages").toArray();
    QVERIFY2(empty.contains(2) && empty.contains(4) && !empty.contains(1) && !empty.contains(3),
             QJsonDocument(four).toJson().constData());
    const QByteArray junit = readFile(path("halved.xml"));
    // four.pdf and nested/two.pdf fall below the gate. loose.pdf has no reference and adds no
    // failure.
    QVERIFY2(junit.contains("failures=\"2\"") && junit.contains("<failure type=\"score\""),
             junit.constData());

    // compare names what happened: every second page dropped, and lost.
    const ProbeResult c = runProbe({"compare", path("bundled"), path("halved"), "--json",
                                    path("compare.json"), "--junit", path("compare.xml")},
                                   probeEnvironment());
    QCOMPARE(c.exitCode, 1);
    QVERIFY2(c.out.contains("causes: ") && c.out.contains("dropped"), c.out.constData());
    const QJsonArray documents = QJsonDocument::fromJson(readFile(path("compare.json")))
                                     .object()
                                     .value("documents")
                                     .toArray();
    // Without this flag the test would pass when the report had no entry for four.pdf, or no
    // dropped cause in it, as the checks inside the loop would then never run.
    bool found = false;
    for (const QJsonValue& d : documents) {
        if (d.toObject().value("document").toString() != "four.pdf") {
            continue;
        }
        for (const QJsonValue& cause : d.toObject().value("causes").toArray()) {
            if (cause.toObject().value("cause").toString() == "dropped") {
                found = true;
                QCOMPARE(cause.toObject().value("lost_pages").toArray(), (QJsonArray{2, 4}));
                // In trueText a page has nine words, "Folivox test page 2" and five more, and the
                // "page 2" line of the request adds two. Ten for each of the two lost pages is a
                // floor below that.
                QVERIFY(cause.toObject().value("words").toInt() >= 2 * 10);
            }
        }
    }
    QVERIFY2(found, readFile(path("compare.json")).constData());
    QVERIFY(c.out.contains("text causes:") && c.out.contains("dropped 2"));
    // The JUnit failure's message says it too.
    const QByteArray xml = readFile(path("compare.xml"));
    // Finds the first text failure, which has to be four.pdf's: only that document can have lost
    // page 4.
    const qsizetype failure = xml.indexOf("<failure type=\"text\" message=\"text agreement");
    QVERIFY2(failure >= 0, xml.constData());
    // Cut at the end of the opening tag, so the causes must stand in the message attribute and not
    // just in the text after it.
    const QByteArray message = xml.mid(failure, xml.indexOf('>', failure) - failure);
    QVERIFY2(message.contains("causes: ") && message.contains("(lost: 2, 4)"), message.constData());
}

void CorpusScoreTest::anotherExtractorsTexts() {
    // pdftotext's texts, in a folder that holds the PDFs as well, scored
    // beside the run; references named either way.
    const QString texts = path("pdftotext");
    QVERIFY(QDir().mkpath(texts + "/nested"));
    for (const char* name : {"four", "nested/two"}) {
        const QString pdf = texts + "/" + name + ".pdf";
        QVERIFY(QFile::copy(path("pdfs/") + name + ".pdf", pdf));
        // Needs pdftotext on the machine. If runTool returns false the test fails; it is not
        // skipped.
        QVERIFY(runTool("pdftotext", {pdf, texts + "/" + name + ".txt"}));
    }
    const QString truth = path("named");
    // One reference is named without ".pdf" and the next with it, and both must find their
    // document.
    QVERIFY(writeFile(truth + "/four.txt", trueText(4)));
    QVERIFY(writeFile(truth + "/nested/two.pdf.txt", trueText(2)));
    // For now this reference has neither a document in the run nor a text in the folder, which
    // makes the count below 2 of 3.
    const QString longName = "a document whose name is far too long for the table's column.pdf";
    QVERIFY(writeFile(truth + "/" + longName + ".txt", trueText(1)));
    ProbeResult r = runProbe({"score", path("bundled"), "--texts", texts, "--truth", truth,
                              "--min-score", "0.95", "--json", path("beside.json")},
                             probeEnvironment());
    QVERIFY2(r.exitCode == 0, r.out.constData());
    QVERIFY2(r.out.contains("references:         2 of 3 matched"), r.out.constData());
    // A source goes by the last part of its folder's name, and each must have its own entry for
    // four.pdf.
    for (const char* source : {"bundled", "pdftotext"}) {
        bool found = false;
        for (const QJsonValue& v : QJsonDocument::fromJson(readFile(path("beside.json")))
                                       .object()
                                       .value("documents")
                                       .toArray()) {
            const QJsonObject d = v.toObject();
            if (d.value("source").toString() == source && d.value("document") == "four.pdf") {
                found = true;
                QVERIFY2(d.value("characters").toDouble() >= 0.99, r.out.constData());
                QCOMPARE(d.value("f1").toDouble(), 1.0);
                QCOMPARE(d.value("agreement").toDouble(), 1.0);
            }
        }
        QVERIFY2(found, source);
    }

    // The texts alone: every reference is a document; the long name is cut
    // so that its figures stand under their heading.
    QVERIFY(writeFile(texts + "/" + longName + ".txt", trueText(1)));
    // Scored with no run folder at all. The long document's text was written only just before, so
    // that the first score could not match it.
    r = runProbe({"score", "--texts", texts, "--truth", truth}, probeEnvironment());
    QVERIFY2(r.exitCode == 0, r.out.constData());
    // Decoded before columns are measured: the ellipsis is one character in a QString but three
    // bytes in UTF-8, which would shift the cut line's figures by two.
    const QStringList lines = QString::fromUtf8(r.out).split('\n');
    const qsizetype column = lines[0].indexOf("characters");
    bool cut = false;
    for (const QString& line : lines) {
        if (line.startsWith("a document") || line.startsWith("four") || line.startsWith("nested")) {
            // The first number with four decimals must begin exactly under the heading
            // "characters".
            QCOMPARE(line.indexOf(QRegularExpression("\\d\\.\\d{4}")), column);
            // Stays true once a shortened line was seen. Both ends of the name have to survive
            // around the ellipsis, so the file's ending remains readable.
            cut = cut || (line.startsWith("a document whose ") &&
                          line.contains(QString::fromUtf8("…")) && line.contains(" column.pdf  "));
        }
    }
    QVERIFY2(cut, r.out.constData());
}

// An empty "reference" means that no folder is made at all, whereas empty "bytes" still write a
// file, an empty one. "says" is looked for in stdout and stderr together.
void CorpusScoreTest::badInput_data() {
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::newRow("no reference folder")
        << QString() << QByteArray() << QStringList{} << 2 << "the reference folder";
    // The byte 0xe9 follows "caf", so its offset is 3 counted from 0. No gate is given, hence exit
    // code 0 despite the missing score.
    QTest::newRow("a reference that is no UTF-8")
        << "four.pdf.txt" << QByteArray("caf\xe9\n") << QStringList{} << 0
        << "n/a: the reference is not UTF-8 (byte 3)";
    // Here the document has a reference and a gate, so it fails by name rather than as "nothing
    // scored".
    QTest::newRow("an empty reference")
        << "four.pdf.txt" << QByteArray() << QStringList{"--min-score", "0.5"} << 1 << "four.pdf";
    // A gate that checked nothing does not pass.
    QTest::newRow("no reference matches")
        << "other.pdf.txt" << QByteArray("text\n") << QStringList{"--min-score", "0.5"} << 1
        << "FAILED: nothing scored";
    // The reference fits four.pdf, which leaves the folder of texts as the only thing wrong.
    QTest::newRow("no folder of texts")
        << "four.pdf.txt" << QByteArray("text\n") << QStringList{"--texts", "/nonexistent"} << 2
        << "the folder of texts '/nonexistent' is not there";
}

void CorpusScoreTest::badInput() {
    QFETCH(QString, reference);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, extra);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    // The row's name gives each row its own folder, for instance "bad-an-empty-reference", so no
    // row finds another's reference.
    const QString truth = path(QString("bad-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    if (!reference.isEmpty()) {
        QVERIFY(writeFile(truth + "/" + reference, bytes));
    }
    const ProbeResult r = runProbe(QStringList{"score", path("bundled"), "--truth", truth} + extra,
                                   probeEnvironment());
    QVERIFY(!r.crashed);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2((r.out + r.err).contains(says.toUtf8()), (r.out + r.err).constData());
}

QTEST_GUILESS_MAIN(CorpusScoreTest)
#include "tst_corpus_score.moc"
