// folivox-probe reduce over PDFs made by make_test_pdf with marker words,
// and a library of the tests' own that fails on the markers of the pages it
// reads (marked.cpp): the reduced file keeps the marker's page, within it
// little more than the marker, and the outcome.
#include "Probe.h"

#include <QJsonArray>
#include <QTemporaryDir>

namespace {

// Makes PDFs whose marked pages cause a known failure, runs folivox-probe reduce on them and
// checks the exit code, the JSON report and the reduced file. The helpers build the input with
// make_test_pdf and, for hangs outside the page text, with a qpdf JSON update; qpdf and pdftotext
// then judge the result independently of the library being tested. The tests go from single
// documents to refused input and whole runs, whose folders an earlier probe run has to fill first.
// All of them work in one temporary folder, so file names are kept apart or the files are written
// anew.
const QString kMarked = QStringLiteral(MARKED_DIR);
// The regression tests take this library as the new build and kMarked as the base.
const QString kGarble = QStringLiteral(GARBLE_DIR);
const QString kHangs = QStringLiteral(HANGS_DIR);

// make_test_pdf's pages with markers, "K:WORD" each.
bool makePdf(const QString& path, int pages, const QStringList& markers, bool dense = false) {
    QStringList arguments;
    if (dense) {
        arguments << "--dense";
    }
    for (const QString& m : markers) {
        arguments << "--marker" << m;
    }
    arguments << path << QString::number(pages);
    return runTool(QStringLiteral(MAKE_TEST_PDF), arguments);
}

QString pdfText(const QString& path) {
    QProcess p;
    p.start("pdftotext", {path, "-"});
    p.waitForFinished(30000);
    // simplified turns line ends and the form feeds between pages into single spaces, so the words
    // of two pages compare as "PAIRA PAIRB".
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

bool qpdfChecks(const QString& path) {
    return runTool(QStandardPaths::findExecutable("qpdf"), {"--check", path});
}

QJsonObject jsonOf(const QString& path) {
    // Text that does not parse gives an empty object; the lookups in it then give empty values,
    // and the comparisons in the tests fail instead of crashing.
    return QJsonDocument::fromJson(readFile(path)).object();
}

// The numbers are pages of the input, not of the reduced file: a one-page result can well report
// page 4.
QList<int> pagesOf(const QJsonObject& report) {
    QList<int> pages;
    for (const QJsonValue& v : report.value("pages_kept").toArray()) {
        pages << v.toInt();
    }
    return pages;
}

// Objects added to a PDF of make_test_pdf's by qpdf's JSON update, and its
// catalog and page given new entries: `kind` "form", a form whose field tree
// loops beside ordinary fields, a name tree, an open action, outlines and
// metadata; "jbig2", a JBIG2 image, drawn by a page whose 100 kB content
// stream is JBIG2 data too, which qpdf cannot decode.
bool makeHangingPdf(const QString& out, const QString& kind) {
    const QString base = out + ".base.pdf";
    if (!makePdf(base, 1, {})) {
        return false;
    }
    QProcess dump;
    // The dictionaries are enough to find the catalog and the page, so the stream data is left out
    // of the dump.
    dump.start("qpdf", {"--json-output", "--json-stream-data=none", base});
    dump.waitForFinished(30000);
    // The "qpdf" array has two parts: a header with the highest object number, and the objects,
    // keyed "obj:1 0 R" and so on, with "trailer" beside them.
    const QJsonArray whole =
        QJsonDocument::fromJson(dump.readAllStandardOutput()).object().value("qpdf").toArray();
    const QJsonObject objects = whole.at(1).toObject();
    const QString root =
        objects.value("trailer").toObject().value("value").toObject().value("/Root").toString();
    QString page;
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        if (it.value().toObject().value("value").toObject().value("/Type") == "/Page") {
            // Dropping "obj:" leaves the bare reference, such as "3 0 R", which serves both as a
            // value in other objects and, with the prefix put back, as a key. The base has a
            // single page, so there is one match.
            page = it.key().mid(4);
        }
    }
    // Starts at the highest number in use and is raised before each object is added, so new
    // objects never replace old ones: after 9 the first one added is "10 0 R".
    int next = whole.at(0).toObject().value("maxobjectid").toInt();
    const auto ref = [](int n) {
        return QString("%1 0 R").arg(n);
    };
    QJsonObject added;
    // Returns the reference of the new object, so that objects added later can point to it.
    const auto add = [&](const QJsonObject& value) {
        added.insert("obj:" + ref(++next), QJsonObject{{"value", value}});
        return ref(next);
    };
    // qpdf's JSON carries stream data as base64. The filter named in the dictionary is not applied
    // here, so the data must already be in the form the dictionary claims.
    const auto addStream = [&](const QJsonObject& dict, const QByteArray& data) {
        added.insert("obj:" + ref(++next),
                     QJsonObject{{"stream", QJsonObject{{"dict", dict},
                                                        {"data", QString(data.toBase64())}}}});
        return ref(next);
    };
    // These are copies. The entries set on them below reach the file only when both are put into
    // the update at the end, where each replaces its whole object.
    QJsonObject catalog = objects.value("obj:" + root).toObject().value("value").toObject();
    QJsonObject pageValue = objects.value("obj:" + page).toObject().value("value").toObject();
    if (kind == "form") {
        // In qpdf's JSON a string that starts with "/" is a name, one that starts with "u:" is
        // text, and one like "5 0 R" is a reference.
        const QString helvetica = add({{"/Type", "/Font"},
                                       {"/Subtype", "/Type1"},
                                       {"/BaseFont", "/Helvetica"},
                                       {"/Encoding", "/WinAnsiEncoding"}});
        QJsonArray fields, widgets;
        // A fixed seed gives the same boxes in each run of the test, so the sizes compared later
        // do not vary.
        quint32 state = 2024;
        for (int i = 0; i < 3; ++i) {
            // Each field's appearance: boxes of many shades, as a drawn form has.
            QByteArray drawn;
            for (int k = 0; k < 60; ++k) {
                // The multiplication wraps at 32 bits, as intended for this generator. The
                // remainder is printed after "0." without leading zeros: 7 becomes 0.7, not 0.007,
                // but the shade always stays between 0 and 1.
                state = state * 1103515245u + 12345u;
                drawn += QByteArray("q 0.") + QByteArray::number(state % 1000) + " g " +
                         QByteArray::number((state >> 10) % 228) + " " +
                         QByteArray::number((state >> 18) % 20) + " 4 3 re f Q\n";
            }
            const QString appearance = addStream({{"/Type", "/XObject"},
                                                  {"/Subtype", "/Form"},
                                                  {"/BBox", QJsonArray{0, 0, 228, 20}}},
                                                 drawn);
            // Field and widget in one dictionary, so the same reference goes into the form's field
            // list and the page's annotations. Each rectangle is 228 by 20, the size of the
            // appearance's box; the third spans 520 to 540 in height.
            const QString field = add(
                {{"/Type", "/Annot"},
                 {"/Subtype", "/Widget"},
                 {"/FT", "/Tx"},
                 {"/T", QString("u:field%1").arg(i)},
                 {"/V", QString("u:the value of field %1").arg(i)},
                 {"/Rect", QJsonArray{72, 600 - 40 * i, 300, 620 - 40 * i}},
                 {"/P", page},
                 {"/F", 4},
                 {"/DA", "u:/Helv 12 Tf 0 g"},
                 {"/AP", QJsonObject{{"/N", appearance}}},
                 {"/MK", QJsonObject{{"/BG", QJsonArray{1, 1, 1}}, {"/BC", QJsonArray{0, 0, 0}}}}});
            fields.append(field);
            widgets.append(field);
        }
        // A field whose kid has it as its kid.
        const QString outer = ref(next + 1), inner = ref(next + 2);
        add({{"/FT", "/Tx"}, {"/T", "u:outer"}, {"/Kids", QJsonArray{inner}}, {"/Ff", 0}});
        add({{"/T", "u:inner"}, {"/Parent", outer}, {"/Kids", QJsonArray{outer}}});
        // Put among the fields but not the widgets: the loop is reached through the catalog's
        // form, not through the page's annotations.
        fields.append(outer);
        const QString form =
            add({{"/Fields", fields},
                 {"/DR", QJsonObject{{"/Font", QJsonObject{{"/Helv", helvetica}}}}},
                 {"/DA", "u:/Helv 0 Tf 0 g"},
                 {"/NeedAppearances", true}});
        const QString script =
            add({{"/S", "/JavaScript"}, {"/JS", "u:app.alert(\"the form is open\");"}});
        const QString names =
            add({{"/JavaScript", QJsonObject{{"/Names", QJsonArray{"u:init", script}}}}});
        // Again numbers taken ahead: the outline root is this one and its three items are the next
        // three, so nothing else may be added until the loop below is done.
        const int outlines = next + 1;
        add({{"/Type", "/Outlines"},
             {"/First", ref(outlines + 1)},
             {"/Last", ref(outlines + 3)},
             {"/Count", 3}});
        // Item k gets the number outlines + 1 + k. For k = 1 that is outlines + 2, with outlines +
        // 1 before it and outlines + 3 after it; the first has no /Prev and the last no /Next.
        for (int k = 0; k < 3; ++k) {
            QJsonObject item{{"/Title", QString("u:Chapter %1").arg(k + 1)},
                             {"/Parent", ref(outlines)},
                             {"/Dest", QJsonArray{page, "/XYZ", 0, 792, 0}}};
            if (k > 0) {
                item.insert("/Prev", ref(outlines + k));
            }
            if (k < 2) {
                item.insert("/Next", ref(outlines + k + 2));
            }
            add(item);
        }
        const QString metadata = addStream(
            {{"/Type", "/Metadata"}, {"/Subtype", "/XML"}},
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
            "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt>"
            "<rdf:li xml:lang=\"x-default\">A form that loops</rdf:li></rdf:Alt></dc:title>"
            "</rdf:Description></rdf:RDF></x:xmpmeta>");
        catalog.insert("/AcroForm", form);
        catalog.insert("/Names", names);
        // The same script object as in the name tree, so removing just one of the two entries
        // still leaves it in use.
        catalog.insert("/OpenAction", script);
        catalog.insert("/Outlines", ref(outlines));
        catalog.insert("/PageMode", "/UseOutlines");
        catalog.insert("/Metadata", metadata);
        pageValue.insert("/Annots", widgets);
    } else {
        // Noise, as compressed data looks; the same every run.
        QByteArray noise;
        quint32 state = 12345;
        for (int i = 0; i < 103000; ++i) {
            state = state * 1103515245u + 12345u;
            // The top byte is taken because the low bits of such a generator repeat after a short
            // period, which would make the noise compressible.
            noise.append(static_cast<char>(state >> 24));
        }
        // Takes the place of the page's own content. The first 100000 bytes of noise go here and
        // the remaining 3000 into the image.
        pageValue.insert("/Contents", addStream({{"/Filter", "/JBIG2Decode"}}, noise.left(100000)));
        const QString image = addStream({{"/Type", "/XObject"},
                                         {"/Subtype", "/Image"},
                                         {"/Width", 64},
                                         {"/Height", 64},
                                         {"/BitsPerComponent", 1},
                                         {"/ColorSpace", "/DeviceGray"},
                                         {"/Filter", "/JBIG2Decode"}},
                                        noise.mid(100000));
        // The page may hold its resources directly or refer to them. With a reference, the object
        // referred to has to be replaced, since the page keeps just the reference; a direct
        // dictionary is put back into the page.
        const QJsonValue resources = pageValue.value("/Resources");
        const QString key = resources.isString() ? "obj:" + resources.toString() : QString();
        QJsonObject value = resources.isString()
                                ? objects.value(key).toObject().value("value").toObject()
                                : resources.toObject();
        value.insert("/XObject", QJsonObject{{"/Im1", image}});
        if (resources.isString()) {
            added.insert(key, QJsonObject{{"value", value}});
        } else {
            pageValue.insert("/Resources", value);
        }
    }
    // The catalog and the page keep their numbers, so the references to them in the base file stay
    // valid.
    added.insert("obj:" + root, QJsonObject{{"value", catalog}});
    added.insert("obj:" + page, QJsonObject{{"value", pageValue}});
    // An update holds just the new and the changed objects; qpdf takes the others from the base
    // file. The highest object number in the header must cover those added above.
    const QJsonObject update{
        {"qpdf", QJsonArray{QJsonObject{{"jsonversion", 2},
                                        {"pushedinheritedpageresources", false},
                                        {"calledgetallpages", false},
                                        {"maxobjectid", next}},
                            added}}};
    const QString json = out + ".json";
    if (!writeFile(json, QJsonDocument(update).toJson())) {
        return false;
    }
    QProcess qpdf;
    qpdf.start("qpdf", {"--update-from-json=" + json, base, out});
    qpdf.waitForFinished(30000);
    if (qpdf.exitCode() != 0) {
        qWarning("qpdf: %s", qpdf.readAllStandardError().constData());
    }
    // Stricter than a file having been written: qpdf ends with 3 when it merely warns, and that
    // counts as a failure here too.
    return qpdf.exitStatus() == QProcess::NormalExit && qpdf.exitCode() == 0;
}

// Used by each test but the Ctrl+C one, which needs a terminal. The caller's arguments follow the
// fixed ones, so this serves single files and --run alike.
ProbeResult reduce(const QStringList& arguments,
                   const QProcessEnvironment& env = probeEnvironment()) {
    return runProbe(QStringList{"reduce", "--jobs", "2"} + arguments, env, 300000);
}

} // namespace

// Qt Test calls the private slots in order and runs a test once for each row that the function of
// the same name ending in _data has added.
class TestReduce : public QObject {
    Q_OBJECT

private slots:
    // Called before each test and each row; without a folder the test is failed here instead of in
    // some later file operation.
    void init() { QVERIFY(dir_.isValid()); }

    void reducedToTheMarkersPage_data() {
        QTest::addColumn<QString>("marker");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("kept"); // the status and its detail, as the report says it
        QTest::newRow("crash") << "CRASHMARK" << QStringList{}
                               << "fault (GetFolivox: Access violation";
        QTest::newRow("abort") << "ABORTMARK" << QStringList{} << "SIGABRT";
        // A hang shows itself just by the timeout, and each failing try lasts that long, so a
        // short one keeps the search quick.
        QTest::newRow("hang") << "HANGMARK" << QStringList{"--timeout", "1"} << "timeout";
        QTest::newRow("allocation")
            << "HOGMARK" << QStringList{"--memory-limit", "300"} << "out-of-memory";
    }
    void reducedToTheMarkersPage() {
        QFETCH(QString, marker);
        QFETCH(QStringList, options);
        QFETCH(QString, kept);
        const QString in = dir_.filePath(marker + ".pdf");
        const QString out = dir_.filePath(marker + "-reduced.pdf");
        const QString json = dir_.filePath(marker + ".json");
        // The marker is neither on the first nor on the last page, so pages before and after it
        // have to go.
        QVERIFY(makePdf(in, 6, {"4:" + marker}));
        const ProbeResult r =
            reduce(QStringList{in, "-o", out, "--library", kMarked, "--json", json} + options);
        QVERIFY2(r.exitCode == 0, r.out + r.err);
        const QJsonObject report = jsonOf(json);
        // Checked in the JSON report, while the line for people is checked below: there "4 (1 of
        // 6)" is the page kept, then how many of how many.
        QCOMPARE(pagesOf(report), QList<int>{4});
        QVERIFY2(report.value("kept").toString().contains(kept), r.out);
        // On the reduced file too (a fault's addresses aside, which move).
        QVERIFY(report.value("outcome").toString().contains(kept));
        QVERIFY(r.out.contains("pages:     4 (1 of 6)"));
        QVERIFY(r.out.contains("reproduce: folivox-probe run --library"));
        // The page's other words are gone; the marker, as the original drew it, stays.
        QVERIFY(qpdfChecks(out));
        QCOMPARE(pdfText(out), marker);
        // Less than a quarter of the page content may be left: from 400, at most 99.
        QVERIFY(report.value("content_after").toInt() * 4 < report.value("content_before").toInt());
        QVERIFY(QFileInfo(out).size() < QFileInfo(in).size());
    }

    // A hang whose cause lies outside the pages' text: in what a catalog
    // entry holds, or beside a content stream qpdf cannot decode. Each
    // candidate has a short timeout; the result is checked with the whole.
    void hangsReducedToTheirCause_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("fraction"); // the result at most 1/fraction of the input
        // The two limits differ because a form needs several linked objects to loop, while the
        // second case has one large stream that can go as a whole.
        QTest::newRow("looping form field tree") << "form" << 10;
        QTest::newRow("JBIG2 image, undecodable content") << "jbig2" << 20;
    }
    void hangsReducedToTheirCause() {
        QFETCH(QString, kind);
        QFETCH(int, fraction);
        const QString in = dir_.filePath(kind + ".pdf");
        const QString out = dir_.filePath(kind + "-reduced.pdf");
        const QString json = dir_.filePath(kind + "-report.json");
        QVERIFY(makeHangingPdf(in, kind));
        const ProbeResult r =
            reduce({in, "-o", out, "--library", kHangs, "--timeout", "6", "--json", json});
        QVERIFY2(r.exitCode == 0, r.out + r.err);
        const QJsonObject report = jsonOf(json);
        QVERIFY2(report.value("kept").toString().startsWith("timeout"), r.out);
        // A timeout's text holds no addresses that move, so here the two can be compared as a
        // whole.
        QCOMPARE(report.value("outcome").toString(), report.value("kept").toString());
        // The full timeout given is 6; a candidate gets 2.0, and both the report and the printed
        // text have to say so.
        QCOMPARE(report.value("candidate_timeout").toDouble(), 2.0);
        QVERIFY2(r.out.contains("timeout:   2.0 s a candidate"), r.out);
        const qint64 before = QFileInfo(in).size(), after = QFileInfo(out).size();
        // For the JBIG2 case the input is over 103000 bytes, so a twentieth is a little over 5150:
        // room for the image's 3000 bytes of noise, but not for the 100000 of the content stream.
        QVERIFY2(after * fraction <= before,
                 qPrintable(QString("%1 -> %2 bytes\n").arg(before).arg(after) + r.out));
        QVERIFY(qpdfChecks(out));
    }

    // The library fails only when both markers are in the document.
    void twoPagesTogether() {
        const QString in = dir_.filePath("pair.pdf");
        const QString out = dir_.filePath("pair-reduced.pdf");
        const QString json = dir_.filePath("pair.json");
        // The markers lie far apart: pages 1 to 350 hold one and 351 to 700 the other, so neither
        // half fails alone and simply halving the document gets nowhere.
        QVERIFY(makePdf(in, 700, {"3:PAIRA", "700:PAIRB"}));
        const ProbeResult r = reduce({in, "-o", out, "--library", kMarked, "--json", json});
        QVERIFY2(r.exitCode == 0, r.out + r.err);
        // The parentheses keep the comma inside the braces from splitting the macro's arguments.
        QCOMPARE(pagesOf(jsonOf(json)), (QList<int>{3, 700}));
        QVERIFY(r.out.contains("pages:     3, 700 (2 of 700)"));
        QCOMPARE(pdfText(out), QString("PAIRA PAIRB"));
    }

    void flakyLibraryReportedAsFlaky() {
        const QString in = dir_.filePath("flaky.pdf");
        const QString out = dir_.filePath("flaky-reduced.pdf");
        QVERIFY(makePdf(in, 5, {"2:FLAKYMARK"}));
        QProcessEnvironment env = probeEnvironment();
        // Set for this test alone, in a copy of the usual environment that is handed to reduce.
        env.insert("MARKED_COUNTER", dir_.filePath("calls"));
        const ProbeResult r = reduce({in, "-o", out, "--library", kMarked}, env);
        // Exit code 1 stands for a flaky failure. It differs from 0 for a reduced file, 2 for
        // input that is refused or has nothing to reduce, and 130 for a run stopped by Ctrl+C.
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.out.startsWith("flaky: "), r.out);
        // The tries are listed with their outcomes, and both kinds must be among them, since that
        // is what makes the failure flaky.
        QVERIFY(r.out.contains(": fault") && r.out.contains(": ok"));
        QVERIFY(!QFile::exists(out));
    }

    // The new build loses a marked page's text that the base build reads.
    void regressionBetweenTwoBuilds() {
        const QString in = dir_.filePath("garble.pdf");
        const QString out = dir_.filePath("garble-reduced.pdf");
        const QString json = dir_.filePath("garble.json");
        QVERIFY(makePdf(in, 5, {"3:GARBLEMARK"}));
        const ProbeResult r = reduce({in, "-o", out, "--keep-regression", "--library", kGarble,
                                      "--base-library", kMarked, "--json", json});
        QVERIFY2(r.exitCode == 0, r.out + r.err);
        QCOMPARE(pagesOf(jsonOf(json)), QList<int>{3});
        // pdftotext reads the marker although the new build loses it, so this shows that the word
        // is still in the file and was not reduced away.
        QVERIFY(pdfText(out).contains("GARBLEMARK"));
        // One run of one library cannot show a regression, so the command to reproduce it compares
        // two.
        QVERIFY(r.out.contains("folivox-probe compare"));
        // Both builds agree on a file without the marker: nothing to reduce.
        const QString plain = dir_.filePath("plain.pdf");
        QVERIFY(makePdf(plain, 2, {}));
        // The output name is used by no other test; the outcome is read from the exit code and the
        // message.
        const ProbeResult none =
            reduce({plain, "-o", dir_.filePath("none.pdf"), "--keep-regression", "--library",
                    kGarble, "--base-library", kMarked});
        QCOMPARE(none.exitCode, 2);
        QVERIFY2(none.err.contains("no regression"), none.err);
    }

    void keepText_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("marker");
        QTest::addColumn<QStringList>("keep");
        QTest::addColumn<bool>("markersPage"); // kept, or any one other page
        QTest::addColumn<QString>("text");
        QTest::newRow("containing")
            << kMarked << "needle" << QStringList{"--keep-text", "needle"} << true << "needle";
        // The build that loses the marked page's text: lacking the marker is
        // kept by any one page without it, emptied.
        QTest::newRow("lacking") << kGarble << "GARBLEMARK"
                                 << QStringList{"--keep-text", "GARBLEMARK", "--lacking"} << false
                                 << "";
    }
    void keepText() {
        QFETCH(QString, library);
        QFETCH(QString, marker);
        QFETCH(QStringList, keep);
        QFETCH(bool, markersPage);
        QFETCH(QString, text);
        const QString in = dir_.filePath("needle.pdf");
        const QString out = dir_.filePath("needle-reduced.pdf");
        const QString json = dir_.filePath("needle.json");
        // Both rows write the same file names, so the input is made anew for each with that row's
        // marker.
        QVERIFY(makePdf(in, 4, {"2:" + marker}));
        const ProbeResult r =
            reduce(QStringList{in, "-o", out, "--library", library, "--json", json} + keep);
        QVERIFY2(r.exitCode == 0, r.out + r.err);
        const QList<int> pages = pagesOf(jsonOf(json));
        // Must come before the next check: it ends the test unless there is exactly one page, so
        // the index below is never out of range.
        QCOMPARE(pages.size(), 1);
        // Works for both rows: with true the page must be 2, with false it must be any other.
        QCOMPARE(pages[0] == 2, markersPage);
        QCOMPARE(pdfText(out), text);
    }

    // On a terminal: the progress line, and Ctrl+C leaving the smallest file
    // found so far, whole, in OUT.pdf.
    void ctrlCKeepsTheBestFile() {
        const QString in = dir_.filePath("hang.pdf");
        const QString out = dir_.filePath("hang-reduced.pdf");
        // Each candidate that still has the marker hangs until its timeout of 2, which keeps the
        // search going long enough for the Ctrl+C to arrive in the middle of it.
        QVERIFY(makePdf(in, 8, {"2:HANGMARK"}));
        Terminal terminal;
        QVERIFY(terminal.start(
            {"reduce", "--jobs", "2", "--timeout", "2", in, "-o", out, "--library", kMarked},
            probeEnvironment(), 100));
        // The file has to exist before Ctrl+C is typed; otherwise there would be no best file to
        // keep, and the checks below would have nothing to look at.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 60000);
        QVERIFY(terminal.waitUntilShown("reduce: pages", 30000));
        terminal.type("\x03");
        QVERIFY(terminal.waitForFinished(30000));
        QCOMPARE(terminal.exitCode(), 130);
        QVERIFY(terminal.shown().contains("holds the smallest file found so far"));
        // The check by qpdf shows that the interrupted search left a whole PDF, not one cut off
        // while being written.
        QVERIFY(qpdfChecks(out));
        QVERIFY(pdfText(out).contains("HANGMARK"));
        // No half-written file may stay beside the result.
        QVERIFY(!QFile::exists(out + ".partial"));
    }

    void badInput_data() {
        QTest::addColumn<QString>("input"); // a name in the test's folder
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("message");
        QTest::newRow("no PDF") << "words.pdf"
                                << "out.pdf"
                                << "not a PDF";
        QTest::newRow("qpdf cannot read it") << "junk.pdf"
                                             << "out.pdf"
                                             << "qpdf cannot read it";
        QTest::newRow("a user password") << "locked.pdf"
                                         << "out.pdf"
                                         << "qpdf cannot read it";
        // This row and the next take an input that would fail properly, so the refusal can come
        // just from the output path.
        QTest::newRow("output a folder") << "crash.pdf"
                                         << "folder"
                                         << "is a folder";
        QTest::newRow("output the input") << "crash.pdf"
                                          << "crash.pdf"
                                          << "is the input itself";
        QTest::newRow("no failure") << "fine.pdf"
                                    << "out.pdf"
                                    << "no failure to reduce";
        QTest::newRow("no such file") << "missing.pdf"
                                      << "out.pdf"
                                      << "no such file";
    }
    void badInput() {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QFETCH(QString, message);
        // Made again for each row, and needed by several: it is the input of the two output rows
        // and the source of the locked file. The file of the last row, missing.pdf, is never made.
        const QString crash = dir_.filePath("crash.pdf");
        QVERIFY(makePdf(crash, 3, {"2:CRASHMARK"}));
        QVERIFY(makePdf(dir_.filePath("fine.pdf"), 3, {}));
        // The user password is not empty, so the file cannot be opened without it; the test for an
        // empty one below expects success.
        QVERIFY(runTool(
            QStandardPaths::findExecutable("qpdf"),
            {"--encrypt", "secret", "owner", "256", "--", crash, dir_.filePath("locked.pdf")}));
        QVERIFY(writeFile(dir_.filePath("words.pdf"), "Just words, no PDF.\n"));
        // It has the header of a PDF, which words.pdf lacks, so it gets past the check for that
        // and is refused by qpdf instead.
        QVERIFY(writeFile(dir_.filePath("junk.pdf"), "%PDF-1.7\nnothing a PDF holds\n"));
        QVERIFY(QDir(dir_.path()).mkpath("folder"));
        const QString out = dir_.filePath(output);
        // Plants an older result to see that it survives. The check matters: where the output is
        // the input itself, writing here would destroy crash.pdf, and a folder cannot be written
        // to.
        if (!QFileInfo(out).exists()) {
            QVERIFY(writeFile(out, "a previous result\n"));
        }
        // A folder has no bytes to compare; the same isFile test below then skips the comparison.
        const QByteArray before = QFileInfo(out).isFile() ? readFile(out) : QByteArray();
        const ProbeResult r = reduce({dir_.filePath(input), "-o", out, "--library", kMarked});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(message.toUtf8()), r.err);
        QVERIFY(r.out.isEmpty());
        if (QFileInfo(out).isFile()) {
            // A refused call must leave the file at the output path as it was, byte for byte,
            // whether an older result or the input.
            QCOMPARE(readFile(out), before);
        }
    }

    // qpdf repairs a wrong cross-reference offset; an empty user password
    // opens as viewers open it; the reduced files are neither.
    void repairedAndEncrypted_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("damaged") << "damaged";
        QTest::newRow("encrypted, empty user password") << "encrypted";
    }
    void repairedAndEncrypted() {
        QFETCH(QString, kind);
        const QString made = dir_.filePath("made.pdf");
        const QString in = dir_.filePath(kind + ".pdf");
        const QString out = dir_.filePath(kind + "-reduced.pdf");
        const QString json = dir_.filePath(kind + ".json");
        QVERIFY(makePdf(made, 4, {"3:CRASHMARK"}));
        if (kind == "damaged") {
            QByteArray bytes = readFile(made);
            // The last one counts, as readers look for it from the end of the file; lastIndexOf
            // gives -1 if there is none, which the next check catches.
            const qsizetype at = bytes.lastIndexOf("startxref\n");
            QVERIFY(at > 0);
            // Everything from the keyword to the end is replaced. Byte 17 is near the start of the
            // file, where no cross-reference table is, so a reader has to rebuild it by scanning
            // the objects.
            bytes.replace(at, bytes.size() - at, "startxref\n17\n%%EOF\n");
            QVERIFY(writeFile(in, bytes));
        } else {
            QVERIFY(runTool(QStandardPaths::findExecutable("qpdf"),
                            {"--encrypt", "", "owner", "256", "--", made, in}));
        }
        const ProbeResult r = reduce({in, "-o", out, "--library", kMarked, "--json", json});
        QVERIFY2(r.exitCode == 0, r.out + r.err);
        QCOMPARE(pagesOf(jsonOf(json)), QList<int>{3});
        QVERIFY(qpdfChecks(out));
        QCOMPARE(pdfText(out), QString("CRASHMARK"));
    }

    // Every failure of a run, each once: a second pass skips what is done.
    void failuresOfARun() {
        const QString corpus = dir_.filePath("corpus");
        QVERIFY(QDir().mkpath(corpus + "/nested"));
        // In a subfolder, to show how names are made flat: nested/crash.pdf becomes
        // nested__crash.pdf in the output folder.
        QVERIFY(makePdf(corpus + "/nested/crash.pdf", 4, {"2:CRASHMARK"}));
        QVERIFY(makePdf(corpus + "/fine.pdf", 2, {}));
        const QString runDir = dir_.filePath("run");
        const ProbeResult run = runProbe(
            {"run", "--quiet", "--library", kMarked, "-o", runDir, corpus}, probeEnvironment());
        QCOMPARE(run.exitCode, 1);
        const QString reduced = dir_.filePath("reduced");
        // No library is named here: reduce has to learn from the run folder which library and
        // which documents to use.
        const ProbeResult r = reduce({"--run", runDir, "-o", reduced});
        QVERIFY2(r.exitCode == 0, r.out + r.err);
        // fine.pdf did not fail and so has no file here. entryList sorts by name, which makes the
        // comparison of whole lists possible.
        QCOMPARE(QDir(reduced).entryList(QDir::Files),
                 (QStringList{"nested__crash.pdf", "nested__crash.pdf.json", "summary.json"}));
        QCOMPARE(pagesOf(jsonOf(reduced + "/nested__crash.pdf.json")), QList<int>{2});
        const QJsonArray documents = jsonOf(reduced + "/summary.json").value("documents").toArray();
        QCOMPARE(documents.size(), 1);
        QCOMPARE(documents[0].toObject().value("reduced").toString(), QString("nested__crash.pdf"));
        const ProbeResult again = reduce({"--run", runDir, "-o", reduced});
        QCOMPARE(again.exitCode, 0);
        QVERIFY2(again.out.contains("already reduced"), again.out);

        // The run knows its reduced files, until the PDF they came from changes.
        const QString reducedFile = QDir(reduced).absoluteFilePath("nested__crash.pdf");
        const ProbeResult summary = runProbe({"summary", runDir}, probeEnvironment());
        QCOMPARE(summary.exitCode, 0);
        QVERIFY2(summary.out.contains(
                     ("nested/crash.pdf: " + reducedFile + " (reduced; page 2 of 4").toUtf8()),
                 summary.out);
        // The new file has another page count and the marker on another page, so the reduced file
        // and its "page 2 of 4" no longer describe it.
        QVERIFY(makePdf(corpus + "/nested/crash.pdf", 5, {"3:CRASHMARK"}));
        // The run has to be repeated for the change to be noticed. It ends with 1 again because
        // the new file still crashes the library.
        QCOMPARE(runProbe({"run", "--quiet", "--library", kMarked, "-o", runDir, corpus},
                          probeEnvironment())
                     .exitCode,
                 1);
        const ProbeResult changed = runProbe({"summary", runDir}, probeEnvironment());
        QVERIFY2(!changed.out.contains(reducedFile.toUtf8()), changed.out);
    }

    // With a base run: the documents whose text regressed, against the
    // base run's library; the one that reads the same is left alone.
    void regressionsOfARun() {
        const QString corpus = dir_.filePath("texts");
        QVERIFY(QDir().mkpath(corpus));
        // kMarked reads this marker like any other word, while kGarble loses the text of its page.
        QVERIFY(makePdf(corpus + "/garbled.pdf", 3, {"2:GARBLEMARK"}));
        QVERIFY(makePdf(corpus + "/same.pdf", 2, {}));
        const QString baseRun = dir_.filePath("base-run");
        const QString newRun = dir_.filePath("new-run");
        QCOMPARE(runProbe({"run", "--quiet", "--library", kMarked, "-o", baseRun, corpus},
                          probeEnvironment())
                     .exitCode,
                 0);
        // Also 0: lost text is no failure within a single run, and it shows up just when the two
        // runs are compared.
        QCOMPARE(runProbe({"run", "--quiet", "--library", kGarble, "-o", newRun, corpus},
                          probeEnvironment())
                     .exitCode,
                 0);
        const QString reduced = dir_.filePath("regressed");
        // As with a single run, the libraries are not named: the new one comes from the folder
        // after --run, the base from the one after --base.
        const ProbeResult r = reduce({"--run", newRun, "--base", baseRun, "-o", reduced});
        QVERIFY2(r.exitCode == 0, r.out + r.err);
        // same.pdf is missing from the list because both libraries read the same text from it.
        QCOMPARE(QDir(reduced).entryList(QDir::Files),
                 (QStringList{"garbled.pdf", "garbled.pdf.json", "summary.json"}));
        QCOMPARE(pagesOf(jsonOf(reduced + "/garbled.pdf.json")), QList<int>{2});
        QVERIFY(pdfText(reduced + "/garbled.pdf").contains("GARBLEMARK"));
    }

private:
    // Lives as long as the test object and is deleted with it, so files stay from one test to the
    // next, and a name used twice must be written again first.
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(TestReduce)
#include "tst_corpus_reduce.moc"
