// The progress output of folivox-probe run: a bar redrawn in place on a
// terminal (a pseudo-terminal made by script(1)), plain lines elsewhere,
// nothing with --quiet.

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

private:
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
        c.add(QString("doc%1.pdf").arg(i), "sleep\t120\ntext\tsome words");
    }
    c.add("broken.pdf", "segv");
    QVERIFY(c.write());
}

void CorpusProgressTest::plainLinesOffATerminal() {
    const ProbeResult r = runProbe(arguments("plain"), probeEnvironment(dir.filePath("rules")));
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(!r.err.contains('\r') && !r.err.contains('\x1b'), r.err.constData());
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
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.out, QByteArray());
}

void CorpusProgressTest::barOnATerminal() {
    const QString script = QStandardPaths::findExecutable("script");
    QVERIFY2(!script.isEmpty(), "script (util-linux) is not installed");
    QString command = "'" + QStringLiteral(PROBE) + "'";
    for (const QString& a : arguments("terminal")) {
        command += " '" + a + "'";
    }
    QProcess process;
    process.setProcessEnvironment(probeEnvironment(dir.filePath("rules")));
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

QTEST_GUILESS_MAIN(CorpusProgressTest)
#include "tst_corpus_progress.moc"
