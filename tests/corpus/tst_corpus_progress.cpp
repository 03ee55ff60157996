// The progress output of folivox-probe run: a bar redrawn in place on a
// terminal (a pseudo-terminal made by script(1), or one of the test's own),
// never wider than the terminal, plain lines elsewhere, nothing with
// --quiet; and Ctrl+C typed on the terminal, once and twice.

#include "Probe.h"

#include <QTemporaryDir>
#include <QtTest>

class CorpusProgressTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void plainLinesOffATerminal();
    void nothingWhenQuiet();
    void barOnATerminal();
    void lineFitsTheTerminal_data();
    void lineFitsTheTerminal();
    void ctrlCOnceFinishesWhatIsInFlight();
    void ctrlCTwiceStopsAtOnce();

private:
    // The run name must differ from test to test: a run into a folder that already holds records
    // continues that run, and would find nothing left to do or show.
    QStringList arguments(const QString& run, bool quiet = false) const {
        QStringList a{"run", "--library",      QStringLiteral(STANDIN_PLAIN_DIR), "--jobs", "2",
                      "-o",  dir.filePath(run)};
        if (quiet) {
            a << "--quiet";
        }
        return a << dir.filePath("docs");
    }
    QTemporaryDir dir;
};

void CorpusProgressTest::initTestCase() {
    QVERIFY(dir.isValid());
    StandinCorpus c(dir.filePath("docs"), dir.filePath("rules"));
    for (int i = 0; i < 6; ++i) {
        // A rule is a list of steps, one a line, with a tab before the argument. The sleep is in
        // milliseconds: six documents of 120 on two workers take at least 360 ms.
        c.add(QString("doc%1.pdf").arg(i), "sleep\t120\ntext\tsome words");
    }
    // The one document that fails; the exit code 1 and the "ok 6, fault 1" in the tests below come
    // from it.
    c.add("broken.pdf", "segv");
    QVERIFY(c.write());
}

void CorpusProgressTest::plainLinesOffATerminal() {
    const ProbeResult r = runProbe(arguments("plain"), probeEnvironment(dir.filePath("rules")));
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(!r.err.contains('\r') && !r.err.contains('\x1b'), r.err.constData());
    // Trimming drops the last newline, which would otherwise give an empty last piece that fails
    // the prefix check.
    const QList<QByteArray> lines = r.err.trimmed().split('\n');
    QVERIFY2(lines.size() >= 2, r.err.constData());
    for (const QByteArray& line : lines) {
        QVERIFY2(line.startsWith("folivox-probe: "), line.constData());
    }
    QVERIFY2(lines.first().contains("7 documents, 2 workers"), r.err.constData());
    QVERIFY2(lines.last().contains("done, 7 of 7 documents, ok 6, fault 1"), r.err.constData());
    QVERIFY(r.out.isEmpty());
}

void CorpusProgressTest::nothingWhenQuiet() {
    const ProbeResult r =
        runProbe(arguments("quiet", true), probeEnvironment(dir.filePath("rules")));
    // Still 1, as without --quiet: the silence is about output, and the fault is still reported by
    // the exit code.
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.out, QByteArray());
}

void CorpusProgressTest::barOnATerminal() {
    const QString script = QStandardPaths::findExecutable("script");
    QVERIFY2(!script.isEmpty(), "script (util-linux) is not installed");
    // script takes one shell command, so each word is put in single quotes to keep a path with
    // spaces whole; no word may hold a single quote itself.
    QString command = "'" + QStringLiteral(PROBE) + "'";
    for (const QString& a : arguments("terminal")) {
        command += " '" + a + "'";
    }
    QProcess process;
    process.setProcessEnvironment(probeEnvironment(dir.filePath("rules")));
    // With -e script ends with the probe's exit code, which the check for 1 relies on; the
    // typescript goes to /dev/null and the terminal's output is read from script's standard
    // output.
    process.start(script, {"-qec", command, "/dev/null"});
    QVERIFY(process.waitForFinished(60000));
    const QByteArray shown = process.readAllStandardOutput();
    QCOMPARE(process.exitCode(), 1);
    // Redrawn in place: carriage return, erase the line, the bar.
    QVERIFY2(shown.contains("\r\x1b[K["), shown.constData());
    QVERIFY2(shown.contains("/7  "), shown.constData());
    QVERIFY2(shown.contains("left"), shown.constData());
    QVERIFY2(shown.contains("done, 7 of 7 documents, ok 6, fault 1"), shown.constData());
}

namespace {

// The lines redrawn in place (each after a carriage return and an erase),
// from `from` on; the plain lines of their own are left out.
QList<QByteArray> redrawnLines(const QByteArray& shown, qsizetype from = 0) {
    QList<QByteArray> lines;
    for (QByteArray piece : shown.mid(from).split('\r')) {
        // Skips what came before the first carriage return, and the piece left when a terminal
        // sends a newline as "\r\n".
        if (!piece.startsWith("\x1b[K")) {
            continue;
        }
        // The erase sequence is three bytes: escape, "[" and "K".
        piece = piece.mid(3);
        // Text after a newline belongs to another line: "abc\ndef" gives "abc". Without a newline
        // indexOf is -1, and the whole piece is taken.
        piece = piece.left(piece.indexOf('\n') < 0 ? piece.size() : piece.indexOf('\n'));
        if (!piece.isEmpty() && !piece.startsWith("folivox-probe: ")) {
            lines.append(piece);
        }
    }
    return lines;
}

} // namespace

void CorpusProgressTest::lineFitsTheTerminal_data() {
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("resizedTo"); // 0: stays
    QTest::newRow("40 columns") << 40 << 0;
    QTest::newRow("80 columns") << 80 << 0;
    QTest::newRow("200 columns") << 200 << 0;
    QTest::newRow("200, then 40") << 200 << 40;
}

void CorpusProgressTest::lineFitsTheTerminal() {
    QFETCH(int, columns);
    QFETCH(int, resizedTo);
    // Failures early, so that their counts are on the line while it is drawn.
    StandinCorpus c(dir.filePath(QString("wide-%1-%2").arg(columns).arg(resizedTo)),
                    dir.filePath(QString("wide-%1-%2.rules").arg(columns).arg(resizedTo)));
    c.add("a-segv.pdf", "segv");
    c.add("b-abort.pdf", "abort");
    c.add("c-exit.pdf", "exit\t4");
    // Eight sleeps of 250 ms on two workers last at least a second, time enough for redraws and
    // for the resize.
    for (int i = 0; i < 8; ++i) {
        c.add(QString("d%1.pdf").arg(i), "sleep\t250\ntext\tsome words");
    }
    QVERIFY(c.write());
    Terminal terminal;
    QVERIFY(terminal.start({"run", "--library", QStringLiteral(STANDIN_PLAIN_DIR), "--jobs", "2",
                            "-o", c.folder() + "-run", c.folder()},
                           probeEnvironment(c.rules()), columns));
    qsizetype from = 0;
    if (resizedTo > 0) {
        // The total is 3 failing and 8 sleeping documents. Waiting for it makes sure the bar was
        // drawn at the old width before the resize.
        QVERIFY(terminal.waitUntilShown("/11", 20000));
        terminal.resize(resizedTo);
        // Lines shown up to here may be as wide as the old terminal, so the check of the new width
        // starts after them.
        from = terminal.shown().size();
    }
    QVERIFY(terminal.waitForFinished(60000));
    QCOMPARE(terminal.exitCode(), 1);
    const int width = resizedTo > 0 ? resizedTo : columns;
    const QList<QByteArray> lines = redrawnLines(terminal.shown(), from);
    QVERIFY2(!lines.isEmpty(), terminal.shown().constData());
    bool failuresShown = false;
    for (const QByteArray& line : lines) {
        // The last column stays free: on 40 columns a line of 39 bytes passes and one of 40 fails.
        QVERIFY2(line.size() < width, line.constData());
        failuresShown = failuresShown || line.contains("failed") || line.contains("killed");
    }
    QVERIFY2(failuresShown, lines.join('\n').constData());
}

void CorpusProgressTest::ctrlCOnceFinishesWhatIsInFlight() {
    StandinCorpus c(dir.filePath("once"), dir.filePath("once.rules"));
    for (int i = 0; i < 10; ++i) {
        c.add(QString("doc%1.pdf").arg(i), "sleep\t700\ntext\tdone");
    }
    QVERIFY(c.write());
    QProcessEnvironment env = probeEnvironment(c.rules());
    env.insert("FOLIVOX_STANDIN_LOG", dir.filePath("once.log"));
    const QStringList arguments{"run", "--library", QStringLiteral(STANDIN_PLAIN_DIR), "--jobs",
                                "2",   "-o",        dir.filePath("once-run"),          c.folder()};
    Terminal terminal;
    QVERIFY(terminal.start(arguments, env, 80));
    QTRY_VERIFY_WITH_TIMEOUT(recordLines(dir.filePath("once-run")) >= 2, 20000);
    // Byte 3 is what Ctrl+C sends; the terminal turns it into SIGINT. Two records are in by now,
    // so the run is stopped midway.
    terminal.type("\x03");
    QVERIFY2(terminal.waitUntilShown("still in flight and will finish; press Ctrl+C again", 5000),
             terminal.shown().constData());
    QVERIFY(terminal.waitForFinished(10000));
    // 128 plus 2, the number of SIGINT, as shells report it.
    QCOMPARE(terminal.exitCode(), 130);
    QVERIFY(terminal.shown().contains("run the same command again to continue"));
    // Every call that was started got its record.
    const int calls = static_cast<int>(readFile(dir.filePath("once.log")).count("GetFolivox\t"));
    QCOMPARE(recordLines(dir.filePath("once-run")), calls);
    QVERIFY(calls < 10);
    QVERIFY(readFile(dir.filePath("once-run/run.json")).contains("\"interrupted\""));

    const ProbeResult r = runProbe(arguments, env);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(recordLines(dir.filePath("once-run")), 10);
    // The log goes on from the first run, so a total of 10 means that no document was called
    // twice.
    QCOMPARE(static_cast<int>(readFile(dir.filePath("once.log")).count("GetFolivox\t")), 10);
}

void CorpusProgressTest::ctrlCTwiceStopsAtOnce() {
    StandinCorpus slow(dir.filePath("twice"), dir.filePath("twice-slow.rules"));
    for (int i = 0; i < 6; ++i) {
        slow.add(QString("doc%1.pdf").arg(i), "sleep\t60000\ntext\tlate");
    }
    QVERIFY(slow.write());
    QProcessEnvironment env = probeEnvironment(slow.rules());
    env.insert("FOLIVOX_STANDIN_LOG", dir.filePath("twice.log"));
    const QStringList arguments{
        "run", "--library", QStringLiteral(STANDIN_PLAIN_DIR), "--jobs",
        "2",   "-o",        dir.filePath("twice-run"),         slow.folder()};
    Terminal terminal;
    QVERIFY(terminal.start(arguments, env, 80));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(dir.filePath("twice.log")).count("GetFolivox\t") == 2, 20000);
    terminal.type("\x03");
    // The first Ctrl+C must have been noticed before the second is typed, since two pending
    // SIGINTs can merge into one.
    QVERIFY2(terminal.waitUntilShown("2 documents are still in flight", 5000),
             terminal.shown().constData());
    // The documents in flight sleep a minute: ending in half of that, the
    // run did not wait for them, however loaded the machine.
    terminal.type("\x03");
    QVERIFY2(terminal.waitForFinished(30000), "waited for the documents in flight");
    QCOMPARE(terminal.exitCode(), 130);
    QCOMPARE(recordLines(dir.filePath("twice-run")), 0);

    // The run goes on where it stopped, the two documents stopped done again.
    StandinCorpus fast(dir.filePath("twice"), dir.filePath("twice-fast.rules"));
    for (int i = 0; i < 6; ++i) {
        fast.add(QString("doc%1.pdf").arg(i), "text\tin time");
    }
    QVERIFY(fast.write());
    env.insert("FOLIVOX_STANDIN_BY_NAME", fast.rules());
    const ProbeResult r = runProbe(arguments, env);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // The two that were stopped and the four that had not been started.
    QCOMPARE(recordLines(dir.filePath("twice-run")), 6);
}

QTEST_GUILESS_MAIN(CorpusProgressTest)
#include "tst_corpus_progress.moc"
