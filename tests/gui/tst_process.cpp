// The report as whole programs show it: what reaches standard output and
// standard error, and the exit code, when the program goes on or ends.
#include <QtTest>

#include <QProcess>
#include <QTemporaryDir>

// Drives a separate probe program and judges it from outside, by its standard output, standard
// error and exit code. The _data functions fill rows that the test of the same name fetches, and
// both tests start the probe through runProbe. A failed check returns from the test function at
// once, so later checks can rely on earlier ones.
class ProcessTest : public QObject {
    Q_OBJECT
private slots:
    void report_data();
    void report();
    void titleFromFileName_data();
    void titleFromFileName();
};

namespace {

struct Run {
    // Stays -1 when the program did not end normally, so a comparison with 0 fails for a crash or
    // a timeout.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run runProbe(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    Run run;
    // Also false if the program could not be started. Output is read only after a normal end, so a
    // failed run comes back with both byte arrays empty.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace

void ProcessTest::report_data() {
    QTest::addColumn<QString>("flavour");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArray>("out");
    // Counts occurrences of "TApplication.HandleException" in standard error, not all its lines.
    // The stack trace does not add to it, and a second exception brings it to 2.
    QTest::addColumn<int>("diagnosticLines");
    QTest::addColumn<bool>("second");

    QTest::newRow("demo OK") << "demo"
                             << "ok" << QByteArray("run returned 0 after 1 box(es)\n") << 0
                             << false;
    QTest::newRow("console OK") << "console"
                                << "ok" << QByteArray("run returned 0 after 1 box(es)\n") << 1
                                << false;
    // After Cancel the "run returned" line is missing, yet the exit code must still be 0.
    QTest::newRow("console Cancel") << "console"
                                    << "cancel" << QByteArray() << 1 << false;
    QTest::newRow("console second") << "console"
                                    << "second" << QByteArray() << 2 << true;
}

void ProcessTest::report() {
    QFETCH(QString, flavour);
    QFETCH(QString, mode);
    QFETCH(QByteArray, out);
    QFETCH(int, diagnosticLines);
    QFETCH(bool, second);

    const Run run = runProbe(GUI_REPORT_PROBE, {flavour, mode});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, out);
    QCOMPARE(run.err.count("TApplication.HandleException"), diagnosticLines);
    if (diagnosticLines == 0)
        return;
    // The line for a second exception has a colon after "HandleException", so this search can only
    // find the first report.
    const qsizetype at = run.err.indexOf("TApplication.HandleException probe failure\n");
    QVERIFY2(at >= 0, run.err.constData());
    // The stack trace follows the line: frames such as "program(+0x1a2b)[0x...]".
    const QByteArray after = run.err.mid(at).split('\n').value(1);
    QVERIFY2(after.contains("[0x"), run.err.constData());
    // endsWith also proves that no stack trace follows the second line.
    if (second)
        QVERIFY2(run.err.endsWith("TApplication.HandleException: there was another exception "
                                  "during showing the first exception\n"),
                 run.err.constData());
}

void ProcessTest::titleFromFileName_data() {
    QTest::addColumn<QString>("flavour");
    QTest::addColumn<QByteArray>("title");
    QTest::newRow("demo") << "demo" << QByteArray("Gui\n");
    // From "GUI.Probe.run", demo keeps what precedes the first dot and lowers all but the first
    // letter, while console drops only the last extension.
    QTest::newRow("console") << "console" << QByteArray("GUI.Probe\n");
}

void ProcessTest::titleFromFileName() {
    QFETCH(QString, flavour);
    QFETCH(QByteArray, title);
    // A copy, not a link: the title comes from the running file itself.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString copy = dir.filePath("GUI.Probe.run");
    QVERIFY(QFile::copy(GUI_REPORT_PROBE, copy));
    const Run run = runProbe(copy, {flavour, "title"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, title);
}

QTEST_GUILESS_MAIN(ProcessTest)
#include "tst_process.moc"
