// A run folder belongs to one run: texts stored under names no other
// document can collide with, a text that cannot be stored never ok, a second
// run refused while one is using the folder, the corpus part of the request,
// changed PDFs done again, option 1's delivered files as the texts, and
// document names kept byte for byte.

#include "Probe.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

// Runs folivox-probe as a child process on small corpora and judges it from outside: exit code,
// what it says on stderr, and the files it leaves in the run folder (run.json, results.jsonl and
// the stored texts). run() builds the command line, runProbe() carries it out, and records() and
// textOf() read the outcome back. The slots share nothing but the temporary folder, so each one
// uses folder names of its own there; a new slot must do the same, or it would continue another
// slot's run. In these checks exit code 2 means the run was refused and 1 that a document did not
// end well.
class CorpusFolderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void namesCannotCollide();
    void aTextThatCannotBeStoredIsNoOk();
    void aFolderInUseIsRefused_data();
    void aFolderInUseIsRefused();
    void aFileIsNoRunFolder();
    void aRefusedRunTouchesNothing();
    void otherInputsAreRefused();
    void changedPdfsAreDoneAgain();
    void continuing_data();
    void continuing();
    void optionOneComparesDeliveredTexts();
    void undeliveredTexts();
    void namesAreKeptByteForByte();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    // The run folder is given as a bare name and placed under dir here, while library and inputs
    // must be full paths already. Options in extra go before the inputs. --quiet is part of the
    // list, so a test that reads the progress messages has to take it out again.
    QStringList run(const QString& library, const QString& out, const QStringList& inputs,
                    const QStringList& extra = {}) const {
        return QStringList{"run", "--library", library, "--quiet", "-o", path(out)} + extra +
               inputs;
    }
    QTemporaryDir dir;
};

namespace {

const QString misbehave = QStringLiteral(MISBEHAVE_DIR);
const QString standin = QStringLiteral(STANDIN_PLAIN_DIR);

// Follows the "text" path in the document's record, which is relative to the run folder, instead
// of deriving a file name from the document. The tests thus check that a record leads to its own
// text, whatever name the text was stored under.
QByteArray textOf(const QString& runDir, const QString& document) {
    return readFile(runDir + "/" + records(runDir).value(document).value("text").toString());
}

} // namespace

void CorpusFolderTest::initTestCase() {
    QVERIFY(dir.isValid());
}

// By bytes: Qt cannot name the file whose name is no UTF-8.
void CorpusFolderTest::cleanupTestCase() {
    // Errors are dropped on purpose: a folder that cannot be removed should not turn a passed test
    // into a failed one.
    std::error_code ignored;
    std::filesystem::remove_all(QFile::encodeName(dir.path()).toStdString(), ignored);
}

void CorpusFolderTest::namesCannotCollide() {
    QVERIFY(writeFile(path("collide/a.pdf"), "x"));
    // Were a text simply stored as its document's name plus ".txt", a.pdf would need a file
    // "a.pdf.txt" exactly where this document needs a folder of that name. One of the two could
    // then not be stored.
    QVERIFY(writeFile(path("collide/a.pdf.txt/b.pdf"), "x"));
    QVERIFY(writeFile(path("collide/c~/d.pdf"), "x"));
    QVERIFY(writeFile(path("collide/c/d.pdf"), "x"));
    const ProbeResult r =
        runProbe(run(misbehave, "collide-run", {path("collide")}), probeEnvironment());
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QString out = path("collide-run");
    QCOMPARE(textOf(out, "a.pdf"), QByteArray("text of a"));
    QCOMPARE(textOf(out, "a.pdf.txt/b.pdf"), QByteArray("text of b"));
    QCOMPARE(textOf(out, "c~/d.pdf"), QByteArray("text of d"));
    QCOMPARE(textOf(out, "c/d.pdf"), QByteArray("text of d"));
    // Both documents are called d.pdf and give the same text, "text of d", so equal contents would
    // not show that one had overwritten the other. Only the two paths can tell.
    QVERIFY(records(out).value("c~/d.pdf").value("text").toString() !=
            records(out).value("c/d.pdf").value("text").toString());
    // The usual names stay as readable as the corpus's own.
    QCOMPARE(records(out).value("c/d.pdf").value("text").toString(), QString("text/c/d.pdf.txt"));
}

void CorpusFolderTest::aTextThatCannotBeStoredIsNoOk() {
    // A name the file system takes, which ".txt" makes too long.
    const QString name = QString(250, 'n') + ".pdf";
    // The name has 250 + 4 = 254 characters, just under the 255 bytes that common Linux file
    // systems allow for one name. With ".txt" it reaches 258, so the PDF can be created but its
    // text cannot.
    QVERIFY(writeFile(path("long/") + name, "x"));
    QVERIFY(writeFile(path("long/short.pdf"), "x"));
    const ProbeResult r = runProbe(run(misbehave, "long-run", {path("long")}), probeEnvironment());
    // One text that was not stored is enough for exit code 1, even though the other document went
    // well.
    QCOMPARE(r.exitCode, 1);
    const QJsonObject record = records(path("long-run")).value(name);
    QCOMPARE(record.value("status").toString(), QString("unstored"));
    QVERIFY2(record.value("message").toString().contains("too long"),
             qPrintable(record.value("message").toString()));
    // The failure stays with its own document: the neighbour in the same folder is still done and
    // recorded as ok.
    QCOMPARE(records(path("long-run")).value("short.pdf").value("status").toString(),
             QString("ok"));
}

// The second row takes the lock file away while the first run goes on, to show that the refusal
// does not hang on run.lock still being found under its name.
void CorpusFolderTest::aFolderInUseIsRefused_data() {
    QTest::addColumn<bool>("lockFileDeleted"); // under the running run
    QTest::newRow("run.lock there") << false;
    QTest::newRow("run.lock deleted") << true;
}

// Starts a run, waits until it has taken its folder, sends a second run at the same folder, then
// stops the first. Each row has a run folder of its own, since the one left by the row before
// already holds an interrupted run.
void CorpusFolderTest::aFolderInUseIsRefused() {
    QFETCH(bool, lockFileDeleted);
    const QString runDir = lockFileDeleted ? "busy-unlocked-run" : "busy-run";
    QVERIFY(writeFile(path("busy/sleep.1.pdf"), "x"));
    QVERIFY(writeFile(path("busy/sleep.2.pdf"), "x"));
    QProcess first;
    first.setProcessEnvironment(probeEnvironment());
    // Started by QProcess and not by runProbe(), because the test has to go on while this run is
    // still working.
    first.start(QStringLiteral(PROBE), run(misbehave, runDir, {path("busy")}, {"--jobs", "1"}));
    QVERIFY(first.waitForStarted());
    // Kept now because processId() gives 0 once the process has ended, and kill() with 0 would
    // signal the test's own process group. The refusal message is compared with this number as
    // well.
    const qint64 firstPid = first.processId();
    // A started process has not necessarily claimed the folder yet. Until run.json says "in
    // progress", the second run could get there first and nothing would be refused.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(path(runDir + "/run.json")).contains("in progress"), 20000);
    const QByteArray info = readFile(path(runDir + "/run.json"));
    if (lockFileDeleted) {
        QVERIFY(QFile::remove(path(runDir + "/run.lock")));
    }
    const ProbeResult second =
        runProbe(run(misbehave, runDir, {path("busy")}, {"--restart"}), probeEnvironment());
    ::kill(static_cast<pid_t>(firstPid), SIGTERM);
    QVERIFY(first.waitForFinished(10000));
    // The first run has been stopped by now, before any result of the second is checked: a failing
    // check returns from the method at once.
    QCOMPARE(second.exitCode, 2);
    // With run.lock gone, there is no holder to name.
    const QByteArray holder =
        lockFileDeleted ? QByteArray("is in use by another run")
                        : "is in use by another run (process " + QByteArray::number(firstPid);
    QVERIFY2(second.err.contains(holder), second.err.constData());
    // Not even --restart touched the other run's files.
    QVERIFY(QFileInfo::exists(path(runDir + "/run.json")));
    // 130 is the shell's usual code for an interrupted program, 128 + 2 for SIGINT. The run ends
    // with it here although the signal sent was SIGTERM, and it exits by itself instead of dying
    // of the signal.
    QCOMPARE(first.exitCode(), 130);
    QVERIFY(readFile(path(runDir + "/run.json")).contains("\"interrupted\""));
    // records() is keyed by document, so a document written twice would leave more lines than
    // entries. Equal counts show that the interruption left one line for each recorded document.
    QCOMPARE(recordLines(path(runDir)), static_cast<int>(records(path(runDir)).size()));
    QVERIFY(info.contains("\"in progress\""));
}

void CorpusFolderTest::aFileIsNoRunFolder() {
    QVERIFY(writeFile(path("plain-file"), "mine\n"));
    QVERIFY(writeFile(path("one/a.pdf"), "x"));
    const ProbeResult r = runProbe(run(misbehave, "plain-file", {path("one")}), probeEnvironment());
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("is a file, not a run folder"), r.err.constData());
    // The refusal has to come before anything is opened for writing, or the user's file would be
    // emptied or replaced.
    QCOMPARE(readFile(path("plain-file")), QByteArray("mine\n"));
}

void CorpusFolderTest::aRefusedRunTouchesNothing() {
    QVERIFY(writeFile(path("kept/a.pdf"), "x"));
    const QProcessEnvironment env = probeEnvironment();
    QCOMPARE(runProbe(run(misbehave, "kept-run", {path("kept")}), env).exitCode, 0);
    // The finished run's records, byte for byte, to compare with after the refusal. --restart does
    // away with earlier results, so the library has to be looked for before the folder is cleared.
    const QByteArray results = readFile(path("kept-run/results.jsonl"));
    // --restart with a library that is not there: refused, the run as it was.
    ProbeResult r = runProbe(run(path("none.so"), "kept-run", {path("kept")}, {"--restart"}), env);
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(readFile(path("kept-run/results.jsonl")), results);
    QVERIFY(QFileInfo::exists(path("kept-run/run.json")));

    // A library the loader cannot bind: the run never starts, and what it
    // left does not stand in the way of the next.
    QVERIFY(writeFile(path("unloadable/libFolivox.so"), "not a shared object\n"));
    r = runProbe(run(path("unloadable"), "fresh-run", {path("kept")}), env);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("ended before it was ready"), r.err.constData());
    // A run.json left here would make the folder look like a run already begun. The next call goes
    // to the same folder without --restart and has to succeed.
    QVERIFY(!QFileInfo::exists(path("fresh-run/run.json")));
    r = runProbe(run(misbehave, "fresh-run", {path("kept")}), env);
    QVERIFY2(r.exitCode == 0, r.err.constData());
}

void CorpusFolderTest::otherInputsAreRefused() {
    QVERIFY(writeFile(path("in-a/a.pdf"), "x"));
    QVERIFY(writeFile(path("in-b/b.pdf"), "x"));
    const QProcessEnvironment env = probeEnvironment();
    QCOMPARE(runProbe(run(misbehave, "inputs-run", {path("in-a")}), env).exitCode, 0);
    // The same folder by another spelling is the same corpus.
    QCOMPARE(runProbe(run(misbehave, "inputs-run", {path("in-a") + "/"}), env).exitCode, 0);
    // One folder more makes it another corpus. Continuing would mix the records of two different
    // requests in one results.jsonl, so the run asks for --restart instead.
    ProbeResult r = runProbe(run(misbehave, "inputs-run", {path("in-a"), path("in-b")}), env);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("other inputs") && r.err.contains("--restart"), r.err.constData());
    // Still the one record of a.pdf: the refused call added nothing for b.pdf. After the restart
    // below there are two, one for each folder's PDF.
    QCOMPARE(recordLines(path("inputs-run")), 1);
    r = runProbe(run(misbehave, "inputs-run", {path("in-a"), path("in-b")}, {"--restart"}), env);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(recordLines(path("inputs-run")), 2);
    const QJsonObject info =
        QJsonDocument::fromJson(readFile(path("inputs-run/run.json"))).object();
    QCOMPARE(info.value("inputs").toArray().size(), 2);
    QCOMPARE(info.value("state").toString(), QString("finished"));
}

// Runs a corpus of three, then changes the bytes of b.pdf and only the time of a.pdf, and runs
// again. The second run should do b.pdf alone, which shows that the content decides and not the
// modification time.
void CorpusFolderTest::changedPdfsAreDoneAgain() {
    StandinCorpus c(path("changing"), path("changing.rules"));
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
        c.add(name, "text\tsome text");
    }
    QVERIFY(c.write());
    QProcessEnvironment env = probeEnvironment(c.rules());
    env.insert("FOLIVOX_STANDIN_LOG", path("changing.log"));
    const QStringList arguments = run(standin, "changing-run", {c.folder()});
    QCOMPARE(runProbe(arguments, env).exitCode, 0);
    const QString before =
        records(path("changing-run")).value("b.pdf").value("pdf_sha256").toString();
    // A SHA-256 digest is 32 bytes, so 64 hex digits. This also makes sure the later comparison
    // does not start from an empty value.
    QCOMPARE(before.size(), 64);
    QVERIFY(writeFile(path("changing/b.pdf"), "other bytes\n"));
    // Touched, the same bytes: not done again.
    QFile a(path("changing/a.pdf"));
    QVERIFY(a.open(QIODevice::ReadWrite));
    // A minute ahead, so that the time surely differs from the one the first run saw, however
    // coarse the file system's clock is.
    QVERIFY(
        a.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    a.close();
    QStringList loud = arguments;
    loud.removeAll("--quiet");
    const ProbeResult r = runProbe(loud, env);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY2(r.err.contains("1 document has changed since recorded and will be done again: b.pdf"),
             r.err.constData());
    // The log was not removed between the runs, so it holds the calls of both: 3 from the first
    // run and 1 for b.pdf from the second.
    QCOMPARE(static_cast<int>(readFile(path("changing.log")).count("GetFolivox\t")), 4);
    // Doing b.pdf again replaces its record; a line merely added would make 4.
    QCOMPARE(recordLines(path("changing-run")), 3);
    QVERIFY(records(path("changing-run")).value("b.pdf").value("pdf_sha256").toString() != before);
}

// Continuing a run: a text a full disk kept from being stored is done again
// (nothing about the library is known of it), and a folder that records a
// document twice is refused before anything in it changes.
void CorpusFolderTest::continuing_data() {
    QTest::addColumn<QString>("edit"); // of the finished run's results.jsonl
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    QTest::addColumn<int>("calls"); // GetFolivox calls of the second run

    QTest::newRow("unstored")
        << "unstored" << 0 << "1 document's text could not be stored and will be done again: b.pdf"
        << 1;
    QTest::newRow("a document twice")
        << "twice" << 2 << "results.jsonl records \"a.pdf\" twice" << 0;
}

// Finishes a run, edits its results.jsonl as the row says, and runs the same command again. Either
// the marked document alone is done again and the run completes, or the folder is refused with
// both of its files unchanged.
void CorpusFolderTest::continuing() {
    QFETCH(QString, edit);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QFETCH(int, calls);

    const QString name = "continue-" + edit;
    StandinCorpus c(path(name), path(name + ".rules"));
    for (const char* document : {"a.pdf", "b.pdf", "c.pdf"}) {
        c.add(document, "text\tsome text");
    }
    QVERIFY(c.write());
    QProcessEnvironment env = probeEnvironment(c.rules());
    const QString log = path(name + ".log");
    env.insert("FOLIVOX_STANDIN_LOG", log);
    QStringList arguments = run(standin, name + "-run", {c.folder()});
    arguments.removeAll("--quiet");
    QCOMPARE(runProbe(arguments, env).exitCode, 0);
    const QString results = path(name + "-run/results.jsonl");
    QByteArray lines = readFile(results);
    if (edit == "unstored") {
        QList<QByteArray> edited;
        // The file's last newline gives an empty last piece. It parses to an empty object, whose
        // document is not b.pdf, so it is kept and the joined file ends as it did before.
        for (const QByteArray& line : lines.split('\n')) {
            QJsonObject r = QJsonDocument::fromJson(line).object();
            if (r.value("document") != "b.pdf") {
                edited << line;
                continue;
            }
            r.insert("status", "unstored");
            r.insert("message", "cannot write 'text/b.pdf.txt': No space left on device");
            edited << QJsonDocument(r).toJson(QJsonDocument::Compact);
        }
        lines = edited.join('\n');
    } else {
        // Appends a copy of the first line, newline included. The message the row expects names
        // a.pdf, so that line has to be the record of a.pdf.
        lines += lines.left(lines.indexOf('\n') + 1);
    }
    QVERIFY(writeFile(results, lines));
    const QByteArray before = readFile(path(name + "-run/run.json"));
    // Without the first run's log, the count below covers the second run only.
    QVERIFY(QFile::remove(log));

    const ProbeResult r = runProbe(arguments, env);
    QVERIFY2(r.exitCode == exitCode, r.err.constData());
    QVERIFY2(r.err.contains(said.toUtf8()), r.err.constData());
    QCOMPARE(static_cast<int>(readFile(log).count("GetFolivox\t")), calls);
    if (exitCode == 0) {
        QVERIFY2(r.err.contains("done, 3 of 3 documents"), r.err.constData());
        QCOMPARE(recordLines(path(name + "-run")), 3);
        QCOMPARE(records(path(name + "-run")).value("b.pdf").value("status").toString(),
                 QString("ok"));
    } else {
        QCOMPARE(readFile(results), lines);
        QCOMPARE(readFile(path(name + "-run/run.json")), before);
    }
}

void CorpusFolderTest::optionOneComparesDeliveredTexts() {
    QVERIFY(makeRealCorpus(path("real")));
    const QString bundled = QStringLiteral(BUNDLED_DIR);
    const QProcessEnvironment env = probeEnvironment();
    ProbeResult r = runProbe(run(bundled, "returned-run", {path("real")}), env);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    r = runProbe(run(bundled, "delivered-run", {path("real")}, {"--option", "1"}), env);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QJsonObject delivered = records(path("delivered-run")).value("nested/one.pdf");
    QCOMPARE(delivered.value("text").toString(), QString("delivered/nested/one.pdf.txt"));
    QVERIFY2(delivered.value("returned").toString().startsWith("wrote '"),
             qPrintable(delivered.value("returned").toString()));
    // "sha256" is compared and not "pdf_sha256", which is the same for the same PDF whatever text
    // came out. Equal values mean that the delivered file holds what the other run got as a
    // returned text.
    QCOMPARE(delivered.value("sha256"),
             records(path("returned-run")).value("nested/one.pdf").value("sha256"));
    // Nothing was written beside the corpus.
    QVERIFY(!QFileInfo::exists(path("real/nested/one.pdf.txt")));
    // An error instead of a delivery is kept as the text, as option 3 keeps it.
    const QJsonObject refused = records(path("delivered-run")).value("not-a-pdf.pdf");
    QVERIFY(refused.value("error_text").toBool());
    QVERIFY(textOf(path("delivered-run"), "not-a-pdf.pdf").startsWith("ERROR: "));

    r = runProbe({"compare", path("returned-run"), path("delivered-run")}, env);
    QVERIFY2(r.exitCode == 0, r.out.constData());

    // With option 1 the texts go to the run's own delivered folder, so a target chosen by the user
    // is refused, and the message names the folder used instead.
    r = runProbe(run(bundled, "target-run", {path("real")}, {"--option", "1", "--target", "x"}),
                 env);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("RUN_DIR/delivered/"), r.err.constData());
}

void CorpusFolderTest::undeliveredTexts() {
    QVERIFY(writeFile(path("undelivered/no-deliver.pdf"), "x"));
    const ProbeResult r =
        runProbe(run(misbehave, "undelivered-run", {path("undelivered")}, {"--option", "1"}),
                 probeEnvironment());
    QCOMPARE(r.exitCode, 1);
    const QJsonObject record = records(path("undelivered-run")).value("no-deliver.pdf");
    // The library claims to have written the text, but no file is there. The status follows the
    // file, and the claim is only kept in "returned".
    QCOMPARE(record.value("status").toString(), QString("undelivered"));
    QCOMPARE(record.value("returned").toString(), QString("wrote it, honestly"));
    QVERIFY2(record.value("message").toString().contains("was not written"),
             qPrintable(record.value("message").toString()));
}

void CorpusFolderTest::namesAreKeptByteForByte() {
    const QByteArray folder = QFile::encodeName(path("odd"));
    QVERIFY(QDir().mkpath(path("odd")));
    // Made by their bytes: Qt would make "\xe9" a replacement character.
    for (const QByteArray& name : {QByteArray("line\nbreak.pdf"), QByteArray("caf\xe9.pdf")}) {
        const int fd = ::open(folder + "/" + name, O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    const ProbeResult r = runProbe(run(misbehave, "odd-run", {path("odd")}), probeEnvironment());
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QByteArray results = readFile(path("odd-run/results.jsonl"));
    // The line break is escaped in the JSON, so the record stays on one line of results.jsonl,
    // where a raw one would split it in two.
    QVERIFY2(results.contains("\"document\":\"line\\nbreak.pdf\""), results.constData());
    // The byte 0xE9 is no valid UTF-8 here, so it is recorded as a lone surrogate: 0xDC00 + 0xE9 =
    // 0xDCE9. No valid name decodes to that, so the byte can be recovered from it.
    QVERIFY2(results.contains("\"document\":\"caf\\udce9.pdf\""), results.constData());
    // Asked by bytes through access(), since a QString could not carry this name to the file
    // system.
    QVERIFY(::access(QFile::encodeName(path("odd-run/text/")) + "caf\xe9.pdf.txt", F_OK) == 0);
}

QTEST_GUILESS_MAIN(CorpusFolderTest)
#include "tst_corpus_folder.moc"
