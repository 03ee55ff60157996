// folivox-probe run as a user runs it: every status a document can end in,
// real PDFs through the bundled library, resuming, refusing a changed
// request, shards, and the exit codes.

#include "Probe.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

class CorpusRunTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everyStatus_data();
    void everyStatus();
    void otherDocumentsUnaffected();
    void realPdfs();
    void usageErrors_data();
    void usageErrors();
    void resumesAfterTheRunnerIsKilled();
    void ctrlCFinishesWhatIsInFlight();
    void changedRequestOrLibraryIsRefused();
    void shardsAreDisjointAndComplete();

private:
    // Only joins the name to the temporary folder and creates nothing, so a run folder named this
    // way does not exist until a run makes it.
    QString path(const QString& name) const { return dir.filePath(name); }
    // Lives as long as the test object and is deleted with it. The tests share it, so a new test
    // needs corpus and run names not used yet.
    QTemporaryDir dir;
    // Set once in initTestCase and only read afterwards; each row of everyStatus checks its exit
    // code.
    ProbeResult statusRun;
};

namespace {

const QString standin = QStringLiteral(STANDIN_PLAIN_DIR);
// Not handed to the probe: realPdfs leaves out --library and compares what run.json reports with
// this folder.
const QString bundled = QStringLiteral(BUNDLED_DIR);

// Starts a run and sends it `signal` once `records` of its records are in
// `runDir` (or half a minute has passed); false when it does not start.
bool startThenSignal(QProcess& runner, const QStringList& arguments, const QProcessEnvironment& env,
                     const QString& runDir, int records, int signal) {
    // The environment has to be set before start(), since a running child no longer sees changes
    // to it.
    runner.setProcessEnvironment(env);
    runner.start(QStringLiteral(PROBE), arguments);
    if (!runner.waitForStarted()) {
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    // Running out of time is not reported: the signal is sent and true returned all the same.
    // Callers therefore check for themselves how many records there are.
    while (recordLines(runDir) < records && waited.elapsed() < 30000) {
        QTest::qWait(10);
    }
    ::kill(static_cast<pid_t>(runner.processId()), signal);
    return true;
}

} // namespace

void CorpusRunTest::initTestCase() {
    QVERIFY(dir.isValid());
    // Sorted, the failing documents lie between working ones, and with one
    // worker each working one comes after a worker was lost.
    StandinCorpus c(path("kinds"), path("kinds.rules"));
    // The tabs and the line break are real characters, but \\f reaches the rules as a backslash
    // and an f. everyStatus expects a real form feed in the text, so the escape must be resolved
    // on the way.
    c.add("00-ok.pdf", "pages\t2\ntext\tfirst\\fsecond page");
    c.add("01-null.pdf", "null");
    c.add("02-ok.pdf", "text\tafter null");
    c.add("03-segv.pdf", "segv");
    c.add("04-ok.pdf", "text\tafter segv");
    c.add("05-fpe.pdf", "fpe");
    c.add("06-throw.pdf", "throw");
    c.add("07-ok.pdf", "text\tafter throw");
    c.add("08-abort.pdf", "abort");
    c.add("09-ok.pdf", "text\tafter abort");
    c.add("10-exit.pdf", "exit\t3");
    c.add("11-ok.pdf", "text\tafter exit");
    c.add("12-hang.pdf", "hang");
    c.add("13-ok.pdf", "text\tafter hang");
    c.add("14-allocate.pdf", "allocate");
    c.add("15-ok.pdf", "text\tafter allocate");
    // Text that begins with ERROR: is still text that was returned, so the last row of
    // everyStatus_data expects status ok together with error_text true.
    c.add("16-error.pdf", "text\tERROR: 'x' is not a PDF file");
    QVERIFY(c.write());
    // A timeout that a loaded machine does not reach before the allocation
    // fails, and short enough for the hang to cost little.
    statusRun = runProbe({"run", "--library", standin, "--jobs", "1", "--timeout", "6",
                          "--memory-limit", "100", "--quiet", "-o", path("kinds-run"), c.folder()},
                         probeEnvironment(c.rules()));
    // The exit code is left to everyStatus, because a failure here would skip the whole test
    // class.
    QVERIFY2(!statusRun.crashed, statusRun.err.constData());
}

// A row names one record, its status and one further field with its value as text. An empty field
// means there is nothing further to compare, and sha256 selects the full check of the text file,
// which is why its value is empty.
void CorpusRunTest::everyStatus_data() {
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");

    QTest::newRow("ok") << "00-ok.pdf"
                        << "ok"
                        << "sha256"
                        << "";
    QTest::newRow("null") << "01-null.pdf"
                          << "null"
                          << ""
                          << "";
    QTest::newRow("fault") << "03-segv.pdf"
                           << "fault"
                           << "signal"
                           << "SIGSEGV";
    // The same record as the row above; a row can compare only one field, so the module needs its
    // own.
    QTest::newRow("fault module") << "03-segv.pdf"
                                  << "fault"
                                  << "module"
                                  << "libFolivox.so";
    QTest::newRow("division fault") << "05-fpe.pdf"
                                    << "fault"
                                    << "signal"
                                    << "SIGFPE";
    QTest::newRow("exception") << "06-throw.pdf"
                               << "exception"
                               << "message"
                               << "stand-in: deliberate failure";
    QTest::newRow("killed") << "08-abort.pdf"
                            << "killed"
                            << "signal"
                            << "SIGABRT";
    QTest::newRow("exited") << "10-exit.pdf"
                            << "exited"
                            << "exit_code"
                            << "3";
    QTest::newRow("timeout") << "12-hang.pdf"
                             << "timeout"
                             << "call"
                             << "GetFolivox";
    QTest::newRow("out-of-memory") << "14-allocate.pdf"
                                   << "out-of-memory"
                                   << "memory_limit_mb"
                                   << "100";
    QTest::newRow("error text") << "16-error.pdf"
                                << "ok"
                                << "error_text"
                                << "true";
}

void CorpusRunTest::everyStatus() {
    QFETCH(QString, document);
    QFETCH(QString, status);
    QFETCH(QString, field);
    QFETCH(QString, value);

    // 1 stands for a run that got to its end with documents that failed. The runs in this file
    // whose documents all end as ok give 0.
    QCOMPARE(statusRun.exitCode, 1);
    const auto all = records(path("kinds-run"));
    // Asked first because value() returns an empty object for an absent document, and the
    // comparisons below would then fail without saying why.
    QVERIFY2(all.contains(document), qPrintable(all.keys().join(' ')));
    const QJsonObject r = all.value(document);
    QCOMPARE(r.value("status").toString(), status);
    if (field == "sha256") {
        // The stand-in's text, kept whole, its SHA-256 that of the file.
        const QByteArray text = readFile(path("kinds-run/") + r.value("text").toString());
        // 17 bytes: 5 for "first", 1 for the form feed and 11 for "second page". The length in the
        // record must be the same 17.
        QCOMPARE(text, QByteArray("first\fsecond page"));
        QCOMPARE(r.value("length").toInt(), text.size());
        QCOMPARE(r.value("sha256").toString().toLatin1(),
                 QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
        QCOMPARE(r.value("pages").toInt(), 2);
    } else if (!field.isEmpty()) {
        // Brings numbers and booleans into the text form of the rows: an exit_code of 3 becomes
        // "3", an error_text of true becomes "true". A field that is absent becomes an empty
        // string and so matches none of the values given.
        const QJsonValue v = r.value(field);
        const QString shown = v.isDouble() ? QString::number(v.toDouble())
                              : v.isBool() ? QString(v.toBool() ? "true" : "false")
                                           : v.toString();
        QCOMPARE(shown, value);
    }
    // Time and memory are required for every row, also where the worker process died. An absent
    // field is no double, and an absent peak_kb reads as 0, so both lines catch that too.
    QVERIFY(r.value("seconds").isDouble());
    QVERIFY(r.value("peak_kb").toDouble() > 0);
}

void CorpusRunTest::otherDocumentsUnaffected() {
    const auto all = records(path("kinds-run"));
    QCOMPARE(all.size(), 17);
    // The map holds a document once however often it was recorded, while the line count sees
    // repeats. Both being 17 means one record for each document.
    QCOMPARE(recordLines(path("kinds-run")), 17);
    for (const QString& document : all.keys()) {
        // Picks the eight working documents by name. 16-error.pdf is not among them, although its
        // status is ok as well.
        if (!document.contains("-ok")) {
            continue;
        }
        const QJsonObject r = all.value(document);
        QCOMPARE(r.value("status").toString(), QString("ok"));
        // 00-ok.pdf has a text of its own, which everyStatus compares in full.
        if (document != "00-ok.pdf") {
            QVERIFY(readFile(path("kinds-run/") + r.value("text").toString()).startsWith("after "));
        }
    }
    // The hang cost its own timeout, the one given, and the documents after
    // it ran.
    QCOMPARE(all.value("12-hang.pdf").value("timeout").toDouble(), 6.0);
    // QCOMPARE allows doubles only a tiny relative difference, so a measured 6.02 would fail: a
    // document that timed out must be recorded with the limit itself.
    QCOMPARE(all.value("12-hang.pdf").value("seconds").toDouble(), 6.0);
}

void CorpusRunTest::realPdfs() {
    QVERIFY(makeRealCorpus(path("real")));
    // The file has no .pdf suffix and lies outside the folder, so it can only get into the run by
    // being named.
    QVERIFY(writeFile(path("extra.bin"), "named on the command line: taken\n"));
    const ProbeResult r = runProbe(
        {"run", "--quiet", "--jobs", "2", "-o", path("real-run"), path("real"), path("extra.bin")},
        probeEnvironment());
    // Four of the six documents yield an error text, yet the run exits with 0, since their status
    // is ok.
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const auto all = records(path("real-run"));
    // Documents found in a folder are recorded by their path below it, as in nested/one.pdf, and a
    // file named directly by its bare name. Comparing sets ignores the order but also fails on a
    // document too many.
    QCOMPARE(QSet<QString>(all.keyBegin(), all.keyEnd()),
             (QSet<QString>{"three.pdf", "nested/one.pdf", "locked.pdf", "cut-short.pdf",
                            "not-a-pdf.pdf", "extra.bin"}));
    QCOMPARE(all.value("three.pdf").value("pages").toInt(), 3);
    QCOMPARE(all.value("nested/one.pdf").value("pages").toInt(), 1);
    // Negative page counts are recorded as they are and do not change the status.
    QCOMPARE(all.value("locked.pdf").value("pages").toInt(), -3);
    QCOMPARE(all.value("cut-short.pdf").value("pages").toInt(), -2);
    for (const char* document : {"locked.pdf", "cut-short.pdf", "not-a-pdf.pdf", "extra.bin"}) {
        QCOMPARE(all.value(document).value("status").toString(), QString("ok"));
        QVERIFY2(all.value(document).value("error_text").toBool(), qPrintable(document));
    }
    // The text file repeats the document's path below text/ and adds .txt to the full name,
    // subfolder included.
    const QByteArray text = readFile(path("real-run/text/nested/one.pdf.txt"));
    QVERIFY2(text.contains("page 1") && text.contains("Folivox test page 1"), text.constData());
    QVERIFY(!all.value("three.pdf").value("error_text").toBool());

    const QJsonObject info = QJsonDocument::fromJson(readFile(path("real-run/run.json"))).object();
    const QJsonObject library = info.value("library").toObject();
    // Canonical paths, so that symbolic links or a different spelling of the same file do not
    // matter.
    QCOMPARE(QFileInfo(library.value("path").toString()).canonicalFilePath(),
             QFileInfo(bundled + "/libFolivox.so").canonicalFilePath());
    QCOMPARE(
        library.value("sha256").toString().toLatin1(),
        QCryptographicHash::hash(readFile(bundled + "/libFolivox.so"), QCryptographicHash::Sha256)
            .toHex());
    QVERIFY(!library.value("build_id").toString().isEmpty());
    // No prefix was given on the command line, so run.json has to record the default in force as
    // well.
    QCOMPARE(info.value("request").toObject().value("prefix").toString(), QString("page"));
    QVERIFY(!info.value("end").toString().isEmpty());
}

void CorpusRunTest::usageErrors_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    const QString out = dir.filePath("usage-run");
    // The corpus written by initTestCase: a valid input, so that only the argument under test can
    // be the reason for refusing.
    const QString in = dir.filePath("kinds");
    QTest::newRow("no run folder") << QStringList{"run", in} << "-o RUN_DIR";
    QTest::newRow("no input") << QStringList{"run", "-o", out} << "no PDF or folder";
    QTest::newRow("unknown option")
        << QStringList{"run", "--fastest", "-o", out, in} << "unknown option --fastest";
    QTest::newRow("option 4") << QStringList{"run", "--option", "4", "-o", out, in}
                              << "--option takes 1, 2 or 3";
    QTest::newRow("page no number")
        << QStringList{"run", "--page", "abc", "-o", out, in} << "\"abc\" is an invalid integer";
    QTest::newRow("shard beyond") << QStringList{"run", "--shard", "3/2", "-o", out, in}
                                  << "--shard needs K/N";
    QTest::newRow("jobs zero") << QStringList{"run", "--jobs", "0", "-o", out, in} << "--jobs";
    // 1e10 is a readable number, so this row reaches the range check and not the one for malformed
    // numbers.
    QTest::newRow("timeout beyond")
        << QStringList{"run", "--timeout", "1e10", "-o", out, in} << "at most 1000000";
    QTest::newRow("missing input")
        << QStringList{"run", "-o", out, in + "/none.pdf"} << "does not exist";
    QTest::newRow("missing library")
        << QStringList{"run", "--library", in + "/none.so", "-o", out, in}
        << "neither a file nor a folder";
    QTest::newRow("unknown command") << QStringList{"rn"} << "unknown command 'rn'";
    QTest::newRow("compare one run") << QStringList{"compare", out} << "needs two runs";
    // The folder exists but holds documents, not runs.
    QTest::newRow("compare no run")
        << QStringList{"compare", in, in} << "holds neither run.json nor run folders";
}

void CorpusRunTest::usageErrors() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const ProbeResult r = runProbe(arguments, probeEnvironment());
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
    // Refused before anything was written.
    QVERIFY(!QFileInfo::exists(dir.filePath("usage-run")));
}

void CorpusRunTest::resumesAfterTheRunnerIsKilled() {
    StandinCorpus c(path("slow"), path("slow.rules"));
    for (int i = 0; i < 16; ++i) {
        // Padded to two digits, doc00 to doc15, so that sorting by name gives the numeric order.
        c.add(QString("doc%1.pdf").arg(i, 2, 10, QChar('0')),
              "sleep\t60\ntext\tdocument " + QByteArray::number(i));
    }
    QVERIFY(c.write());
    QProcessEnvironment env = probeEnvironment(c.rules());
    // Both runs below write to this one log, so the calls counted at the end are the sum over the
    // two.
    env.insert("FOLIVOX_STANDIN_LOG", path("slow.log"));
    const QStringList arguments{"run",     "--library", standin,          "--jobs",  "2",
                                "--quiet", "-o",        path("slow-run"), c.folder()};

    QProcess runner;
    // SIGKILL cannot be caught, so the runner gets no chance to tidy up or finish a record.
    QVERIFY(startThenSignal(runner, arguments, env, path("slow-run"), 4, SIGKILL));
    QVERIFY(runner.waitForFinished());
    const int before = recordLines(path("slow-run"));
    // Fewer than 4 would mean that the wait ran out, and 16 that nothing was left to resume;
    // either way the rest would prove nothing.
    QVERIFY2(before >= 4 && before < 16, qPrintable(QString::number(before)));
    // As if the kill had come in the middle of a record.
    QFile results(path("slow-run/results.jsonl"));
    QVERIFY(results.open(QIODevice::Append));
    // There is no line break at the end, so a record simply appended after it would be joined to
    // this piece and lost. doc15.pdf must not count as done because of it either.
    results.write("{\"document\":\"doc15.pdf\",\"sta");
    results.close();

    const ProbeResult r = runProbe(arguments, env);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(recordLines(path("slow-run")), 16);
    const auto all = records(path("slow-run"));
    QCOMPARE(all.size(), 16);
    for (const QJsonObject& record : all) {
        QCOMPARE(record.value("status").toString(), QString("ok"));
    }
    // Each recorded document was done once; at most the two in flight when
    // the runner died were done again.
    const int calls = static_cast<int>(readFile(path("slow.log")).count("GetFolivox\t"));
    QVERIFY2(calls >= 16 && calls <= 18, qPrintable(QString::number(calls)));
}

void CorpusRunTest::ctrlCFinishesWhatIsInFlight() {
    StandinCorpus c(path("stop"), path("stop.rules"));
    for (int i = 0; i < 12; ++i) {
        c.add(QString("doc%1.pdf").arg(i, 2, 10, QChar('0')), "sleep\t150\ntext\tdone");
    }
    QVERIFY(c.write());
    QProcessEnvironment env = probeEnvironment(c.rules());
    env.insert("FOLIVOX_STANDIN_LOG", path("stop.log"));
    const QStringList arguments{"run", "--library", standin,          "--jobs",
                                "2",   "-o",        path("stop-run"), c.folder()};
    QProcess runner;
    QVERIFY(startThenSignal(runner, arguments, env, path("stop-run"), 2, SIGINT));
    QVERIFY(runner.waitForFinished(30000));
    // 128 plus 2, the number of SIGINT, as shells report it. The runner has to catch the signal
    // and exit by itself to return this.
    QCOMPARE(runner.exitCode(), 130);
    QVERIFY(runner.readAllStandardError().contains("run the same command again to continue"));
    // Every call that was started got its record.
    const int calls = static_cast<int>(readFile(path("stop.log")).count("GetFolivox\t"));
    // Stricter than after SIGKILL, where up to two calls may go without a record.
    QCOMPARE(recordLines(path("stop-run")), calls);
    // Makes sure that the signal really cut the run short and left something for the second one.
    QVERIFY(calls < 12);

    const ProbeResult r = runProbe(arguments, env);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(recordLines(path("stop-run")), 12);
    // The log covers both runs, so exactly 12 means that no document was processed twice.
    QCOMPARE(static_cast<int>(readFile(path("stop.log")).count("GetFolivox\t")), 12);
}

void CorpusRunTest::changedRequestOrLibraryIsRefused() {
    StandinCorpus c(path("same"), path("same.rules"));
    c.add("a.pdf", "text\tA");
    QVERIFY(c.write());
    const QProcessEnvironment env = probeEnvironment(c.rules());
    const QString out = path("same-run");
    QCOMPARE(
        runProbe({"run", "--library", standin, "--quiet", "-o", out, c.folder()}, env).exitCode, 0);
    // The same again: nothing left to do, nothing done twice.
    QCOMPARE(
        runProbe({"run", "--library", standin, "--quiet", "-o", out, c.folder()}, env).exitCode, 0);
    QCOMPARE(recordLines(out), 1);

    ProbeResult r = runProbe({"run", "--library", standin, "--fast", "-o", out, c.folder()}, env);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("another request") && r.err.contains("--restart"), r.err.constData());
    r = runProbe({"run", "--quiet", "-o", out, c.folder()}, env);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("another library"), r.err.constData());
    // The two refused runs must leave the existing record as it was.
    QCOMPARE(recordLines(out), 1);

    r = runProbe(
        {"run", "--library", standin, "--fast", "--restart", "--quiet", "-o", out, c.folder()},
        env);
    QCOMPARE(r.exitCode, 0);
    // Still one line: --restart discards the old record, where adding to it would give two.
    QCOMPARE(recordLines(out), 1);
    const QJsonObject info = QJsonDocument::fromJson(readFile(out + "/run.json")).object();
    QVERIFY(info.value("request").toObject().value("fast").toBool());

    // A file of any name as the library.
    QVERIFY(QFile::copy(standin + "/libFolivox.so", path("renamed-build.so")));
    // Here --library gets a file instead of a folder, and the run folder is a new one, so there is
    // no earlier request to clash with.
    r = runProbe({"run", "--library", path("renamed-build.so"), "--quiet", "-o",
                  path("renamed-run"), c.folder()},
                 env);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(records(path("renamed-run")).value("a.pdf").value("status").toString(), QString("ok"));
}

void CorpusRunTest::shardsAreDisjointAndComplete() {
    StandinCorpus c(path("sharded"), path("sharded.rules"));
    for (int i = 0; i < 30; ++i) {
        // Ten documents in each of three folders, from part0/doc0.pdf to part2/doc29.pdf, so the
        // shards have to divide a nested corpus.
        c.add(QString("part%1/doc%2.pdf").arg(i % 3).arg(i), "text\tdocument");
    }
    QVERIFY(c.write());
    const QProcessEnvironment env = probeEnvironment(c.rules());
    QSet<QString> seen;
    int total = 0;
    // Shards are counted from 1, so K runs from 1/3 to 3/3.
    for (int k = 1; k <= 3; ++k) {
        const QString out = path(QString("shards/shard-%1").arg(k));
        const ProbeResult r = runProbe({"run", "--library", standin, "--quiet", "--shard",
                                        QString("%1/3").arg(k), "-o", out, c.folder()},
                                       env);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const auto part = records(out);
        QVERIFY2(!part.isEmpty(), "a shard of 30 documents is empty");
        total += part.size();
        for (const QString& document : part.keys()) {
            seen.insert(document);
        }
    }
    // Both numbers are needed. A document in two shards would give a total of 31 with 30 seen, and
    // one left out by all shards 29 and 29.
    QCOMPARE(total, 30);
    QCOMPARE(seen.size(), 30);

    // The shards as one run, against the corpus in one go.
    QVERIFY(
        runProbe({"run", "--library", standin, "--quiet", "-o", path("unsharded"), c.folder()}, env)
            .exitCode == 0);
    // shards is not a run itself but the folder above the three, and compare takes the runs in it
    // together as one side.
    ProbeResult r = runProbe({"compare", path("unsharded"), path("shards")}, env);
    QVERIFY2(r.exitCode == 0, r.out.constData());
    QVERIFY(r.out.contains("30 in both runs"));
    // summary gets the three run folders one by one and must add them up to 30.
    r = runProbe(
        {"summary", path("shards/shard-1"), path("shards/shard-2"), path("shards/shard-3")}, env);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains("documents: 30"), r.out.constData());
}

// Sets up a QCoreApplication without a GUI, so the test needs no display but still has the event
// handling that qWait uses.
QTEST_GUILESS_MAIN(CorpusRunTest)
#include "tst_corpus_run.moc"
