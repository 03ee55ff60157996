// A library built with a sanitizer is checked by it: heap faults, undefined
// behaviour and (with --leaks) leaks that crash nothing are each recorded
// as a sanitizer report of their kind, not as ok; what only another
// sanitizer would see stays ok; and summary and compare know the status.

#include "Probe.h"

#include <QTemporaryDir>
#include <QtTest>

// Runs the probe over the same five documents three times, then checks what each run folder says
// about them. initTestCase does the runs and has to come first: the other tests read its folders,
// or at least its docs folder, and QtTest calls it before them. A run's name ties things together,
// being the folder under `dir`, the key in `runs` and the "run" column of the data rows. The table
// rows look up one document in one finished run, while the last two tests start the probe again
// for a refusal, a summary and a comparison.
class CorpusSanitizerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void eachFaultIsItsReport_data();
    void eachFaultIsItsReport();
    void leaksNeedLeakSanitizer_data();
    void leaksNeedLeakSanitizer();
    void summaryAndCompareKnowTheStatus();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
    QMap<QString, ProbeResult> runs;
};

namespace {

// Every document holds the same line of text, so only its name can tell the library which fault to
// commit.
const QStringList kDocuments{"overflow", "use-after-free", "undefined", "leak", "clean"};

} // namespace

void CorpusSanitizerTest::initTestCase() {
    QVERIFY(dir.isValid());
    for (const QString& name : kDocuments) {
        QVERIFY(writeFile(path("docs/" + name + ".pdf"), "not read by this library\n"));
    }
    // The environment the test build itself runs in, with the link order
    // check off as before: the runner must preload the runtime all the same.
    const QProcessEnvironment env = probeEnvironment();
    // One row is one run. The first two share a library and differ only in --leaks, so a different
    // outcome for "leak" can come from nothing but the flag.
    const struct {
        const char* name;
        const char* library;
        bool leaks;
    } kRuns[] = {{"address", SANITIZED_DIR, false},
                 {"address-leaks", SANITIZED_DIR, true},
                 {"undefined", UNDEFINED_DIR, false}};
    for (const auto& run : kRuns) {
        QStringList arguments{"run", "--library", run.library, "--jobs", "2", "--quiet"};
        if (run.leaks) {
            arguments << "--leaks";
        }
        arguments << "-o" << path(run.name) << path("docs");
        // Kept whole, so that a later row can show the run's stderr when its exit code is wrong.
        runs.insert(run.name, runProbe(arguments, env));
        // Only a crash of the runner stops here. A nonzero exit is due, as each run meets at least
        // one fault, and eachFaultIsItsReport checks it.
        QVERIFY2(!runs[run.name].crashed, runs[run.name].err.constData());
    }
}

void CorpusSanitizerTest::eachFaultIsItsReport_data() {
    QTest::addColumn<QString>("run");
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("kind");

    QTest::newRow("heap overflow") << "address"
                                   << "overflow"
                                   << "sanitizer"
                                   << "heap-buffer-overflow";
    QTest::newRow("use after free") << "address"
                                    << "use-after-free"
                                    << "sanitizer"
                                    << "heap-use-after-free";
    // The address build reports undefined behaviour as well. Built to recover, it carries on after
    // the report, so the status has to come from the report and not from how the worker ended.
    QTest::newRow("undefined, built to recover") << "address"
                                                 << "undefined"
                                                 << "sanitizer"
                                                 << "undefined-behavior";
    // The same leak as in the --leaks row below, here without the flag: the document counts as ok
    // and its kind is empty.
    QTest::newRow("leak, not asked for") << "address"
                                         << "leak"
                                         << "ok"
                                         << "";
    QTest::newRow("clean") << "address"
                           << "clean"
                           << "ok"
                           << "";
    QTest::newRow("leak with --leaks") << "address-leaks"
                                       << "leak"
                                       << "sanitizer"
                                       << "leak";
    QTest::newRow("clean with --leaks") << "address-leaks"
                                        << "clean"
                                        << "ok"
                                        << "";
    QTest::newRow("overflow with --leaks") << "address-leaks"
                                           << "overflow"
                                           << "sanitizer"
                                           << "heap-buffer-overflow";
    QTest::newRow("undefined, UBSan alone") << "undefined"
                                            << "undefined"
                                            << "sanitizer"
                                            << "undefined-behavior";
    // UBSan does not watch heap bounds, so the fault that the address run reports goes unnoticed
    // here.
    QTest::newRow("overflow, UBSan alone") << "undefined"
                                           << "overflow"
                                           << "ok"
                                           << "";
}

void CorpusSanitizerTest::eachFaultIsItsReport() {
    QFETCH(QString, run);
    QFETCH(QString, document);
    QFETCH(QString, status);
    QFETCH(QString, kind);

    const ProbeResult& result = runs[run];
    // The exit code belongs to the whole run, so it is 1 for the rows of clean documents too.
    QVERIFY2(result.exitCode == 1, result.err.constData());
    const auto all = records(path(run));
    QCOMPARE(all.size(), kDocuments.size());
    const QJsonObject r = all.value(document + ".pdf");
    // A document without a record yields an empty object, whose status is an empty string and
    // matches no row.
    QCOMPARE(r.value("status").toString(), status);
    QCOMPARE(r.value("kind").toString(), kind);
    const QByteArray log = readFile(path(run) + "/" + r.value("output").toString());
    if (status == "sanitizer") {
        // The report's headline is the message, the whole report the log.
        const QString message = r.value("message").toString();
        // UBSan's headline reads "runtime error: ..." and does not name the kind, so that row
        // looks for those words instead.
        QVERIFY2(message.contains(kind == "undefined-behavior" ? "runtime error" : kind),
                 qPrintable(message));
        QVERIFY2(log.contains(message.left(36).toUtf8()), log.constData());
        QVERIFY2(log.contains("sanitized.c"), log.constData()); // symbolized
    } else {
        // An ok document must have left no output at all, so a report that was printed but not
        // counted fails here.
        QCOMPARE(log, QByteArray());
    }
    if (kind == "leak") {
        // Found after the calls, which returned their text.
        QCOMPARE(readFile(path(run) + "/" + r.value("text").toString()), QByteArray("the text"));
    }
}

void CorpusSanitizerTest::leaksNeedLeakSanitizer_data() {
    QTest::addColumn<QString>("library");
    QTest::newRow("UBSan alone") << UNDEFINED_DIR;
    QTest::newRow("no sanitizer") << MISBEHAVE_DIR;
}

void CorpusSanitizerTest::leaksNeedLeakSanitizer() {
    QFETCH(QString, library);
    // The output folder is named after the library's, which keeps the two rows apart. The
    // documents are those of initTestCase.
    const ProbeResult r = runProbe({"run", "--library", library, "--leaks", "--quiet", "-o",
                                    path("refused-" + QFileInfo(library).fileName()), path("docs")},
                                   probeEnvironment());
    // 2 is the refusal to run, as against the 1 of a run that found faults.
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("--leaks: ") && r.err.contains("carries no LeakSanitizer"),
             r.err.constData());
}

void CorpusSanitizerTest::summaryAndCompareKnowTheStatus() {
    const ProbeResult summary = runProbe({"summary", path("address")}, probeEnvironment());
    // Three of the five: overflow, use-after-free and undefined. The leak is not among them, since
    // this run had no --leaks. The spaces are part of the match, so a change to the table's layout
    // fails here.
    QVERIFY2(summary.out.contains("sanitizer      3"), summary.out.constData());
    QVERIFY2(summary.out.contains("overflow.pdf: heap-buffer-overflow in GetFolivox: "
                                  "AddressSanitizer: heap-buffer-overflow on address"),
             summary.out.constData());
    // The UBSan build's overflow was ok; the ASan build's is a regression.
    const ProbeResult compare =
        runProbe({"compare", path("undefined"), path("address")}, probeEnvironment());
    // The first folder is the baseline and the second the new run. Given the other way round, the
    // change would not read "ok -> sanitizer".
    QCOMPARE(compare.exitCode, 1);
    QVERIFY2(compare.out.contains("ok -> sanitizer"), compare.out.constData());
}

QTEST_GUILESS_MAIN(CorpusSanitizerTest)
#include "tst_corpus_sanitizer.moc"
