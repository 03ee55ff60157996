// The stand-in as process tests see it: steered by the environment, and
// logging every call in the documented line format.

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class StandinTest : public QObject {
    Q_OBJECT

private slots:
    void answersAsEnvironmentSays_data();
    void answersAsEnvironmentSays();
    void logsEveryCallWithEscapedArguments();
    void logIsWrittenBeforeAFault();

private:
    struct Run {
        bool normalExit;
        int exitCode;
        QByteArray output;
    };
    Run run(const QString& mode, const QProcessEnvironment& env, bool expectCrash = false);
    // Removed with its files when the test object goes. The log is appended to, so each test uses
    // a file name of its own.
    QTemporaryDir dir;
};

StandinTest::Run StandinTest::run(const QString& mode, const QProcessEnvironment& env,
                                  bool expectCrash) {
    QProcess process;
    process.setProcessEnvironment(env);
    if (expectCrash) {
        // The crash report of a sanitizer in the caller is expected noise.
        process.setStandardErrorFile(QProcess::nullDevice());
    } else {
        // Error text goes to the test's own stderr, so output holds the helper's stdout alone.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    process.start(QStringLiteral(STANDIN_CALLER), {mode});
    // A helper that is still running after 60 seconds is killed; the second wait collects it, and
    // it then counts as a crash, not a normal exit.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit, process.exitCode(),
            process.readAllStandardOutput()};
}

void StandinTest::answersAsEnvironmentSays_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<QByteArray>("output");

    QTest::newRow("default text") << "extract" << QStringList{} << QByteArray("text:\n");
    QTest::newRow("given text") << "extract"
                                << QStringList{"FOLIVOX_STANDIN_RESULT=Seite 1\xc3\xa4"}
                                << QByteArray("text:Seite 1\xc3\xa4\n");
    // The text x is set as well, to show that the null result wins over it.
    QTest::newRow("null result") << "extract"
                                 << QStringList{"FOLIVOX_STANDIN_RESULT=x",
                                                "FOLIVOX_STANDIN_FAULT=null"}
                                 << QByteArray("null\n");
    QTest::newRow("default count") << "pagecount" << QStringList{} << QByteArray("count:0\n");
    QTest::newRow("given count") << "pagecount" << QStringList{"FOLIVOX_STANDIN_PAGECOUNT=-42"}
                                 << QByteArray("count:-42\n");
    QTest::newRow("null leaves count alone")
        << "pagecount" << QStringList{"FOLIVOX_STANDIN_PAGECOUNT=3", "FOLIVOX_STANDIN_FAULT=null"}
        << QByteArray("count:3\n");
}

void StandinTest::answersAsEnvironmentSays() {
    QFETCH(QString, mode);
    QFETCH(QStringList, settings);
    QFETCH(QByteArray, output);

    // Starts from the full environment, so that variables such as the library search path still
    // reach the helper.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& setting : settings) {
        // Cuts at the first equals sign: A=b=c gives the name A and the value b=c.
        env.insert(setting.section('=', 0, 0), setting.section('=', 1));
    }
    const Run result = run(mode, env);
    QVERIFY(result.normalExit);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.output, output);
}

void StandinTest::logsEveryCallWithEscapedArguments() {
    const QString log = dir.filePath("calls.log");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FOLIVOX_STANDIN_LOG", log);
    // Three processes append to one file in turn, so the lines stand in the order of the runs.
    for (const char* mode : {"extract", "extract-null", "pagecount"}) {
        QCOMPARE(run(mode, env).exitCode, 0);
    }

    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 4); // three lines, each ended by LF
    // The prefix was passed as the text backslash-N and shows with two backslashes; the next line
    // has a null there and shows one. The target path is empty, hence two tabs in a row. Bytes
    // from 0x80 up stay as they are.
    QCOMPARE(lines[0],
             QByteArray("GetFolivox\t/tmp/a\\tb\\\\c\\n\\r\\x01\\x7f\xe4\xc3\xa4.pdf\t2\t1\t0"
                        "\t\t-5\t\\\\N\t1\t99999\t0\t1\t1800\t-2147483648"));
    QCOMPARE(
        lines[1],
        QByteArray("GetFolivox\t\\N\t2\t1\t0\t\\N\t-5\t\\N\t1\t99999\t0\t1\t1800\t-2147483648"));
    QCOMPARE(lines[2], QByteArray("GetPDFPageCount\t/data/in.pdf"));
    QCOMPARE(lines[3], QByteArray());
}

void StandinTest::logIsWrittenBeforeAFault() {
    const QString log = dir.filePath("fault.log");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FOLIVOX_STANDIN_LOG", log);
    env.insert("FOLIVOX_STANDIN_FAULT", "segv");
    const Run result = run("pagecount", env, true);
    // A sanitizer in the caller may report the crash and exit instead of dying.
    QVERIFY(!result.normalExit || result.exitCode != 0);
    // The helper prints after the call returns, so a fault leaves stdout empty.
    QVERIFY(result.output.isEmpty());

    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("GetPDFPageCount\t/data/in.pdf\n"));
}

QTEST_GUILESS_MAIN(StandinTest)
#include "tst_standin.moc"
