// folivox-probe's command line as a user meets it: numbers read alike in
// every locale, values that reduce hands on to run checked before it
// starts, clear refusals of runs that are not there or not one, and run's
// closing line.

#include "Probe.h"

#include <QTemporaryDir>
#include <QtTest>

// Drives folivox-probe as a separate process and judges it by its exit code and by what it writes
// to standard error. The setup makes a corpus of two documents and stores two runs side by side
// under runs; the refusal table then names those folders as arguments, so it depends on the setup
// having passed. A row holds a locale, a command line and the phrase expected, and it ends in a
// refusal even where the value under test is accepted. The closing line is checked on further runs
// of the same corpus.
class CorpusCliTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void optionsAndRefusals_data();
    void optionsAndRefusals();
    void theClosingLineCountsErrorTexts();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
    // Empty until initTestCase assigns the one whose folder lies in dir, once dir is known to
    // exist.
    StandinCorpus corpus{QString(), QString()};
};

void CorpusCliTest::initTestCase() {
    QVERIFY(dir.isValid());
    corpus = StandinCorpus(path("pdfs"), path("pdfs.rules"));
    corpus.add("fine.pdf", "text\ta text of the PDF");
    corpus.add("refused.pdf", "text\tERROR: cannot copy to the clipboard");
    QVERIFY(corpus.write());
    // Two runs in one folder, neither a shard of the other's run.
    for (const char* name : {"base", "mine"}) {
        // With fine.pdf alone a run has nothing to complain of and ends with 0.
        const ProbeResult r =
            runProbe({"run", "--library", QStringLiteral(STANDIN_PLAIN_DIR), "--quiet", "-o",
                      path(QString("runs/") + name), corpus.folder() + "/fine.pdf"},
                     probeEnvironment(corpus.rules()));
        QVERIFY2(r.exitCode == 0, r.err.constData());
    }
}

void CorpusCliTest::optionsAndRefusals_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("arguments");
    // What standard error says: the refusal, or for a value taken, the next
    // thing the command finds wrong.
    QTest::addColumn<QString>("said");

    // German writes the decimal separator as a comma, so a parser that followed LC_ALL would take
    // 0,95 and stop at the point of 0.95.
    const QString de = "de_DE.UTF-8";
    // Not created: a command that has accepted its options goes on to fail on this name, which
    // shows that the value was taken.
    const QString pdf = path("nosuch.pdf");
    QTest::newRow("reduce takes 0.95 in a German locale")
        << de << QStringList{"reduce", pdf, "-o", path("o.pdf"), "--min-agreement", "0.95"}
        << "nosuch.pdf: no such file";
    QTest::newRow("reduce refuses 0,95 in a German locale")
        << de << QStringList{"reduce", pdf, "-o", path("o.pdf"), "--min-agreement", "0,95"}
        << "--min-agreement needs a number";
    QTest::newRow("compare takes 0.95 in a German locale")
        << de
        << QStringList{"compare", path("runs/base"), path("nosuch"), "--min-agreement", "0.95"}
        << "'" + path("nosuch") + "' does not exist";
    // Both runs exist here, so the option is the one thing left to refuse.
    QTest::newRow("compare refuses 0,95 in a German locale")
        << de
        << QStringList{"compare", path("runs/base"), path("runs/mine"), "--min-agreement", "0,95"}
        << "--min-agreement needs a number";
    QTest::newRow("run takes 1.5 s in a German locale")
        << de << QStringList{"run", "--timeout", "1.5", "-o", path("x")}
        << "no PDF or folder given";
    QTest::newRow("run refuses 1,5 s in a German locale")
        << de << QStringList{"run", "--timeout", "1,5", "-o", path("x"), pdf} << "--timeout needs";
    QTest::newRow("a whole number is digits only")
        << "C" << QStringList{"run", "--jobs", "+4", "-o", path("x"), pdf} << "--jobs needs";
    // 1e10 is a well-formed number, so what is refused is its size, far above 1000000.
    QTest::newRow("reduce refuses a timeout run would refuse")
        << "C" << QStringList{"reduce", pdf, "-o", path("o.pdf"), "--timeout", "1e10"}
        << "--timeout needs a number of seconds above 0, at most 1000000";
    QTest::newRow("reduce refuses an option run would refuse")
        << "C" << QStringList{"reduce", pdf, "-o", path("o.pdf"), "--option", "4"}
        << "--option takes 1, 2 or 3";
    QTest::newRow("reduce refuses a page run would refuse")
        << "C" << QStringList{"reduce", pdf, "-o", path("o.pdf"), "--page", "two"} << "--page: ";
    QTest::newRow("a run that does not exist")
        << "C" << QStringList{"compare", path("nosuch"), path("runs/mine")}
        << "'" + path("nosuch") + "' does not exist";
    QTest::newRow("a folder of several runs")
        << "C" << QStringList{"compare", path("runs"), path("runs/mine")}
        << "'" + path("runs") + "' holds several runs (" + path("runs/base") + ", " +
               path("runs/mine") + "); name one";
    QTest::newRow("summary of a folder of several runs")
        << "C" << QStringList{"summary", path("runs")} << "holds several runs";
}

void CorpusCliTest::optionsAndRefusals() {
    QFETCH(QString, locale);
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);
    QProcessEnvironment env = probeEnvironment();
    env.insert("LC_ALL", locale);
    const ProbeResult r = runProbe(arguments, env);
    // Rows with an accepted value end with 2 as well, since something later in their command line
    // is wrong.
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(said.toUtf8()), r.err.constData());
    // The message has to be the first thing on standard error and to name the subcommand, which is
    // arguments[0].
    QVERIFY2(r.err.startsWith("folivox-probe " + arguments[0].toUtf8() + ": "), r.err.constData());
}

// A text of status ok that is the library's refusal counts as ok, and is
// named so; --fail-on-error-text fails the run on it.
void CorpusCliTest::theClosingLineCountsErrorTexts() {
    struct Case {
        QStringList extra;
        QString input;
        int exitCode;
        QByteArray started; // the first line, workers no more than documents
        QByteArray closing;
    };
    const Case cases[] = {
        {{},
         corpus.folder(),
         0,
         "2 documents, 2 workers,",
         "done, 2 of 2 documents, ok 2 (1 with an error text)\n"},
        {{"--fail-on-error-text"},
         corpus.folder(),
         1,
         "2 documents, 2 workers,",
         "done, 2 of 2 documents, ok 2 (1 with an error text)\n"},
        {{"--fail-on-error-text"},
         corpus.folder() + "/fine.pdf",
         0,
         "1 document, 1 worker,",
         "done, 1 of 1 document, ok 1\n"},
    };
    // Gives the cases the folders closing-0 to closing-2, so that none meets the results of the
    // one before.
    int n = 0;
    for (const Case& c : cases) {
        // Asks for 8 jobs, more than there are documents, so the expected first lines speak of 2
        // workers and 1 worker.
        const ProbeResult r =
            runProbe(QStringList{"run", "--library", QStringLiteral(STANDIN_PLAIN_DIR), "--jobs",
                                 "8", "-o", path("closing-" + QString::number(n++))} +
                         c.extra + QStringList{c.input},
                     probeEnvironment(corpus.rules()));
        QVERIFY2(r.exitCode == c.exitCode, r.err.constData());
        QVERIFY2(r.err.contains("folivox-probe: " + c.started), r.err.constData());
        // The line feed in the expected text matters: "ok 1" followed by a count of error texts
        // would not match.
        QVERIFY2(r.err.contains("folivox-probe: " + c.closing), r.err.constData());
    }
}

QTEST_GUILESS_MAIN(CorpusCliTest)
#include "tst_corpus_cli.moc"
