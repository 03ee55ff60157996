// Whatever the library does inside its worker, it costs that one document,
// which is recorded with what happened, and the run ends on time: a library
// that prints, reads standard input, closes descriptors, forks, stops
// itself, ignores signals, starts threads, changes its working directory or
// returns 300 MB, in one run beside ordinary documents.

#include "Probe.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>

class CorpusSandboxTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void eachDocumentRecorded_data();
    void eachDocumentRecorded();
    void theRunEndsOnTime();
    void nothingTheLibraryStartedOutlivesTheRun();
    void peakIsTheDocumentsOwn();
    void aKilledRunnerLeavesNoWorker();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
    ProbeResult run;
    QByteArray wokeByTheEnd;
};

namespace {

const QString misbehave = QStringLiteral(MISBEHAVE_DIR);
constexpr int kTimeout = 3;

bool makeDocuments(const QString& folder, const QStringList& names) {
    for (const QString& name : names) {
        if (!writeFile(folder + "/" + name + ".pdf", "not read by this library\n")) {
            return false;
        }
    }
    return true;
}

// Whether `pid` is gone: no such process, or one that has ended and only
// waits to be reaped by whoever inherited it.
bool gone(pid_t pid) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) {
        return true;
    }
    const QByteArray stat = readFile(QString("/proc/%1/stat").arg(pid));
    const int close = stat.lastIndexOf(')');
    return close < 0 || stat.mid(close + 2, 1) == "Z";
}

QList<pid_t> childrenOf(qint64 pid) {
    QList<pid_t> children;
    for (const QByteArray& item :
         readFile(QString("/proc/%1/task/%1/children").arg(pid)).simplified().split(' ')) {
        if (!item.isEmpty()) {
            children.append(static_cast<pid_t>(item.toInt()));
        }
    }
    return children;
}

} // namespace

void CorpusSandboxTest::initTestCase() {
    QVERIFY(dir.isValid());
    QVERIFY(makeDocuments(path("corpus/docs"),
                          {"chdir", "close-all", "close-low", "close-stdout-sleep", "fork-daemon",
                           "fork-hold", "ignore-hang", "plain-1", "plain-2", "plain-3", "plain-4",
                           "print-abort", "print-flood", "print-line", "read-stdin", "stop-self",
                           "thread-forever"}));
    QProcessEnvironment env = probeEnvironment();
    env.insert("MISBEHAVE_PIDS", path("pids"));
    env.insert("MISBEHAVE_WOKE", path("woke"));
    // Started in the corpus's parent folder and given the corpus and the
    // run folder by relative names, so that a library's chdir would lose the
    // documents after it, or send their texts elsewhere, if the worker were
    // handed the paths as given.
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(path("corpus"));
    process.start(QStringLiteral(PROBE),
                  {"run", "--library", misbehave, "--jobs", "2", "--timeout",
                   QString::number(kTimeout), "--quiet", "-o", "run", "docs"});
    QVERIFY(process.waitForFinished(120000));
    wokeByTheEnd = readFile(path("woke"));
    run.exitCode = process.exitCode();
    run.crashed = process.exitStatus() != QProcess::NormalExit;
    run.err = process.readAllStandardError();
    QVERIFY2(!run.crashed, run.err.constData());

    // Its own run: storing 300 MB takes longer than the others' timeout.
    QVERIFY(makeDocuments(path("big"), {"big-text", "plain-5"}));
    const ProbeResult big = runProbe(
        {"run", "--library", misbehave, "--quiet", "-o", path("big-run"), path("big")}, env);
    QVERIFY2(big.exitCode == 0, big.err.constData());
}

void CorpusSandboxTest::eachDocumentRecorded_data() {
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QByteArray>("text");    // the text begins with this
    QTest::addColumn<QByteArray>("printed"); // the captured output holds this

    QTest::newRow("prints a line")
        << "print-line"
        << "ok" << QByteArray("text of print-line") << QByteArray("debug: opening /");
    QTest::newRow("prints 20 MB") << "print-flood"
                                  << "ok" << QByteArray("text of print-flood")
                                  << QByteArray("xxxxxxxx");
    QTest::newRow("prints, then aborts")
        << "print-abort"
        << "killed" << QByteArray() << QByteArray("debug: about to give up on /");
    QTest::newRow("reads stdin") << "read-stdin"
                                 << "ok" << QByteArray("read 0 bytes from standard input")
                                 << QByteArray();
    QTest::newRow("closes fds below 64") << "close-low"
                                         << "ok" << QByteArray("text of close-low") << QByteArray();
    QTest::newRow("closes every fd") << "close-all"
                                     << "broken" << QByteArray() << QByteArray();
    QTest::newRow("closes stdout, sleeps") << "close-stdout-sleep"
                                           << "timeout" << QByteArray() << QByteArray();
    QTest::newRow("fork holds fds") << "fork-hold"
                                    << "ok" << QByteArray("text of fork-hold") << QByteArray();
    QTest::newRow("fork daemonises") << "fork-daemon"
                                     << "ok" << QByteArray("text of fork-daemon") << QByteArray();
    QTest::newRow("stops itself") << "stop-self"
                                  << "timeout" << QByteArray() << QByteArray();
    QTest::newRow("ignores signals, hangs") << "ignore-hang"
                                            << "timeout" << QByteArray() << QByteArray();
    QTest::newRow("thread never ends")
        << "thread-forever"
        << "ok" << QByteArray("text of thread-forever") << QByteArray();
    QTest::newRow("changes directory") << "chdir"
                                       << "ok" << QByteArray("text of chdir") << QByteArray();
    QTest::newRow("returns 300 MB") << "big-text"
                                    << "ok" << QByteArray("wwwww wwwww") << QByteArray();
    for (const char* plain : {"plain-1", "plain-2", "plain-3", "plain-4"}) {
        QTest::newRow(plain) << plain << "ok" << QByteArray("text of ") + plain << QByteArray();
    }
}

void CorpusSandboxTest::eachDocumentRecorded() {
    QFETCH(QString, document);
    QFETCH(QString, status);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, printed);

    QCOMPARE(run.exitCode, 1);
    const QString folder = path(document == "big-text" ? "big-run" : "corpus/run");
    const auto all = records(folder);
    QCOMPARE(all.size(), document == "big-text" ? 2 : 17);
    const QJsonObject r = all.value(document + ".pdf");
    QVERIFY2(!r.isEmpty(), qPrintable(all.keys().join(' ')));
    QCOMPARE(r.value("status").toString(), status);
    QVERIFY(QFileInfo(r.value("path").toString()).isAbsolute());
    if (!text.isEmpty()) {
        QFile file(folder + "/" + r.value("text").toString());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.read(text.size()), text);
    }
    const QByteArray log = readFile(folder + "/" + r.value("output").toString());
    if (printed.isEmpty()) {
        QCOMPARE(r.value("output_bytes").toDouble(), 0.0);
    } else {
        QVERIFY2(log.contains(printed), log.left(200).constData());
    }
    if (status == "timeout") {
        QVERIFY(r.value("seconds").toDouble() <= kTimeout + 1);
    }
    if (status == "broken") {
        QVERIFY2(r.value("message").toString().contains("channel"),
                 qPrintable(r.value("message").toString()));
    }
    if (document == "print-flood") {
        QCOMPARE(r.value("output_bytes").toDouble(), 20.0 * 1024 * 1024);
        QVERIFY(r.value("output_cut").toBool());
        QVERIFY2(log.size() > (1 << 20) && log.size() < (1 << 20) + 300,
                 qPrintable(QString::number(log.size())));
        QVERIFY(log.endsWith("bytes a document]\n"));
    }
    if (document == "big-text") {
        QCOMPARE(r.value("length").toDouble(), 300.0 * 1024 * 1024);
    }
}

void CorpusSandboxTest::theRunEndsOnTime() {
    // Three documents time out, two at a time, and processes the library
    // started sleep a minute holding its output: the run ends without
    // waiting for any of them, so none has woken by then.
    QVERIFY2(wokeByTheEnd.isEmpty(), wokeByTheEnd.constData());
}

void CorpusSandboxTest::nothingTheLibraryStartedOutlivesTheRun() {
    const QList<QByteArray> lines = readFile(path("pids")).split('\n');
    int checked = 0;
    for (const QByteArray& line : lines) {
        if (line.isEmpty()) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(line.toInt());
        QVERIFY2(gone(pid), line.constData());
        ++checked;
    }
    QVERIFY(checked >= 3); // the forked child, the daemon and its parent
}

void CorpusSandboxTest::peakIsTheDocumentsOwn() {
    // A crash after the large document in the same worker: its peak too.
    QVERIFY(makeDocuments(path("peak"), {"allocate-big", "plain", "print-abort"}));
    QVERIFY(makeDocuments(path("peak-alone"), {"plain"}));
    const auto peakOf = [this](const QString& folder) {
        const ProbeResult r = runProbe({"run", "--library", misbehave, "--jobs", "1", "--quiet",
                                        "-o", path(folder + "-run"), path(folder)},
                                       probeEnvironment());
        return records(path(folder + "-run")).value("plain.pdf").value("peak_kb").toDouble();
    };
    const double after = peakOf("peak");
    const double alone = peakOf("peak-alone");
    QVERIFY(alone > 0);
    QVERIFY2(
        std::abs(after - alone) <= std::max(alone * 0.1, 2048.0),
        qPrintable(QString("%1 kB after a 400 MB document, %2 kB alone").arg(after).arg(alone)));
    const double crashed =
        records(path("peak-run")).value("print-abort.pdf").value("peak_kb").toDouble();
    // Not the 400 MB before it. The worker keeps some 50 MB resident after
    // that document under AddressSanitizer (its quarantine and shadow),
    // more as the program grows: the bound leaves room for that.
    QVERIFY2(crashed > 0 && crashed < alone + 100 * 1024, qPrintable(QString::number(crashed)));
    const double big =
        records(path("peak-run")).value("allocate-big.pdf").value("peak_kb").toDouble();
    QVERIFY2(big > 380 * 1024, qPrintable(QString::number(big)));
}

void CorpusSandboxTest::aKilledRunnerLeavesNoWorker() {
    // The behaviour is the name up to its first dot: each of these sleeps.
    QVERIFY(makeDocuments(path("slow"), {"sleep.1", "sleep.2", "sleep.3", "sleep.4"}));
    QProcess runner;
    runner.setProcessEnvironment(probeEnvironment());
    runner.start(QStringLiteral(PROBE), {"run", "--library", misbehave, "--jobs", "2", "--quiet",
                                         "-o", path("slow-run"), path("slow")});
    QVERIFY(runner.waitForStarted());
    QList<pid_t> workers;
    QTRY_VERIFY_WITH_TIMEOUT((workers = childrenOf(runner.processId())).size() == 2 &&
                                 readFile(path("slow-run/run.json")).contains("in progress"),
                             20000);
    ::kill(static_cast<pid_t>(runner.processId()), SIGKILL);
    QVERIFY(runner.waitForFinished());
    // Gone well before their documents' sleeps of half a minute end: they
    // went with the runner, not with their calls.
    for (pid_t worker : workers) {
        QTRY_VERIFY2_WITH_TIMEOUT(
            gone(worker), qPrintable(QString("worker %1 outlived its runner").arg(worker)), 15000);
    }
}

QTEST_GUILESS_MAIN(CorpusSandboxTest)
#include "tst_corpus_sandbox.moc"
