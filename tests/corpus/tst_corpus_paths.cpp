// The paths folivox-probe hands back to the user: the library a run was
// given, named as given wherever the run is shown or run again, and the
// outputs of its commands, which never land on a run they read or on a
// document of its corpus.

#include "Probe.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

class CorpusPathsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void theLibraryIsNamedAsGiven();
    void aChangedLibraryIsSaidToBeAndRun();
    void outputsAreRefusedWhereTheyWouldOverwrite_data();
    void outputsAreRefusedWhereTheyWouldOverwrite();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
    // Empty until initTestCase() gives it its folder and rules file; not to be used before that.
    StandinCorpus corpus{QString(), QString()};
    QString library; // a file, staged by run
    // Hex digest of library, taken right after the copy. The digests in run.json, in the report's
    // commands and in the messages are compared with it.
    QByteArray librarySha;
};

namespace {

QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The report's data file of one document, as the page reads it: JSON in a
// string literal, its quotes and backslashes escaped.
QJsonObject reportDocument(const QString& reportDir, int index) {
    // The index is the document's place in the report, not in the corpus, so a caller has to check
    // the "name" in the result. An empty object comes back when the JSON.parse call is not found
    // in the script.
    const QByteArray script = readFile(reportDir + "/data/docs/" + QString::number(index) + ".js");
    const QByteArray open = "JSON.parse('";
    const qsizetype start = script.indexOf(open);
    // Searched from the end, because the same characters might also occur within the document's
    // data.
    const qsizetype end = script.lastIndexOf("'));");
    if (start < 0 || end < start) {
        return {};
    }
    QByteArray json;
    for (qsizetype i = start + open.size(); i < end; ++i) {
        // Drops the escaping backslash and takes the next character as it is. Two backslashes and
        // an n in the script become one backslash and an n, which the JSON parser then reads as a
        // line break.
        json += script[i] == '\\' ? script[++i] : script[i];
    }
    return QJsonDocument::fromJson(json).object();
}

} // namespace

void CorpusPathsTest::initTestCase() {
    QVERIFY(dir.isValid());
    corpus = StandinCorpus(path("pdfs"), path("pdfs.rules"));
    corpus.add("one.pdf", "text\tthe first text");
    // This rule makes the library fault on two.pdf. That gives every run of the whole corpus exit
    // code 1, and the report a document that did not go well.
    corpus.add("two.pdf", "segv");
    QVERIFY(corpus.write());
    // A build of the user's own, in a folder of its own, under its usual name.
    library = path("build/release/bin/libFolivox.so");
    QVERIFY(QDir().mkpath(QFileInfo(library).path()));
    QVERIFY(QFile::copy(QStringLiteral(STANDIN_PLAIN_DIR) + "/libFolivox.so", library));
    librarySha = sha256(readFile(library));
    // Two runs of the same library and corpus, so that compare and report have two sides to work
    // on.
    for (const char* name : {"base", "new"}) {
        const ProbeResult r =
            runProbe({"run", "--library", library, "--quiet", "-o", path(name), corpus.folder()},
                     probeEnvironment(corpus.rules()));
        QVERIFY2(r.exitCode == 1, r.err.constData()); // two.pdf faults
    }
}

void CorpusPathsTest::theLibraryIsNamedAsGiven() {
    const QJsonObject info = QJsonDocument::fromJson(readFile(path("new/run.json")))
                                 .object()
                                 .value("library")
                                 .toObject();
    QCOMPARE(info.value("path").toString(), library);
    QCOMPARE(info.value("sha256").toString().toUtf8(), librarySha);
    // Only the presence of the key is checked, not what it holds.
    QVERIFY(info.contains("build_id"));

    const ProbeResult summary = runProbe({"summary", path("new")}, probeEnvironment());
    QVERIFY2(summary.out.contains(("library:   " + library).toUtf8()), summary.out.constData());

    const ProbeResult report = runProbe({"report", path("new"), "--base", path("base"),
                                         "--render-pages", "0", "-o", path("report")},
                                        probeEnvironment());
    QVERIFY2(report.exitCode == 0, report.err.constData());
    QVERIFY2(report.out.contains((path("report") + "/index.html").toUtf8()),
             report.out.constData());
    // Chromium starts as root only without its sandbox.
    QVERIFY2(report.out.contains(::geteuid() == 0 ? "chromium --no-sandbox " : "xdg-open "),
             report.out.constData());
    const QByteArray overview = readFile(path("report/data/overview.js"));
    QVERIFY(overview.contains(("\"path\":\"" + library + "\"").toUtf8()));
    // The run loads a staged copy of the library from a folder whose name starts with
    // "folivox-probe-". None of the report's data may show that folder, only the path the user
    // gave.
    for (const QByteArray& shown : {overview, readFile(path("report/data/docs/0.js")),
                                    readFile(path("report/data/docs/1.js"))}) {
        QVERIFY2(!shown.contains("folivox-probe-"), "the staged copy's folder is named");
    }

    // Each side's command runs the document again with the library given.
    QJsonObject doc = reportDocument(path("report"), 0);
    // The report chooses the order of its documents, so one.pdf may be at either index.
    if (doc.value("name").toString() != "one.pdf") {
        doc = reportDocument(path("report"), 1);
    }
    QCOMPARE(doc.value("name").toString(), QString("one.pdf"));
    for (const char* side : {"base", "new"}) {
        QString command = doc.value(side).toObject().value("command").toString();
        QVERIFY2(command.contains("--library " + library + " --library-sha256 " + librarySha),
                 qPrintable(command));
        // The command writes to a folder under /tmp. It is redirected into the test's own folder,
        // where the result can be read, the two sides stay apart and everything is removed at the
        // end.
        command.replace(QRegularExpression("-o /tmp/folivox-rerun-\\w+"),
                        "-o " + path(QString("rerun-") + side));
        QProcess shell;
        shell.setProcessEnvironment(probeEnvironment(corpus.rules()));
        // Passed to a shell as one string, as a user would paste it, so its quoting and its word
        // breaks are tested too.
        shell.start("sh", {"-c", command});
        QVERIFY(shell.waitForFinished(60000));
        QVERIFY2(shell.exitCode() == 0, shell.readAllStandardError().constData());
        QVERIFY2(!shell.readAllStandardError().contains("changed"), "the library did not change");
        QCOMPARE(
            records(path(QString("rerun-") + side)).value("one.pdf").value("status").toString(),
            QString("ok"));
    }
}

// Rebuilt since the run: said, and run as it is now, by a command that runs
// a document again and by reduce --run alike.
void CorpusPathsTest::aChangedLibraryIsSaidToBeAndRun() {
    const QString changed = path("changed/libFolivox.so");
    QVERIFY(QDir().mkpath(path("changed")));
    QVERIFY(QFile::copy(library, changed));
    ProbeResult r = runProbe({"run", "--library", changed, "--quiet", "-o", path("changed-run"),
                              corpus.folder() + "/two.pdf"},
                             probeEnvironment(corpus.rules()));
    QCOMPARE(r.exitCode, 1);
    {
        QFile grown(changed); // trailing bytes, which the loader never reads
        QVERIFY(grown.open(QIODevice::Append));
        QVERIFY(grown.write("rebuilt") == 7);
    }
    const QByteArray now = sha256(readFile(changed));

    // The digest passed is that of the library before the bytes were added, so it no longer fits
    // the file.
    r = runProbe({"run", "--library", changed, "--library-sha256", QString(librarySha), "-o",
                  path("rerun-changed"), corpus.folder() + "/one.pdf"},
                 probeEnvironment(corpus.rules()));
    // A digest that does not fit is a notice and no refusal: the run still ends with 0, and the
    // message gives both digests.
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY2(r.err.contains("has changed since it was recorded (sha256 " + librarySha + ", now " +
                            now + ")"),
             r.err.constData());
    const QJsonObject info = QJsonDocument::fromJson(readFile(path("rerun-changed/run.json")))
                                 .object()
                                 .value("library")
                                 .toObject();
    // The new run records the digest of the library it really used, not the one it was told to
    // expect.
    QCOMPARE(info.value("sha256").toString().toUtf8(), now);

    // The stand-in's documents are no PDFs: the reason says so, and the
    // summary keeps it.
    r = runProbe({"reduce", "--run", path("changed-run"), "--quiet", "-o", path("reduced")},
                 probeEnvironment(corpus.rules()));
    // The run holds two.pdf alone, and that is skipped, so nothing was reduced and the exit code
    // is 1.
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("has changed since the run (sha256 " + librarySha), r.err.constData());
    QVERIFY2(r.out.contains("two.pdf: skipped: ") && r.out.contains("not a PDF"),
             r.out.constData());
    const QJsonArray documents = QJsonDocument::fromJson(readFile(path("reduced/summary.json")))
                                     .object()
                                     .value("documents")
                                     .toArray();
    QCOMPARE(documents.size(), 1);
    QVERIFY(documents[0].toObject().value("skipped").toString().contains("not a PDF"));
}

// Each row gives a command whose output would land among files that have to be kept, one such
// file, and a part of the expected refusal. Where the output would be a new file or folder, the
// untouched file is a neighbour in the folder it would appear in.
void CorpusPathsTest::outputsAreRefusedWhereTheyWouldOverwrite_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("untouched"); // a file that must keep its bytes
    QTest::addColumn<QString>("said");

    const QString base = path("base"), fresh = path("new"), pdf = path("pdfs/one.pdf");
    QTest::newRow("compare --json onto a run's run.json")
        << QStringList{"compare", base, fresh, "--json", base + "/run.json"} << base + "/run.json"
        << "lies in the run folder";
    // The path leaves the run folder and comes back into it, so it has to be resolved before it is
    // compared.
    QTest::newRow("compare --json into the new run")
        << QStringList{"compare", base, fresh, "--json", fresh + "/../new/cmp.json"}
        << fresh + "/run.json"
        << "lies in the run folder";
    QTest::newRow("compare --junit onto a corpus PDF")
        << QStringList{"compare", base, fresh, "--junit", pdf} << pdf << "of the corpus";
    QTest::newRow("compare --html into a run folder")
        << QStringList{"compare", base, fresh, "--html", base + "/html"} << base + "/run.json"
        << "lies in the run folder";
    // Here the PDFs' folder is also the one given as --truth, so the refusal speaks of that folder
    // and not of the corpus.
    QTest::newRow("score --json onto a corpus PDF")
        << QStringList{"score", fresh, "--truth", path("pdfs"), "--json", pdf} << pdf
        << "lies in the folder";
    QTest::newRow("score --junit onto a reference text")
        << QStringList{"score",       fresh,     "--truth",
                       path("truth"), "--junit", path("truth/one.pdf.txt")}
        << path("truth/one.pdf.txt") << "lies in the folder";
    QTest::newRow("report -o the corpus's folder")
        << QStringList{"report", fresh, "-o", path("pdfs")} << pdf << "holds the document";
    QTest::newRow("report -o inside the base run")
        << QStringList{"report", fresh, "--base", base, "-o", base + "/report"}
        << base + "/run.json"
        << "lies in the run folder";
    QTest::newRow("reduce --run -o inside the run")
        << QStringList{"reduce", "--run", fresh, "-o", fresh + "/reduced"} << fresh + "/run.json"
        << "lies in the run folder";
}

void CorpusPathsTest::outputsAreRefusedWhereTheyWouldOverwrite() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, untouched);
    QFETCH(QString, said);
    // Written for every row, though only the one with the reference text needs it. It has to be
    // there before the bytes and the folder's listing are taken.
    QVERIFY(writeFile(path("truth/one.pdf.txt"), "the first text"));
    const QByteArray before = readFile(untouched);
    // Guards the comparison at the end: a missing file that reads as empty both times would
    // otherwise pass as untouched.
    QVERIFY(!before.isEmpty());
    const QStringList listed = QDir(QFileInfo(untouched).path()).entryList(QDir::AllEntries);

    const ProbeResult r = runProbe(arguments, probeEnvironment());
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(said.toUtf8()), r.err.constData());
    QCOMPARE(readFile(untouched), before);
    // The bytes of one file would not show a new file or folder beside it, such as cmp.json or
    // html; the listing does.
    QCOMPARE(QDir(QFileInfo(untouched).path()).entryList(QDir::AllEntries), listed);
}

QTEST_GUILESS_MAIN(CorpusPathsTest)
#include "tst_corpus_paths.moc"
