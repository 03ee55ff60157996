// folivox-probe compare: each kind of regression between two runs, none
// between two runs of one build, the JUnit and JSON reports; and the parts
// it is made of: text agreement, text fit for XML.

#include "Probe.h"
#include "corpus/quality/Agreement.h"
#include "corpus/report/Reports.h"
#include "corpus/store/Json.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Writes the two runs of a case by hand.
using Setup = std::function<void(HandRun& base, HandRun& fresh)>;
// The tables of verdict and unreadableRuns carry functions as cells; addColumn and QFETCH need the
// type known to Qt's meta-type system for that.
Q_DECLARE_METATYPE(Setup)

class CorpusCompareTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void findsEachKind_data();
    void findsEachKind();
    void tableListsRegressionsFirst();
    void junitIsWellFormedAndCounts();
    void sameBuildTwiceHasNoRegression();
    void verdict_data();
    void verdict();
    void runInProgressIsNoVerdict();
    void numbersIgnoreTheLocale();
    void oddNamesAreKeptExactly();
    void summarySaysStateOutputAndFailures();
    void summaryCountsVerdicts();
    void measuresInTheJsonAndKept();
    void dictionaryTellsGarbledWords();
    void regressionsWorstFirst();
    void unreadableRuns_data();
    void unreadableRuns();
    void hostileRecords_data();
    void hostileRecords();
    void usageErrors_data();
    void usageErrors();
    void agreement_data();
    void agreement();
    void agreementOnLargeTexts();
    void xmlText_data();
    void xmlText();
    void visibleNames_data();
    void visibleNames();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
    // Result of the one comparison initTestCase makes. findsEachKind and
    // tableListsRegressionsFirst read it instead of starting the command again, so a change to the
    // corpora there shifts the counts expected here.
    ProbeResult comparison;
    // The JSON report of that same comparison. Several tests declare a local of the same name,
    // which hides this member and holds the report of their own runs.
    QJsonObject report;
};

namespace {

// Passed to --library by initTestCase; the tests built on HandRun write their records directly and
// need no library.
const QString standin = QStringLiteral(STANDIN_PLAIN_DIR);
// Holds the five characters that XML has entities for, so the JUnit file is well formed, and gives
// the name back unchanged, only if names are escaped.
const char* const kSpecialName = "amp&<lt>'q\".pdf";

// The row of `document` in a compare --json report, or an empty object.
QJsonObject rowOf(const QJsonObject& report, const QString& document) {
    for (const QJsonValue& v : report.value("documents").toArray()) {
        if (v.toObject().value("document").toString() == document) {
            return v.toObject();
        }
    }
    // An absent document yields an empty object whose members read as empty strings, so the
    // caller's comparison of the kind fails instead of a wrong row being examined.
    return {};
}

// A member that is absent or no array becomes an empty list, and an element that is no string
// becomes an empty string. A row without regressions therefore compares equal to QStringList{}.
QStringList strings(const QJsonValue& array) {
    QStringList out;
    for (const QJsonValue& v : array.toArray()) {
        out << v.toString();
    }
    return out;
}

// Prose that reads clean, and the same prose with U+FFFD for every "e":
// garbled by its damage and its unknown words.
const QByteArray kProse =
    "The committee met on Tuesday to discuss the annual budget and the plans for the new "
    "library. Several members argued that the building should be finished before winter, "
    "while others preferred to wait until the funding was certain. After a long debate the "
    "chair proposed a compromise: work would begin in the spring, and the council would "
    "review the costs every month. The proposal was accepted by a clear majority.\n";

QByteArray damagedProse() {
    // Copied first because replace works in place. A one-byte "e" becomes three bytes, so the
    // damaged text is longer than kProse while its number of words stays the same;
    // measuresInTheJsonAndKept has to allow for the difference in length.
    QByteArray out = kProse;
    return out.replace("e", "\xEF\xBF\xBD");
}

// Numbered words differ from one another, so a changed one cannot be matched somewhere else by
// chance: words(3, 1) gives "w0 changed w2 ". The default of -1 equals no index and changes
// nothing.
QByteArray words(int count, int changedAt = -1) {
    QByteArray text;
    for (int i = 0; i < count; ++i) {
        text += (i == changedAt ? QByteArray("changed") : "w" + QByteArray::number(i)) + ' ';
    }
    return text;
}

} // namespace

void CorpusCompareTest::initTestCase() {
    QVERIFY(dir.isValid());
    // Every call takes a while, so that time ratios are not noise.
    StandinCorpus base(path("base"), path("base.rules"));
    // Either corpus gets ten documents, nine names in common and one of its own, which makes
    // eleven names in the comparison. junitIsWellFormedAndCounts relies on that number.
    StandinCorpus fresh(path("new"), path("new.rules"));
    const auto both = [&](const QString& name, const QByteArray& a, const QByteArray& b) {
        base.add(name, "sleep\t20\n" + a);
        fresh.add(name, "sleep\t20\n" + b);
    };
    // The sides differ in blanks and a line break but not in words, which has to count as full
    // agreement.
    both("same.pdf", "text\talpha beta gamma", "text\talpha  beta\\ngamma");
    both("status.pdf", "text\tfine", "segv");
    both("pages.pdf", "pages\t3\ntext\tx", "pages\t2\ntext\tx");
    both("text.pdf", "text\ta b c d", "text\ta x y d");
    // One word of 200 differs, an agreement of 0.995, which has to pass, whereas text.pdf above
    // keeps 2 of 4 words and has to fail.
    both("close.pdf", "text\t" + words(200), "text\t" + words(200, 7));
    both("improved.pdf", "abort", "text\tnow it works");
    // A failure on both sides, of two different kinds, is neither a regression nor an improvement.
    // The hang is ended by the --timeout given to the runs below.
    both("changed.pdf", "throw", "hang");
    both(kSpecialName, "text\tfine", "exit\t3");
    base.add("slow.pdf", "sleep\t20\ntext\tx");
    // A wait of 400 against 20 is a slowdown of up to about 20 times, well beyond the 5 that the
    // comparison allows, so the time the call itself takes cannot tip the result.
    fresh.add("slow.pdf", "sleep\t400\ntext\tx");
    base.add("gone.pdf", "text\tonly in the base run");
    fresh.add("added.pdf", "text\tonly in the new run");
    QVERIFY(base.write() && fresh.write());
    for (const auto* c : {&base, &fresh}) {
        const ProbeResult r = runProbe({"run", "--library", standin, "--quiet", "--timeout", "1",
                                        "-o", c->folder() + "-run", c->folder()},
                                       probeEnvironment(c->rules()));
        // Both corpora contain documents that fail on purpose, abort and throw in the base, segv,
        // hang and exit in the new one, so 0 here would mean that a failure went unnoticed.
        QCOMPARE(r.exitCode, 1);
    }
    // The slowdown limit is wide, so that documents with equal waits stay below it on a loaded
    // machine while slow.pdf still exceeds it.
    comparison = runProbe({"compare", path("base-run"), path("new-run"), "--max-slowdown", "5",
                           "--junit", path("report.xml"), "--json", path("report.json")},
                          probeEnvironment());
    // Only a crash is caught here; the exit code is compared in findsEachKind, where a wrong one
    // shows up as a failed test rather than a failed setup.
    QVERIFY2(!comparison.crashed, comparison.err.constData());
    report = QJsonDocument::fromJson(readFile(path("report.json"))).object();
    // Text that does not parse gives an empty object, so this catches a report that was not
    // written as well as one that is no JSON.
    QVERIFY(!report.isEmpty());
}

void CorpusCompareTest::findsEachKind_data() {
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("regressions");

    QTest::newRow("same words") << "same.pdf"
                                << "same" << QStringList{};
    QTest::newRow("ok, then a fault") << "status.pdf"
                                      << "REGRESSION" << QStringList{"status"};
    QTest::newRow("page count") << "pages.pdf"
                                << "REGRESSION" << QStringList{"pages"};
    QTest::newRow("half the words") << "text.pdf"
                                    << "REGRESSION" << QStringList{"text"};
    QTest::newRow("one word in 200") << "close.pdf"
                                     << "same" << QStringList{};
    QTest::newRow("slower") << "slow.pdf"
                            << "REGRESSION" << QStringList{"time"};
    // Any failure that turns into a text is an improvement and puts nothing in the list of
    // regressions.
    QTest::newRow("killed, then ok") << "improved.pdf"
                                     << "improvement" << QStringList{};
    QTest::newRow("exception, then timeout") << "changed.pdf"
                                             << "changed" << QStringList{};
    QTest::newRow("exited, odd name") << kSpecialName << "REGRESSION" << QStringList{"status"};
    // A document the new run lacks has a kind of its own and is a regression at the same time,
    // unlike one that is lacking in the base.
    QTest::newRow("only in base") << "gone.pdf"
                                  << "missing" << QStringList{"missing"};
    QTest::newRow("only in new") << "added.pdf"
                                 << "only in new" << QStringList{};
}

void CorpusCompareTest::findsEachKind() {
    QFETCH(QString, document);
    QFETCH(QString, kind);
    QFETCH(QStringList, regressions);

    QCOMPARE(comparison.exitCode, 1);
    QJsonObject row;
    for (const QJsonValue& v : report.value("documents").toArray()) {
        if (v.toObject().value("document").toString() == document) {
            row = v.toObject();
        }
    }
    QVERIFY2(!row.isEmpty(), qPrintable(document));
    QCOMPARE(row.value("kind").toString(), kind);
    QStringList found;
    for (const QJsonValue& v : row.value("regressions").toArray()) {
        found << v.toString();
    }
    // Lists compare by order as well as by content, so a document with several regressions has to
    // name them in a fixed order.
    QCOMPARE(found, regressions);
    if (document == "text.pdf") {
        // The words a and d of "a b c d" survive in "a x y d", so 2 of 4 match.
        QCOMPARE(row.value("agreement").toDouble(), 0.5);
    }
    if (document == "close.pdf") {
        QCOMPARE(row.value("agreement").toDouble(), 199.0 / 200.0);
    }
    if (document == "same.pdf") {
        QCOMPARE(row.value("agreement").toDouble(), 1.0);
    }
}

void CorpusCompareTest::tableListsRegressionsFirst() {
    const QList<QByteArray> lines = comparison.out.split('\n');
    int lastRegression = -1;
    // Starts past the last line, so that a table without any other kind of row still satisfies the
    // comparison below.
    int firstOther = static_cast<int>(lines.size());
    // Begins at 1 to pass over the line at the top of the table.
    for (int i = 1; i < lines.size(); ++i) {
        if (lines[i].startsWith("REGRESSION")) {
            // The blank after "missing" keeps the totals line, which begins with "missing:", from
            // being taken for a row. The row of gone.pdf counts among the others here although it
            // is a regression, because the table prints its kind.
            lastRegression = i;
        } else if (lines[i].startsWith("improvement") || lines[i].startsWith("only in") ||
                   lines[i].startsWith("changed") || lines[i].startsWith("missing ")) {
            firstOther = std::min(firstOther, i);
        }
    }
    QVERIFY2(lastRegression > 0 && lastRegression < firstOther, comparison.out.constData());
    // A document without a difference is left out of the table.
    QVERIFY(!comparison.out.contains("same.pdf"));
    QVERIFY(comparison.out.contains("status regressions: 2"));
    QVERIFY(comparison.out.contains("page count changes: 1"));
    QVERIFY(comparison.out.contains("text regressions:   1"));
    QVERIFY(comparison.out.contains("slowdowns:          1"));
    QVERIFY(comparison.out.contains("missing:            1\n"));
    // The total is the sum of the counts above, 2 by status and 1 each by page count, text, time
    // and absence. No document of this corpus regresses in two ways, so none is in two of them.
    QVERIFY(comparison.out.contains("regressed documents: 6"));
}

void CorpusCompareTest::junitIsWellFormedAndCounts() {
    QXmlStreamReader xml(readFile(path("report.xml")));
    int cases = 0;
    int failures = 0;
    int skipped = 0;
    QString declaredTests;
    QString declaredFailures;
    QStringList failed;
    QString current;
    // A syntax error ends the loop just as the end of the document does, which is why hasError has
    // to be asked afterwards.
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) {
            continue;
        }
        if (xml.name() == QLatin1String("testsuite")) {
            declaredTests = xml.attributes().value("tests").toString();
            declaredFailures = xml.attributes().value("failures").toString();
        } else if (xml.name() == QLatin1String("testcase")) {
            ++cases;
            // A failure element lies inside its testcase, so the name is kept until the reader
            // comes to it.
            current = xml.attributes().value("name").toString();
        } else if (xml.name() == QLatin1String("failure")) {
            ++failures;
            failed << current;
        } else if (xml.name() == QLatin1String("skipped")) {
            ++skipped;
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(cases, 11 + 2); // and each run as a whole
    QCOMPARE(declaredTests, QString::number(cases));
    // The same six documents that the table counts as regressed; both runs finished, so the two
    // cases for whole runs add no failure.
    QCOMPARE(failures, 6);
    QCOMPARE(declaredFailures, QString::number(failures));
    QCOMPARE(skipped, 1);
    // The reader has already resolved the entities, so finding the plain name shows that it was
    // escaped once and not twice.
    QVERIFY2(failed.contains(QString::fromUtf8(kSpecialName)), qPrintable(failed.join(' ')));
}

void CorpusCompareTest::sameBuildTwiceHasNoRegression() {
    // Uses real PDFs in place of scripted behaviours, and gives both runs the same folder and the
    // same environment, so any regression reported is one the comparison made up.
    QVERIFY(makeRealCorpus(path("real")));
    for (const char* run : {"real-a", "real-b"}) {
        const ProbeResult r =
            runProbe({"run", "--quiet", "-o", path(run), path("real")}, probeEnvironment());
        QVERIFY2(r.exitCode == 0, r.err.constData());
    }
    // Milliseconds per document, or a few tenths of a second on a busy
    // machine: a ratio of them is noise, below --min-seconds.
    const ProbeResult r =
        runProbe({"compare", path("real-a"), path("real-b"), "--max-slowdown", "1.3",
                  "--min-seconds", "10", "--max-memory-growth", "1.3", "--junit", path("same.xml")},
                 probeEnvironment());
    QVERIFY2(r.exitCode == 0, r.out.constData());
    QVERIFY(r.out.contains("regressed documents: 0"));
    // Seven cases are five documents and the two runs as a whole.
    QVERIFY(readFile(path("same.xml")).contains("tests=\"7\" failures=\"0\""));
}

void CorpusCompareTest::verdict_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("document"); // whose row is checked
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("regressions");
    QTest::addColumn<QStringList>("said"); // on standard output or error

    // The healthy starting point of several rows: three documents whose texts differ from one
    // another, so a mix-up between documents would show.
    const auto threeOk = [](HandRun& run) {
        for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
            run.ok(name, QByteArray("the text of ") + name);
        }
    };
    const auto interrupted = [threeOk](HandRun& base, HandRun& fresh) {
        threeOk(base);
        fresh.ok("a.pdf", "the text of a.pdf");
        // These fields are the traces of a run that was stopped: its state, an end that is null,
        // and fewer documents done than announced. The messages below take their "1 of 3" from
        // them.
        fresh.info().insert("state", "interrupted");
        fresh.info().insert("end", QJsonValue());
        fresh.info().insert("documents", 3);
        fresh.info().insert("done", 1);
    };
    // Two documents, b.pdf and c.pdf, are missing, and the unfinished run counts against the
    // verdict as well.
    QTest::newRow("interrupted new run")
        << Setup(interrupted) << QStringList{} << 1 << "b.pdf"
        << "missing" << QStringList{"missing"}
        << QStringList{"new run:            interrupted after 1 of 3 documents (a regression",
                       "missing:            2\n", "regressed documents: 2",
                       "verdict:            REGRESSION"};
    // The option excuses the absence without hiding it: the rows keep the kind "missing" and the
    // count stays 2, but the list of regressions is empty and the exit code is 0.
    QTest::newRow("interrupted, allowed")
        << Setup(interrupted) << QStringList{"--allow-incomplete"} << 0 << "b.pdf"
        << "missing" << QStringList{}
        << QStringList{"warning: the new run is interrupted after 1 of 3 documents (accepted",
                       "missing:            2 (no regression", "regressed documents: 0",
                       "verdict:            no regression"};
    // With no document at fault, the state of the run alone has to turn the verdict, hence exit
    // code 1 beside 0 regressed documents.
    QTest::newRow("interrupted, no document missing")
        << Setup([threeOk](HandRun& base, HandRun& fresh) {
               threeOk(base);
               threeOk(fresh);
               fresh.info().insert("state", "interrupted");
           })
        << QStringList{} << 1 << "a.pdf"
        << "same" << QStringList{}
        << QStringList{"regressed documents: 0", "verdict:            REGRESSION"};
    // A base that stopped early hides what the new run broke.
    const auto baseInterrupted = [](HandRun& base, HandRun& fresh) {
        base.ok("a.pdf", "the text of a.pdf");
        base.info().insert("state", "interrupted");
        base.info().insert("end", QJsonValue());
        base.info().insert("documents", 3);
        base.info().insert("done", 1);
        fresh.ok("a.pdf", "the text of a.pdf");
        fresh.failed("b.pdf", "fault");
        fresh.failed("c.pdf", "fault");
    };
    // The failures of b.pdf and c.pdf have nothing to be compared with and so are no regressions
    // themselves; the incomplete base is what fails the comparison.
    QTest::newRow("interrupted base run")
        << Setup(baseInterrupted) << QStringList{} << 1 << "b.pdf"
        << "only in new" << QStringList{}
        << QStringList{"base run:           interrupted after 1 of 3 documents (a regression",
                       "verdict:            REGRESSION"};
    QTest::newRow("interrupted base run, allowed")
        << Setup(baseInterrupted) << QStringList{"--allow-incomplete"} << 0 << "b.pdf"
        << "only in new" << QStringList{}
        << QStringList{"warning: the base run is interrupted after 1 of 3 documents (accepted",
                       "verdict:            no regression"};
    // The option speaks for unfinished runs only. This run says it finished, so the absence of
    // c.pdf stays a regression in spite of it.
    QTest::newRow("finished new run lacking a document")
        << Setup([threeOk](HandRun& base, HandRun& fresh) {
               threeOk(base);
               fresh.ok("a.pdf", "the text of a.pdf");
               fresh.ok("b.pdf", "the text of b.pdf");
           })
        << QStringList{"--allow-incomplete"} << 1 << "c.pdf"
        << "missing" << QStringList{"missing"} << QStringList{"missing:            1\n"};
    QTest::newRow("a shard missing")
        << Setup([](HandRun& base, HandRun& fresh) {
               base.ok("a.pdf", "a");
               base.ok("b.pdf", "b");
               // The new run: a folder of shard folders, the second of two missing.
               HandRun first(fresh.folder() + "/1");
               // The shard says it is the first of two, which is how the comparison can know that
               // a second one is absent. The outer run is not written, and verdict leaves a folder
               // that already exists as it is.
               first.info().insert("shard", "1/2");
               first.ok("a.pdf", "a");
               QVERIFY(first.write());
           })
        << QStringList{} << 1 << "b.pdf"
        << "missing" << QStringList{"missing"}
        << QStringList{"new run:            finished; shard 2/2 missing (a regression"};
    // The texts quote the path their document was opened by, which differs between the runs. With
    // --min-agreement 1 a single differing word would fail the row, so "same" shows that a
    // record's own path is not held against its text, not even when it is spelled with "./" in it.
    QTest::newRow("one corpus by two paths") << Setup([](HandRun& base, HandRun& fresh) {
        base.ok("x.pdf", "ERROR: '/data/pdfs/x.pdf' is not a PDF file", 0.01,
                {{"path", "/data/pdfs/x.pdf"}});
        base.ok("sub/y.pdf", "a b c /data/pdfs/sub/y.pdf d", 0.01,
                {{"path", "/data/pdfs/sub/y.pdf"}});
        fresh.ok("x.pdf", "ERROR: 'pdfs/x.pdf' is not a PDF file", 0.01, {{"path", "pdfs/x.pdf"}});
        fresh.ok("sub/y.pdf", "a b c /home/me/pdfs/sub/./y.pdf d", 0.01,
                 {{"path", "/home/me/pdfs/sub/./y.pdf"}});
    }) << QStringList{"--min-agreement", "1"} << 0
                                             << "x.pdf"
                                             << "same" << QStringList{}
                                             << QStringList{"no document differs"};
    // The document fast.pdf is the same in all three rows: 0.007 s to 0.010 s, a ratio of about
    // 1.43 that exceeds the limit of 1.3 but is made of milliseconds. The arguments set the times
    // of slow.pdf.
    const auto timed = [](double fast, double slow) {
        return Setup([fast, slow](HandRun& base, HandRun& fresh) {
            base.ok("fast.pdf", "t", 0.007);
            fresh.ok("fast.pdf", "t", 0.010);
            base.ok("slow.pdf", "t", fast);
            fresh.ok("slow.pdf", "t", slow);
        });
    };
    // Neither document counts: 0.22 over 0.2 is 1.1, under the limit, and the 1.43 of fast.pdf
    // lies under the floor.
    QTest::newRow("noise on milliseconds")
        << timed(0.2, 0.22) << QStringList{"--max-slowdown", "1.3"} << 0 << "fast.pdf"
        << "same" << QStringList{} << QStringList{"slowdowns:          0"};
    // Here 0.2 over 0.08 is 2.5, above the limit and above the floor, while fast.pdf still stays
    // out of the count.
    QTest::newRow("slower above the floor")
        << timed(0.08, 0.2) << QStringList{"--max-slowdown", "1.3"} << 1 << "slow.pdf"
        << "REGRESSION" << QStringList{"time"}
        << QStringList{"time x2.50 (0.080 s -> 0.200 s)", "slowdowns:          1"};
    // A floor of 0 lets the ratio of 1.43 count, so fast.pdf becomes the one slowdown; slow.pdf
    // with its 1.1 remains within the limit.
    QTest::newRow("no floor") << timed(0.2, 0.22)
                              << QStringList{"--max-slowdown", "1.3", "--min-seconds", "0"} << 1
                              << "fast.pdf"
                              << "REGRESSION" << QStringList{"time"}
                              << QStringList{"slowdowns:          1"};
    // Sizes are given in units of 1024 bytes: 11264 is printed as 11.0 MB, 70000 as 68.4 MB, and
    // their ratio as 6.21.
    const auto memory = [](int baseKb, int freshKb) {
        return Setup([baseKb, freshKb](HandRun& base, HandRun& fresh) {
            base.ok("m.pdf", "t", 0.01, {{"peak_kb", baseKb}});
            fresh.ok("m.pdf", "t", 0.01, {{"peak_kb", freshKb}});
        });
    };
    QTest::newRow("memory growth")
        << memory(11264, 70000) << QStringList{"--max-memory-growth", "1.5"} << 1 << "m.pdf"
        << "REGRESSION" << QStringList{"memory"}
        << QStringList{"peak memory x6.21 (11.0 MB -> 68.4 MB)", "memory growths:     1"};
    // Four times as much memory is well above the limit of 1.5, but the amounts are small enough
    // to be disregarded.
    QTest::newRow("memory growth under the floor")
        << memory(4000, 16000) << QStringList{"--max-memory-growth", "1.5"} << 0 << "m.pdf"
        << "same" << QStringList{} << QStringList{"memory growths:     0"};
    // The same growth as in the first memory row, without a limit given: memory is then not judged
    // at all.
    QTest::newRow("memory not asked about") << memory(11264, 70000) << QStringList{} << 0 << "m.pdf"
                                            << "same" << QStringList{} << QStringList{};
    // The new run failed on c.pdf, yet the hashes say that it read another file, so the change
    // cannot be blamed on the library and the exit code is 0. The second document has equal hashes
    // and is compared as usual. Of the 64 digits the message shows the first 12.
    QTest::newRow("changed input")
        << Setup([](HandRun& base, HandRun& fresh) {
               base.ok("c.pdf", "one text", 0.01, {{"pdf_sha256", QString(64, 'a')}});
               fresh.failed("c.pdf", "exception", {{"pdf_sha256", QString(64, 'b')}});
               base.ok("same.pdf", "t", 0.01, {{"pdf_sha256", QString(64, 'c')}});
               fresh.ok("same.pdf", "t", 0.01, {{"pdf_sha256", QString(64, 'c')}});
           })
        << QStringList{} << 0 << "c.pdf"
        << "changed input" << QStringList{}
        << QStringList{"the PDF's bytes differ (sha256 aaaaaaaaaaaa -> bbbbbbbbbbbb)",
                       "changed inputs:     1"};
    for (const char* status : {"broken", "unstored", "undelivered"}) {
        QTest::newRow(status) << Setup([status](HandRun& base, HandRun& fresh) {
            base.ok("s.pdf", "t");
            fresh.failed("s.pdf", status);
        }) << QStringList{} << 1
                              << "s.pdf"
                              << "REGRESSION" << QStringList{"status"}
                              << QStringList{QString("ok -> %1: ").arg(status), "what was seen"};
    }
    // A different request is worth a warning, not a regression, so the exit code stays 0. A member
    // that one run lacks is shown as (none).
    QTest::newRow("request differs")
        << Setup([](HandRun& base, HandRun& fresh) {
               base.ok("a.pdf", "t");
               fresh.ok("a.pdf", "t");
               // The same request in another order is no difference; option is.
               fresh.info().insert("request", QJsonObject{{"prefix", "page"},
                                                          {"fast", false},
                                                          {"option", 1},
                                                          {"returned", true}});
           })
        << QStringList{} << 0 << "a.pdf"
        << "same" << QStringList{}
        << QStringList{
               "warning: the runs differ in request: option: 3 -> 1, returned: (none) -> true"};
    QTest::newRow("text file lost")
        << Setup([](HandRun& base, HandRun& fresh) {
               base.ok("lost.pdf", "a b c");
               // The field names a file that is not written. A text that cannot be read has to
               // count as a regression, since treating it as nothing to compare would let a lost
               // result pass.
               fresh.ok("lost.pdf", "a b d", 0.01, {{"text", "text/gone.txt"}});
           })
        << QStringList{} << 1 << "lost.pdf"
        << "REGRESSION" << QStringList{"text"}
        << QStringList{"no text to compare: the stored file \"text/gone.txt\" cannot be opened"};
    QTest::newRow("text file a folder") << Setup([](HandRun& base, HandRun& fresh) {
        base.ok("dir.pdf", "a b c");
        fresh.ok("dir.pdf", "a b d", 0.01, {{"text", "text/folder"}});
        // Writing a file below text/folder makes a folder of the very name the record gives for
        // its text.
        fresh.text("text/folder/inner.txt", "a b c");
    }) << QStringList{} << 1 << "dir.pdf"
                                        << "REGRESSION" << QStringList{"text"}
                                        << QStringList{"\"text/folder\" is no regular file"};
    // As for the clipboard: no text file, the line GetFolivox returned.
    const Setup returnedOnly = [](HandRun& base, HandRun& fresh) {
        for (HandRun* run : {&base, &fresh}) {
            // Written with failed in spite of the status ok, because the record is to carry no
            // text file; the returned line then stands in for the text on both sides.
            run->failed("clip.pdf", "ok",
                        {{"returned", "Text copied to the clipboard"}, {"message", ""}});
        }
    };
    QTest::newRow("no text file: the returned line")
        << returnedOnly << QStringList{} << 0 << "clip.pdf"
        << "same" << QStringList{} << QStringList{"no document differs"};
    // What the library printed grows from 4 bytes to 100 and differs altogether, and even with
    // --min-agreement 1 nothing is reported, since printed output is not part of the text.
    QTest::newRow("output is no text") << Setup([](HandRun& base, HandRun& fresh) {
        base.ok("o.pdf", "t", 0.01, {{"output", "output/o.pdf.log"}, {"output_bytes", 4}});
        base.text("output/o.pdf.log", "one\n");
        fresh.ok("o.pdf", "t", 0.01, {{"output", "output/o.pdf.log"}, {"output_bytes", 100}});
        fresh.text("output/o.pdf.log", QByteArray(100, 'x'));
    }) << QStringList{"--min-agreement", "1"}
                                       << 0 << "o.pdf"
                                       << "same" << QStringList{}
                                       << QStringList{"no document differs"};

    // A text change judged by the measures of both sides.
    const auto repaired = [](const QJsonObject& pages) {
        // The parameter holds extra fields for the new record, used below to change the page count
        // along with the text.
        return Setup([pages](HandRun& base, HandRun& fresh) {
            base.ok("t.pdf", damagedProse());
            fresh.ok("t.pdf", kProse, 0.01, pages);
        });
    };
    // A repaired text still differs from the base, and without --accept-better any such difference
    // is a regression; the judgement is only reported beside it.
    QTest::newRow("text judged better, a regression still")
        << repaired({}) << QStringList{} << 1 << "t.pdf"
        << "REGRESSION" << QStringList{"text"}
        << QStringList{"the new text is better: known-word rate 0.",
                       "texts judged:       1 better, 0 worse, 0 unclear"};
    QTest::newRow("text judged better, accepted")
        << repaired({}) << QStringList{"--accept-better"} << 0 << "t.pdf"
        << "improvement" << QStringList{}
        << QStringList{"(accepted: --accept-better)", "accepted better:    1",
                       "verdict:            no regression"};
    // The page count is a regression of its own, so the better text is not accepted either, and
    // both are listed.
    QTest::newRow("better, but a page count changed")
        << repaired({{"pages", 2}}) << QStringList{"--accept-better"} << 1 << "t.pdf"
        << "REGRESSION" << QStringList{"pages", "text"} << QStringList{"accepted better:    0"};
    // The option lets through a text judged better and leaves one judged worse a regression.
    QTest::newRow("text judged worse, never accepted")
        << Setup([](HandRun& base, HandRun& fresh) {
               base.ok("t.pdf", kProse);
               fresh.ok("t.pdf", damagedProse());
           })
        << QStringList{"--accept-better"} << 1 << "t.pdf"
        << "REGRESSION" << QStringList{"text"}
        << QStringList{"the new text is worse: known-word rate ", "damaged characters 0 -> "};
    // More damage in a text with more of other non-ASCII characters: its
    // share fell (1 of 2, then 30 of 184), and it is worse still.
    QTest::newRow("more damage at a lower share, never accepted")
        << Setup([](HandRun& base, HandRun& fresh) {
               base.ok("t.pdf", kProse + "\xE2\x80\x94\xEF\xBF\xBD\n");
               QByteArray more = kProse;
               // With 154 em dashes and 30 replacement characters the new text has 184 characters
               // outside ASCII. A judgement by share would see a fall from 0.5 to about 0.16 and
               // call it better; the number of damaged characters rose from 1 to 30, and that has
               // to decide.
               for (int i = 0; i < 154; ++i) {
                   more += "\xE2\x80\x94";
               }
               for (int i = 0; i < 30; ++i) {
                   more += "\xEF\xBF\xBD";
               }
               fresh.ok("t.pdf", more + "\n");
           })
        << QStringList{"--accept-better"} << 1 << "t.pdf"
        << "REGRESSION" << QStringList{"text"}
        << QStringList{"the new text is worse: damaged characters 1 -> 30",
                       "accepted better:    0"};
    // Its damage gone with its words: no text that nothing could judge is
    // the better, whatever its measures say.
    QTest::newRow("fewer damaged characters in a text too short to judge")
        << Setup([](HandRun& base, HandRun& fresh) {
               // The new text has no damaged character left, but only because nearly all of the
               // prose is gone. One measure says better while the verdict goes from garbled to
               // unjudged, so the outcome is unclear and the option does not apply.
               base.ok("t.pdf", damagedProse());
               fresh.ok("t.pdf", "The committee met.\n");
           })
        << QStringList{"--accept-better"} << 1 << "t.pdf"
        << "REGRESSION" << QStringList{"text"}
        << QStringList{"unclear which text is better: better in damaged characters",
                       "verdict garbled -> unjudged", "accepted better:    0"};
    QTest::newRow("better by its measures, neither text judged")
        << Setup([](HandRun& base, HandRun& fresh) {
               // A form feed ends a page, so the base has three pages, the second of them empty,
               // and the new text fills it. The measure improves, but accepting a text takes more
               // than that: here neither side is long enough to be judged.
               base.ok("t.pdf", "One short page.\f\fAnother short page.\f");
               fresh.ok("t.pdf", "One short page.\fOne more.\fAnother short page.\f");
           })
        << QStringList{"--accept-better"} << 1 << "t.pdf"
        << "REGRESSION" << QStringList{"text"}
        << QStringList{"the new text is better: empty pages 1 -> 0 (not accepted: the new text "
                       "is unjudged, the base's unjudged)",
                       "accepted better:    0"};
}

void CorpusCompareTest::verdict() {
    QFETCH(Setup, setup);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, document);
    QFETCH(QString, kind);
    QFETCH(QStringList, regressions);
    QFETCH(QStringList, said);

    QTemporaryDir runs;
    HandRun base(runs.filePath("base"));
    HandRun fresh(runs.filePath("new"));
    // Fills both runs in memory; a setup may also write the new run's folder itself.
    setup(base, fresh);
    QVERIFY(base.write());
    // A folder that already exists was laid out by the setup, as for the lone shard, and writing
    // fresh as well would put a run of its own beside the shard folder.
    if (!QFileInfo::exists(fresh.folder())) {
        QVERIFY(fresh.write());
    }
    const QString json = runs.filePath("report.json");
    const QString junit = runs.filePath("junit.xml");
    const ProbeResult r = runProbe(
        QStringList{"compare", base.folder(), fresh.folder(), "--json", json, "--junit", junit} +
            options,
        probeEnvironment());
    // Warnings go to standard error and the table to standard output, so the expected phrases are
    // looked for in both together.
    const QByteArray both = r.out + r.err;
    QVERIFY2(r.exitCode == exitCode, both.constData());
    for (const QString& text : said) {
        QVERIFY2(both.contains(text.toUtf8()), qPrintable(text + "\n---\n" + both));
    }
    const QJsonObject report = QJsonDocument::fromJson(readFile(json)).object();
    // The report and the exit code must not contradict each other: regressed is true exactly where
    // the command ends with 1.
    QCOMPARE(report.value("regressed").toBool(), exitCode == 1);
    const QJsonObject row = rowOf(report, document);
    QCOMPARE(row.value("kind").toString(), kind);
    QCOMPARE(strings(row.value("regressions")), regressions);
    // The JUnit file fails as many cases as the documents that regressed,
    // and the run as a whole when it is not finished.
    const QJsonObject summary = report.value("summary").toObject();
    QXmlStreamReader xml(readFile(junit));
    // Reads up to the first testsuite element and stops there, so that xml.attributes() below
    // still belongs to it. Without such an element the attributes are empty and the count reads as
    // 0.
    while (!xml.atEnd() && !(xml.readNext() == QXmlStreamReader::StartElement &&
                             xml.name() == QLatin1String("testsuite"))) {
    }
    // An unfinished run adds a failure besides those of the documents. In the row where no
    // document is missing the sum is 0 + 1, which is how that row fails in JUnit too.
    QCOMPARE(xml.attributes().value("failures").toInt(),
             summary.value("regressions").toInt() + summary.value("incomplete").toInt());
    // A measured text's verdict is its test case's property.
    if (const QJsonValue q = row.value("new_quality"); q.isObject()) {
        const QByteArray property = "<property name=\"new_verdict\" value=\"" +
                                    q.toObject().value("verdict").toString().toUtf8() + "\"/>";
        QVERIFY2(readFile(junit).contains(property), readFile(junit).constData());
    }
    // Every warning on standard error is in the JSON too.
    for (const QString& warning : strings(report.value("warnings"))) {
        QVERIFY(r.err.contains(warning.toUtf8()));
    }
}

void CorpusCompareTest::runInProgressIsNoVerdict() {
    QTemporaryDir runs;
    HandRun base(runs.filePath("base"));
    HandRun fresh(runs.filePath("new"));
    base.ok("a.pdf", "t");
    fresh.ok("a.pdf", "t");
    fresh.info().insert("documents", 5);
    fresh.info().insert("state", "in progress");
    fresh.info().insert("end", QJsonValue());
    QVERIFY(base.write() && fresh.write());
    // The lock file is what tells a run in progress from one whose runner has gone: run.json says
    // "in progress" in both comparisons, and only the lock changes between them.
    QVERIFY(writeFile(fresh.folder() + "/run.lock", ""));
    const int fd = ::open(QFile::encodeName(fresh.folder() + "/run.lock").constData(), O_RDWR);
    // Held by the test in the place of a living runner. The lock goes with the open file, so the
    // child process that compares finds it taken until fd is closed.
    QVERIFY(fd >= 0 && ::flock(fd, LOCK_EX) == 0);
    const ProbeResult running =
        runProbe({"compare", base.folder(), fresh.folder()}, probeEnvironment());
    ::close(fd); // as a runner that died
    const ProbeResult died =
        runProbe({"compare", base.folder(), fresh.folder()}, probeEnvironment());
    QCOMPARE(running.exitCode, 1);
    QVERIFY2(running.out.contains("new run:            in progress, 1 of 5 documents done (a "
                                  "regression"),
             running.out.constData());
    // The lock was released when fd was closed, so the same folder now has to be reported as
    // interrupted, without any change to its files.
    QCOMPARE(died.exitCode, 1);
    QVERIFY2(died.out.contains("new run:            interrupted"), died.out.constData());
}

void CorpusCompareTest::numbersIgnoreTheLocale() {
    QTemporaryDir runs;
    HandRun base(runs.filePath("base"));
    HandRun fresh(runs.filePath("new"));
    base.ok("a.pdf", "a b c d e f g h i j k l m n o p q r s t", 0.5);
    // The last of 20 words differs, so the agreement is 19/20, which is exactly the 0.95 asked for
    // below. It must pass, as the limit is a lower bound that may be met.
    fresh.ok("a.pdf", "a b c d e f g h i j k l m n o p q r s x", 0.007121);
    base.ok("b.pdf", "a", 0.2);
    // Going from 0.2 s to 0.5 s is a ratio of 2.5, above the limit of 1.5, and is what gives the
    // exit code of 1.
    fresh.ok("b.pdf", "a", 0.5);
    QVERIFY(base.write() && fresh.write());
    // Without the locale installed the command would go on with plain number formats and the test
    // would pass without testing anything, so it fails here instead.
    if (QProcess::execute("sh", {"-c", "locale -a | grep -qix de_DE.utf8"}) != 0) {
        QFAIL("the locale de_DE.UTF-8 is not installed (./dev test makes it)");
    }
    QProcessEnvironment german = probeEnvironment();
    german.insert("LC_ALL", "de_DE.UTF-8");
    german.insert("LANG", "de_DE.UTF-8");
    const ProbeResult r = runProbe(
        {"compare", base.folder(), fresh.folder(), "--min-agreement", "0.95", "--max-slowdown",
         "1.5", "--junit", runs.filePath("junit.xml"), "--json", runs.filePath("report.json")},
        german);
    QVERIFY2(r.exitCode == 1, r.err.constData());
    // The printed limit shows how the argument was read: a parser using the German comma would
    // have stopped at the point and taken 0.
    QVERIFY2(r.out.contains("text regressions:   0 (agreement below 0.9500)"), r.out.constData());
    QVERIFY(r.out.contains("time x2.50 (0.200 s -> 0.500 s)"));
    // No digit, comma, digit anywhere in the table, whichever figure it belongs to; a comma
    // followed by a blank is allowed.
    QVERIFY2(!QString::fromUtf8(r.out).contains(QRegularExpression("[0-9],[0-9]")),
             r.out.constData());
    const QByteArray junit = readFile(runs.filePath("junit.xml"));
    QVERIFY2(junit.contains("name=\"a.pdf\" time=\"0.007121\""), junit.constData());
    QVERIFY(junit.contains("name=\"b.pdf\" time=\"0.500000\""));
    QVERIFY(!QString::fromUtf8(junit).contains(QRegularExpression("[0-9],[0-9]")));
    const QJsonObject report =
        QJsonDocument::fromJson(readFile(runs.filePath("report.json"))).object();
    QCOMPARE(report.value("min_agreement").toDouble(), 0.95);
    QCOMPARE(rowOf(report, "a.pdf").value("agreement").toDouble(), 0.95);
    QCOMPARE(rowOf(report, "a.pdf").value("new_seconds").toDouble(), 0.007121);
    // A number in the German way is refused, whatever the locale.
    const ProbeResult comma =
        runProbe({"compare", base.folder(), fresh.folder(), "--min-agreement", "0,95"}, german);
    QCOMPARE(comma.exitCode, 2);
    QVERIFY(comma.err.contains("--min-agreement needs a number from 0 to 1"));
}

void CorpusCompareTest::oddNamesAreKeptExactly() {
    QTemporaryDir runs;
    HandRun base(runs.filePath("base"));
    HandRun fresh(runs.filePath("new"));
    // Names Qt's JSON cannot hold: written as folivox-probe writes them.
    const auto lines = [](HandRun& run, const char* status) {
        for (const char* name : {R"(line\nfeed.pdf)", R"(latin\udce9.pdf)"}) {
            run.line(QByteArray(R"({"document":")") + name + R"(","status":")" + status +
                     R"(","pages":1,"seconds":0.1})");
        }
    };
    lines(base, "ok");
    lines(fresh, "timeout");
    QVERIFY(base.write() && fresh.write());
    const QString json = runs.filePath("report.json");
    const ProbeResult r = runProbe({"compare", base.folder(), fresh.folder(), "--json", json,
                                    "--junit", runs.filePath("junit.xml")},
                                   probeEnvironment());
    QCOMPARE(r.exitCode, 1);
    // For people the line feed is spelled \n, which keeps a row of the table on one line, and the
    // odd byte is spelled \xe9.
    QVERIFY2(r.out.contains("REGRESSION   line\\nfeed.pdf "), r.out.constData());
    QVERIFY(r.out.contains("REGRESSION   latin\\xe9.pdf "));
    // Read with folivox-probe's own parser, because Qt's would not give the raw byte back and the
    // comparison of names below would be lost.
    const auto report = corpus::json::parse(readFile(json).toStdString());
    QVERIFY(report.has_value());
    QStringList documents;
    std::vector<std::string> names;
    for (const corpus::json::Value& row : report->find("documents")->items) {
        names.push_back(row.stringOr("document"));
    }
    // Here the names are byte for byte what the file system would hold. Both documents regressed
    // in the same way, and they come sorted by name although they were written the other way
    // round.
    QCOMPARE(names, (std::vector<std::string>{"latin\xe9.pdf", "line\nfeed.pdf"}));
    const QByteArray junit = readFile(runs.filePath("junit.xml"));
    // The raw string looks for a backslash and an n, so the JUnit file has to carry the visible
    // form, not the line feed.
    QVERIFY2(junit.contains(R"(name="line\nfeed.pdf")"), junit.constData());
    QVERIFY(junit.contains(R"(name="latin\xe9.pdf")"));
}

void CorpusCompareTest::summarySaysStateOutputAndFailures() {
    QTemporaryDir runs;
    HandRun run(runs.filePath("run"));
    run.info().insert("state", "interrupted");
    run.info().insert("end", QJsonValue());
    // Six records follow, so the state line has to say 6 of 40; no count of documents done is set
    // here, unlike in the interrupted rows of verdict.
    run.info().insert("documents", 40);
    run.ok("quiet.pdf", "t");
    // 1048576 + 500 bytes, and the 12 of line.pdf, come to 1.0 MB after rounding. The mark
    // output_cut is what the summary counts as cut at the cap.
    run.ok("chatty.pdf", "t", 0.01,
           {{"output_bytes", 1048576 + 500}, {"output_cut", true}, {"output", "output/1.log"}});
    run.ok("line.pdf", "t", 0.01, {{"output_bytes", 12}, {"output", "output/2.log"}});
    run.failed("broken.pdf", "broken", {{"message", "a frame of 9 GB announced"}});
    run.failed("unstored.pdf", "unstored", {{"message", "text/x.txt: No space left on device"}});
    run.failed("undelivered.pdf", "undelivered", {{"message", "delivered/x.txt is missing"}});
    QVERIFY(run.write());
    QProcessEnvironment german = probeEnvironment();
    // The sizes expected below are written with a point, so the German locale must not reach them.
    german.insert("LC_ALL", "de_DE.UTF-8");
    const ProbeResult r = runProbe({"summary", run.folder()}, german);
    // A summary describes a run and does not judge it: failures and an interrupted state leave the
    // exit code at 0.
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QByteArray& out = r.out;
    for (const char* text :
         {"state:     interrupted after 6 of 40 documents (run it again to continue)",
          "  broken         1\n", "  unstored       1\n", "  undelivered    1\n",
          "  2 documents printed 1.0 MB in all; 1 cut at the cap\n",
          "      1.0 MB  cut chatty.pdf  (output/1.log)\n", "        12 B      line.pdf",
          "broken        broken.pdf: the worker broke the protocol in GetFolivox: a frame of 9 "
          "GB announced",
          "unstored      unstored.pdf: the text could not be stored: text/x.txt: No space",
          "undelivered   undelivered.pdf: no delivered text: delivered/x.txt is missing"}) {
        QVERIFY2(out.contains(text), qPrintable(QString(text) + "\n---\n" + out));
    }
    // Document names also appear elsewhere in the summary, so the order is checked from this
    // heading on: the document that printed more comes first.
    const qsizetype printed = out.indexOf("printed most:");
    QVERIFY(out.indexOf("chatty.pdf", printed) < out.indexOf("line.pdf", printed));
    // The blanks and the parenthesis are how a line of the list of printed output goes on after
    // the name; a document that printed nothing has no such line.
    QVERIFY(!out.contains("quiet.pdf  ("));
}

void CorpusCompareTest::summaryCountsVerdicts() {
    QTemporaryDir runs;
    HandRun run(runs.filePath("run"));
    run.ok("clean.pdf", kProse);
    run.ok("damaged.pdf", damagedProse());
    // Three pages, each ended by its form feed, with nothing on them but a blank and a line feed
    // on the third.
    run.ok("scanned.pdf", "\f\f \n\f");
    run.ok("spaced.pdf", "T h e  c o m m i t t e e  m e t  o n  T u e s d a y\n" + kProse);
    // Text of its own: a text whose measures another document already
    // keeps under the same hash is measured, file or no file.
    run.ok("lost.pdf", kProse + "\nlost", 0.01, {{"text", "text/none.txt"}});
    run.failed("fault.pdf", "fault");
    run.ok("error.pdf", "ERROR: 'error.pdf' is damaged beyond repair (no trailer)\n", 0.01,
           {{"error_text", true}});
    run.ok("tiny.pdf", "xq zv");
    // Four pages: clean, damaged, clean, and one with two words on it, too short to judge. It
    // checks that a page gets a verdict apart from its document's.
    run.ok("paged.pdf", kProse + "\f" + damagedProse() + "\f" + kProse + "\fPage 4\f");
    QVERIFY(run.write());
    const QString json = runs.filePath("summary.json");
    // Of the nine documents eight are ok, and lost.pdf names a file that is not there, which
    // leaves the 7 measured. Their verdicts add up: 1 clean, 1 unjudged, 2 suspect, 2 garbled and
    // 1 error_text. The twelve pages are 3 of scanned.pdf, 4 of paged.pdf and 1 of each of the
    // other five.
    const ProbeResult r = runProbe({"summary", run.folder(), "--json", json}, probeEnvironment());
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QByteArray& out = r.out;
    for (const char* text :
         {"texts:     7 ok texts measured (1 could not be read)\n", "  clean          1\n",
          "  unjudged       1\n", "  suspect        2\n", "  garbled        2\n",
          "  error_text     1\n",
          "  by measure:    damaged 2, empty_pages 1, error_text 1, letter_spaced 1\n",
          "pages:     12 pages: 3 clean, 5 unjudged, 1 suspect, 2 garbled, 1 error_text\n",
          "  not judged:    5 pages (no text 3, too short 2)\n",
          "most empty pages:\n  3 of 3 pages                 scanned.pdf\n"}) {
        QVERIFY2(out.contains(text),
                 qPrintable(QString(text) + "\n---\n" + out.mid(out.indexOf("texts:"))));
    }
    const qsizetype damaged = out.indexOf("most damaged characters:\n");
    // The search starts at the heading, so a mention of the document further up does not satisfy
    // it.
    QVERIFY2(damaged > 0 && out.indexOf("damaged.pdf", damaged) > damaged, out.constData());
    QVERIFY(!out.mid(damaged).contains("clean.pdf"));
    // A rate over two words, or an error text, leads no list.
    const qsizetype lowest = out.indexOf("lowest known-word rate:\n");
    QVERIFY2(lowest > 0 && out.indexOf("paged.pdf", lowest) > lowest, out.constData());
    QVERIFY(!out.mid(lowest).contains("tiny.pdf") && !out.mid(lowest).contains("error.pdf"));

    // The JSON: the counts, and each document's verdict with its pages'.
    const QJsonObject summary = QJsonDocument::fromJson(readFile(json)).object();
    // The five are the three empty pages of scanned.pdf, the single page of tiny.pdf and the last
    // page of paged.pdf.
    QCOMPARE(summary.value("page_verdicts").toObject().value("unjudged").toInt(), 5);
    QCOMPARE(summary.value("unjudged_pages_by_reason").toObject().value("no text").toInt(), 3);
    QMap<QString, QJsonObject> quality;
    for (const QJsonValue& v : summary.value("texts").toArray()) {
        quality[v.toObject().value("document").toString()] =
            v.toObject().value("quality").toObject();
    }
    // The list has a row for each document, those without a text included. Counting the rows first
    // matters, because value() gives an empty object for a name that is absent too, and the next
    // check would then prove nothing.
    QCOMPARE(quality.size(), 9);
    QVERIFY(quality.value("fault.pdf").isEmpty() && quality.value("lost.pdf").isEmpty());
    QCOMPARE(quality.value("error.pdf").value("verdict").toString(), "error_text");
    const QJsonObject paged = quality.value("paged.pdf");
    QCOMPARE(paged.value("verdict").toString(), "garbled");
    // Pages are numbered from 1, so the damaged second page is listed as 2. One garbled page is
    // enough to make the document garbled.
    QCOMPARE(paged.value("garbled_pages").toArray(), (QJsonArray{2}));
    QStringList pages;
    for (const QJsonValue& page : paged.value("pages").toArray()) {
        pages << page.toObject().value("verdict").toString();
    }
    QCOMPARE(pages, (QStringList{"clean", "garbled", "clean", "unjudged"}));
    const QJsonObject tiny = quality.value("tiny.pdf");
    // Where a measure could not be taken the report says why, so a reader can tell a text that was
    // not judged from one that was found good.
    QCOMPARE(tiny.value("untold").toArray().first().toObject().value("reason").toString(),
             "too_short");
}

// Both sides' measures, verdicts and the judgement in the JSON; the
// measures kept in each run folder and read back by the next command, and
// an entry that is damaged measured again.
void CorpusCompareTest::measuresInTheJsonAndKept() {
    QTemporaryDir runs;
    HandRun base(runs.filePath("base"));
    HandRun fresh(runs.filePath("new"));
    base.ok("t.pdf", damagedProse());
    fresh.ok("t.pdf", kProse);
    base.ok("same.pdf", kProse);
    fresh.ok("same.pdf", kProse);
    QVERIFY(base.write() && fresh.write());
    const QString json = runs.filePath("report.json");
    // Run three times on the same folders with only the kept measures altered between. The exit
    // code is 1 each time, since the two texts of t.pdf differ whatever is said about their
    // quality. A QVERIFY that fails in here leaves the lambda, not the test.
    const auto compare = [&] {
        const ProbeResult r = runProbe({"compare", base.folder(), fresh.folder(), "--json", json},
                                       probeEnvironment());
        QVERIFY2(r.exitCode == 1, r.err.constData());
    };
    compare();
    QJsonObject row = rowOf(QJsonDocument::fromJson(readFile(json)).object(), "t.pdf");
    QCOMPARE(row.value("base_quality").toObject().value("verdict").toString(), "garbled");
    QCOMPARE(row.value("new_quality").toObject().value("verdict").toString(), "clean");
    const QJsonObject measures = row.value("new_quality").toObject().value("measures").toObject();
    QCOMPARE(measures.value("language").toString(), "en");
    QVERIFY(measures.value("known_word_rate").toDouble() > 0.95);
    QCOMPARE(measures.value("words").toInt(), 70);
    const QJsonObject judgement = row.value("judgement").toObject();
    QCOMPARE(judgement.value("side").toString(), "better");
    QStringList better;
    for (const QJsonValue& f : judgement.value("better").toArray()) {
        better << f.toObject().value("measure").toString();
    }
    // Lists what speaks for the new text, in this order: more known words, fewer damaged
    // characters and the better verdict.
    QCOMPARE(better, (QStringList{"known_words", "damaged", "verdict"}));
    // isNull holds for a JSON null but not for an absent member, so the row has to be there and to
    // say null: equal texts are not judged against each other.
    QVERIFY(rowOf(QJsonDocument::fromJson(readFile(json)).object(), "same.pdf")
                .value("judgement")
                .isNull());

    const QString sha =
        QString::fromLatin1(QCryptographicHash::hash(kProse, QCryptographicHash::Sha256).toHex());
    const QString damagedSha = QString::fromLatin1(
        QCryptographicHash::hash(damagedProse(), QCryptographicHash::Sha256).toHex());
    // An entry is named by the SHA-256 of the text it measures, not by the document, so it can be
    // found from the text alone.
    const QString entry = fresh.folder() + "/measures/" + sha + ".json";
    const QString baseEntry = base.folder() + "/measures/" + damagedSha + ".json";
    QVERIFY(QFileInfo::exists(entry) && QFileInfo::exists(baseEntry));
    // Both documents of the new run have the same text and therefore share one entry.
    QCOMPARE(QDir(fresh.folder() + "/measures").entryList(QDir::Files).size(), 1);

    // Read back, not measured again: an entry that says other figures for
    // this very text is believed.
    QByteArray forged = readFile(baseEntry);
    // Takes the entry of the damaged text and gives it the hash and the length of the clean one.
    // It then passes as an entry for kProse while its figures still say garbled.
    forged.replace(damagedSha.toLatin1(), sha.toLatin1());
    forged.replace("\"length\":" + QByteArray::number(damagedProse().size()),
                   "\"length\":" + QByteArray::number(kProse.size()));
    QVERIFY(writeFile(entry, forged));
    compare();
    row = rowOf(QJsonDocument::fromJson(readFile(json)).object(), "t.pdf");
    // The text itself is clean, so garbled can only have come out of the entry; measuring it anew
    // would have given clean.
    QCOMPARE(row.value("new_quality").toObject().value("verdict").toString(), "garbled");

    // Damaged: measured again, and written anew.
    QVERIFY(writeFile(entry, forged.left(forged.size() / 2)));
    compare();
    row = rowOf(QJsonDocument::fromJson(readFile(json)).object(), "t.pdf");
    QCOMPARE(row.value("new_quality").toObject().value("verdict").toString(), "clean");
    // The damaged entry was replaced during the comparison, so the next command can read it again.
    QVERIFY(QJsonDocument::fromJson(readFile(entry)).isObject());
}

// Regressions worst first: status, page count, then texts judged worse
// before those judged better.
// The causes ask the new text's dictionary: a word it knows on the base
// side and not on the new one is garbled, one it knows on both is changed.
// Each page's measures are in the JSON beside the document's.
void CorpusCompareTest::dictionaryTellsGarbledWords() {
    QTemporaryDir runs;
    HandRun base(runs.filePath("base"));
    HandRun fresh(runs.filePath("new"));
    QByteArray misspelt = kProse;
    // Two words with letters swapped, which the dictionary does not know, and one real word put in
    // place of another. The replacements keep the number of words the same.
    misspelt.replace("committee", "cmomittee").replace("budget", "bduget");
    misspelt.replace("winter", "summer");
    base.ok("t.pdf", kProse + "\f" + kProse);
    // The first page is the same on both sides, so everything that changed belongs to the second.
    // Three of 140 words differ, an agreement of about 0.979, which is low enough for exit code 1.
    fresh.ok("t.pdf", kProse + "\f" + misspelt);
    QVERIFY(base.write() && fresh.write());
    const QString json = runs.filePath("report.json");
    const ProbeResult r =
        runProbe({"compare", base.folder(), fresh.folder(), "--json", json}, probeEnvironment());
    QVERIFY2(r.exitCode == 1, r.err.constData());
    const QJsonObject row = rowOf(QJsonDocument::fromJson(readFile(json)).object(), "t.pdf");
    QMap<QString, int> words;
    QMap<QString, QString> examples;
    for (const QJsonValue& v : row.value("causes").toArray()) {
        const QJsonObject cause = v.toObject();
        words[cause.value("cause").toString()] = cause.value("words").toInt();
        examples[cause.value("cause").toString()] = strings(cause.value("examples")).join(", ");
    }
    // value() gives 0 for a cause that was not reported, so a cause that is absent fails the
    // comparison like a wrong count.
    QCOMPARE(words.value("garbled"), 2);
    QCOMPARE(examples.value("garbled"), "committee → cmomittee, budget → bduget");
    QCOMPARE(words.value("changed"), 1);
    // Words are split at blanks, so the comma belongs to the example.
    QCOMPARE(examples.value("changed"), "winter, → summer,");

    const QJsonArray pages = row.value("new_quality").toObject().value("pages").toArray();
    QCOMPARE(pages.size(), 2);
    // Page 1 of the new text has no unknown word; the two misspelt ones lower the rate of page 2
    // and leave this one alone.
    QCOMPARE(pages[0].toObject().value("known_word_rate").toDouble(), 1.0);
    QVERIFY(pages[1].toObject().value("known_word_rate").toDouble() < 1.0);
    QCOMPARE(pages[1].toObject().value("words").toInt(), 70);
}

void CorpusCompareTest::regressionsWorstFirst() {
    QTemporaryDir runs;
    HandRun base(runs.filePath("base"));
    HandRun fresh(runs.filePath("new"));
    // The names run against the expected order: sorting by name would put a-better.pdf first,
    // where the order by severity has it last.
    base.ok("a-better.pdf", damagedProse());
    fresh.ok("a-better.pdf", kProse);
    base.ok("b-worse.pdf", kProse);
    fresh.ok("b-worse.pdf", damagedProse());
    base.ok("c-pages.pdf", kProse);
    // The same text with another page count, so that the page count is the only regression of this
    // document.
    fresh.ok("c-pages.pdf", kProse, 0.01, {{"pages", 2}});
    base.ok("d-status.pdf", kProse);
    fresh.failed("d-status.pdf", "fault");
    QVERIFY(base.write() && fresh.write());
    const QString json = runs.filePath("report.json");
    const ProbeResult r =
        runProbe({"compare", base.folder(), fresh.folder(), "--json", json}, probeEnvironment());
    QCOMPARE(r.exitCode, 1);
    QStringList order;
    for (const QJsonValue& v :
         QJsonDocument::fromJson(readFile(json)).object().value("documents").toArray()) {
        order << v.toObject().value("document").toString();
    }
    QCOMPARE(order, (QStringList{"d-status.pdf", "c-pages.pdf", "b-worse.pdf", "a-better.pdf"}));
    // The table has to follow the same order as the JSON; the two ends of the list stand for the
    // rest.
    QVERIFY(r.out.indexOf("d-status.pdf") < r.out.indexOf("a-better.pdf"));
}

void CorpusCompareTest::unreadableRuns_data() {
    QTest::addColumn<Setup>("setup"); // of the new run
    QTest::addColumn<QString>("message");

    // The setups of this table write the new run themselves, since the test does not do it for
    // them and some folders are meant to be no run at all.
    QTest::newRow("no run folder") << Setup([](HandRun&, HandRun& fresh) {
        QVERIFY(writeFile(fresh.folder() + "/notes.txt", "no run"));
    }) << "holds neither run.json nor run folders";
    QTest::newRow("run.json no JSON") << Setup([](HandRun&, HandRun& fresh) {
        // Bytes are counted from 0: the quote that opens the state's value is byte 10, and the
        // text ends after 15 bytes, which are the two figures in the message.
        QVERIFY(writeFile(fresh.folder() + "/run.json", "{\"state\": \"fini"));
    }) << "run.json cannot be read: byte 15: the text ends inside the string begun at byte 10";
    QTest::newRow("a record, a number out of range") << Setup([](HandRun&, HandRun& fresh) {
        // Correct JSON by its grammar, but 1e999 is too large for a double. The number begins at
        // byte 44 of the line.
        fresh.line(R"({"document":"a.pdf","status":"ok","seconds":1e999})");
        QVERIFY(fresh.write());
    }) << "results.jsonl: line 1 is no record of folivox-probe (byte 44: the number 1e999";
    QTest::newRow("shards of two libraries") << Setup([](HandRun&, HandRun& fresh) {
        // The second argument tells the two libraries apart. Shards 1/2 and 2/2 would make up a
        // whole run, except that results of two libraries must not be mixed.
        HandRun one(fresh.folder() + "/1", "aaaa");
        HandRun two(fresh.folder() + "/2", "bbbb");
        one.info().insert("shard", "1/2");
        two.info().insert("shard", "2/2");
        QVERIFY(one.write() && two.write());
    }) << "is a run of another request or library than";
    QTest::newRow("finished, its last record cut short") << Setup([](HandRun&, HandRun& fresh) {
        fresh.ok("a.pdf", "t");
        QVERIFY(fresh.write());
        QFile results(fresh.folder() + "/results.jsonl");
        // Adds the beginning of a record without its end. In a run that says it finished, every
        // record should be whole, so this is damage and not work cut off.
        QVERIFY(results.open(QIODevice::Append) && results.write(R"({"document":"b.pdf",)") > 0);
    }) << "is damaged: its last record is cut short";
    QTest::newRow("run.json says more were done") << Setup([](HandRun&, HandRun& fresh) {
        fresh.ok("a.pdf", "t");
        // The run claims 6 documents, all done, but has a single record; reading on would pass the
        // other five over in silence.
        fresh.info().insert("documents", 6);
        fresh.info().insert("done", 6);
        QVERIFY(fresh.write());
    }) << "is damaged: run.json says the run finished its 6 documents, results.jsonl holds 1";
}

void CorpusCompareTest::unreadableRuns() {
    QFETCH(Setup, setup);
    QFETCH(QString, message);
    QTemporaryDir runs;
    HandRun base(runs.filePath("base"));
    HandRun fresh(runs.filePath("new"));
    base.ok("a.pdf", "t");
    // The base is sound, so any complaint is about the new run.
    QVERIFY(base.write());
    setup(base, fresh);
    const QString out = runs.filePath("out");
    // Every subcommand that reads a finished run is given the same damaged folder, and all have to
    // refuse it with the same words and exit code 2 rather than go on with part of the results.
    const QList<QStringList> readers{{"compare", base.folder(), fresh.folder()},
                                     {"summary", fresh.folder()},
                                     {"report", fresh.folder(), "-o", out},
                                     {"score", fresh.folder(), "--truth", base.folder()},
                                     {"reduce", "--run", fresh.folder(), "-o", out}};
    for (const QStringList& arguments : readers) {
        const ProbeResult r = runProbe(arguments, probeEnvironment());
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
    }
}

// A run folder may come from anyone: what its records name is looked for
// inside it and nowhere else, and a stored text is what its record says or
// it is damaged. Nothing outside reaches a comparison or a report.
void CorpusCompareTest::hostileRecords_data() {
    QTest::addColumn<QString>("field");   // the record's member: "text" or "output"
    QTest::addColumn<QString>("name");    // SECRET: the outside file's absolute path
    QTest::addColumn<QString>("refused"); // in compare's detail of a text

    QTest::newRow("absolute text") << "text"
                                   << "SECRET"
                                   << "is an absolute path";
    QTest::newRow("text climbing out") << "text"
                                       << "text/../../secret.txt"
                                       << "leads out of the run folder";
    QTest::newRow("text a link out") << "text"
                                     << "text/link.txt"
                                     << "is a symbolic link";
    // The last part of this name is an ordinary file; it is the folder before it that is a link,
    // so checking the final part alone would miss it.
    QTest::newRow("text through a folder link") << "text"
                                                << "up/secret.txt"
                                                << "goes through a symbolic link";
    // /dev/zero has no end, so a command that opened it to read a text would not come back.
    QTest::newRow("text a device") << "text"
                                   << "/dev/zero"
                                   << "is an absolute path";
    // Opening a FIFO for reading waits until somebody writes to it, so the kind of the file has to
    // be known without a blocking open.
    QTest::newRow("text a FIFO") << "text"
                                 << "text/fifo.txt"
                                 << "is no regular file";
    // The file holds "a b", the record describes "a b d": 3 bytes against 5.
    QTest::newRow("text shorter than recorded")
        << "text"
        << "text/short.txt"
        << "is damaged: it holds 3 bytes, its record says 5";
    // The file holds "a b e", just as long as the text recorded, so the length cannot tell them
    // apart and the hash has to.
    QTest::newRow("text of other bytes")
        << "text"
        << "text/other.txt"
        << "is damaged: its SHA-256 is not the one its record says";
    // Printed output is not compared, so compare has no refusal to show for it; the empty string
    // makes the test check only that nothing from outside turns up.
    QTest::newRow("absolute output") << "output"
                                     << "SECRET"
                                     << "";
    QTest::newRow("output climbing out") << "output"
                                         << "../secret.txt"
                                         << "";
    QTest::newRow("output a link out") << "output"
                                       << "text/link.txt"
                                       << "";
    QTest::newRow("output a FIFO") << "output"
                                   << "text/fifo.txt"
                                   << "";
    // The PDF is named outside the run folder: it must be the record's own.
    QTest::newRow("path of another PDF") << "path"
                                         << "PRIVATE"
                                         << "is not the PDF of its record";
}

void CorpusCompareTest::hostileRecords() {
    QFETCH(QString, field);
    QFETCH(QString, name);
    QFETCH(QString, refused);

    QTemporaryDir runs;
    const QString secret = runs.filePath("secret.txt");
    // The line that must not appear in any result. It is distinct enough that finding it can only
    // mean the outside file was read.
    QVERIFY(writeFile(secret, "SECRET OUTSIDE THE RUN FOLDER\n"));
    HandRun base(runs.filePath("base"));
    HandRun fresh(runs.filePath("new"));
    base.ok("d.pdf", "a b c");
    const QString privatePdf = runs.filePath("private.pdf");
    QVERIFY(runTool(QStringLiteral(MAKE_TEST_PDF), {privatePdf, "2"}));
    // The table is filled before this test has its temporary folder, so it holds the placeholders
    // SECRET and PRIVATE, which become real paths here.
    const QString named = name == "SECRET" ? secret : name == "PRIVATE" ? privatePdf : name;
    // The chosen field replaces what a sound record would say. For path a hash of 64 times "a"
    // goes with it, which the PDF made above does not have, so the record and the file contradict
    // each other.
    const QJsonObject fields = field == "text" ? QJsonObject{{"text", named}}
                               : field == "output"
                                   ? QJsonObject{{"output", named}, {"output_bytes", 30}}
                                   : QJsonObject{{"path", named}, {"pdf_sha256", QString(64, 'a')}};
    fresh.ok("d.pdf", "a b d", 0.01, fields);
    fresh.text("text/short.txt", "a b");
    fresh.text("text/other.txt", "a b e");
    QVERIFY(base.write() && fresh.write());
    // Links, FIFO and altered files are laid out for every row, whichever of them its record
    // names.
    QVERIFY(QFile::link(secret, fresh.folder() + "/text/link.txt"));
    // Points at the folder that holds secret.txt, so up/secret.txt reaches it without any "..".
    QVERIFY(QFile::link(runs.path(), fresh.folder() + "/up"));
    QVERIFY(::mkfifo(QFile::encodeName(fresh.folder() + "/text/fifo.txt").constData(), 0644) == 0);

    // The limit of 30000 turns a command stuck on the FIFO or on /dev/zero into a failed row
    // instead of a test that hangs.
    const ProbeResult compared =
        runProbe({"compare", base.folder(), fresh.folder()}, probeEnvironment(), 30000);
    // Exit code 1 in every row: either the text is refused, or "a b c" is compared with "a b d"
    // and keeps 2 of 3 words.
    QVERIFY2(!compared.crashed && compared.exitCode == 1, compared.err.constData());
    QVERIFY(!compared.out.contains("SECRET OUTSIDE"));
    if (field == "text") {
        QVERIFY2(compared.out.contains("no text to compare: the stored file") &&
                     compared.out.contains(refused.toUtf8()),
                 compared.out.constData());
    }

    const QString out = runs.filePath("report");
    const ProbeResult reported = runProbe(
        {"report", fresh.folder(), "--base", base.folder(), "-o", out}, probeEnvironment(), 30000);
    QVERIFY2(!reported.crashed && reported.exitCode == 0, reported.err.constData());
    // Rows that expect no reason start out satisfied; the others need one file of the report to
    // give it.
    bool saysWhy = refused.isEmpty();
    for (QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QByteArray bytes = readFile(it.next());
        // Looks through every file the report wrote, not just its first page, since the text could
        // have been copied into any of them.
        QVERIFY2(!bytes.contains("SECRET OUTSIDE"), qPrintable(it.filePath()));
        saysWhy = saysWhy || bytes.contains(refused.toUtf8());
    }
    QVERIFY2(saysWhy, "the report does not say why it shows nothing");
    // Nothing of the private PDF may be shown either, so for that row the folder of page files has
    // to be empty or absent. The other rows pass by the second condition.
    QVERIFY(QDir(out + "/pages").entryList(QDir::Files).isEmpty() || field != "path");
}

void CorpusCompareTest::usageErrors_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    // The folders a and b do not exist; the messages are about the arguments all the same, so
    // these are checked before any run is opened.
    QTest::newRow("one run") << QStringList{"compare", "a"} << "needs two runs";
    QTest::newRow("three runs") << QStringList{"compare", "a", "b", "c"} << "needs two runs";
    QTest::newRow("unknown option")
        << QStringList{"compare", "a", "b", "--fast"} << "unknown option --fast";
    QTest::newRow("agreement above 1") << QStringList{"compare", "a", "b", "--min-agreement", "2"}
                                       << "--min-agreement needs a number from 0 to 1, for "
                                          "example 0.95 (got '2')";
    QTest::newRow("agreement missing")
        << QStringList{"compare", "a", "b", "--min-agreement"} << "--min-agreement needs";
    // Gives the value after an equals sign, where other rows give it as the next argument. Zero is
    // refused because any time at all would exceed it.
    QTest::newRow("slowdown zero") << QStringList{"compare", "a", "b", "--max-slowdown=0"}
                                   << "--max-slowdown needs a ratio above 0";
    // The whole argument has to be a number; a parser that stopped at the x would take 1.5.
    QTest::newRow("slowdown no number")
        << QStringList{"compare", "a", "b", "--max-slowdown", "1.5x"} << "(got '1.5x')";
    QTest::newRow("negative seconds") << QStringList{"compare", "a", "b", "--min-seconds", "-1"}
                                      << "--min-seconds needs a number of seconds";
    // Common number parsers accept "inf", and as a limit it would switch the check off without a
    // word.
    QTest::newRow("growth not finite")
        << QStringList{"compare", "a", "b", "--max-memory-growth", "inf"}
        << "--max-memory-growth needs a ratio above 0";
    QTest::newRow("flag with a value") << QStringList{"compare", "a", "b", "--allow-incomplete=yes"}
                                       << "--allow-incomplete takes no value";
    QTest::newRow("no junit file")
        << QStringList{"compare", "a", "b", "--junit"} << "--junit needs a file";
    QTest::newRow("summary, no run") << QStringList{"summary"} << "no run given";
    QTest::newRow("summary, unknown option")
        << QStringList{"summary", "a", "--top"} << "unknown option --top";
}

void CorpusCompareTest::usageErrors() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const ProbeResult r = runProbe(arguments, probeEnvironment());
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
    // A usage error leaves standard output empty, so a script that reads the table does not take a
    // message for results.
    QVERIFY(r.out.isEmpty());
}

void CorpusCompareTest::agreement_data() {
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QByteArray>("fresh");
    QTest::addColumn<double>("value");

    QTest::newRow("identical") << QByteArray("a b c") << QByteArray("a b c") << 1.0;
    // Without a word on either side nothing differs, so the value is 1 and not the result of
    // dividing 0 by 0.
    QTest::newRow("both empty") << QByteArray("") << QByteArray(" \n ") << 1.0;
    QTest::newRow("one side empty") << QByteArray("a b") << QByteArray("") << 0.0;
    QTest::newRow("blanks and lines differ")
        << QByteArray("a  b\nc\n") << QByteArray(" a b c") << 1.0;
    QTest::newRow("two of four replaced") << QByteArray("a b c d") << QByteArray("a x y d") << 0.5;
    // Matching keeps the order of the words: of a and b only one can stay in line with c and d, so
    // 3 of 4 match.
    QTest::newRow("two swapped") << QByteArray("a b c d") << QByteArray("b a c d") << 0.75;
    // The count is divided by the longer side: 3 words match and the new text has 4, so an added
    // word costs as much as a lost one.
    QTest::newRow("one inserted") << QByteArray("a b c") << QByteArray("a b x c") << 0.75;
    QTest::newRow("a page more") << QByteArray("a b\fc d") << QByteArray("a b") << 0.5;
    // A page is compared with the page at the same place, so the same words on exchanged pages do
    // not match at all.
    QTest::newRow("pages swapped") << QByteArray("a b\fc d") << QByteArray("c d\fa b") << 0.0;
    // Two of two, one of two and one of one words match on the three pages, 4 of 5 in all.
    QTest::newRow("words kept by page")
        << QByteArray("a b\fc d\fe") << QByteArray("a b\fc x\fe") << 0.8;
}

void CorpusCompareTest::agreement() {
    QFETCH(QByteArray, base);
    QFETCH(QByteArray, fresh);
    QFETCH(double, value);
    const corpus::Agreement a =
        corpus::textAgreement(base.toStdString(), fresh.toStdString(), 0.99);
    QCOMPARE(a.value, value);
    // Texts this short are matched exactly, so the value is no estimate.
    QVERIFY(!a.approximate);
    // The same from either side.
    QCOMPARE(corpus::textAgreement(fresh.toStdString(), base.toStdString(), 0.99).value, value);
}

void CorpusCompareTest::agreementOnLargeTexts() {
    // About 3 MB on 100 pages; twelve words changed, one page replaced.
    std::string base;
    std::string fresh;
    for (int page = 0; page < 100; ++page) {
        for (int w = 0; w < 3000; ++w) {
            // Page and position are both part of the word, so no word occurs twice in the base and
            // the number of matches can be worked out by hand.
            std::string word = "p";
            word += std::to_string(page);
            word += 'w';
            word += std::to_string(w);
            word += ' ';
            base += word;
            if (page == 50) {
                fresh += "other";
                fresh += std::to_string(w);
                fresh += ' ';
            } else {
                // Positions 7, 1007 and 2007 of the first four pages are replaced, 3 on each page
                // and 12 together.
                fresh += w % 1000 == 7 && page < 4 ? std::string("x ") : word;
            }
        }
        base += '\f';
        fresh += '\f';
    }
    QVERIFY(base.size() > 2'000'000);
    const corpus::Agreement a = corpus::textAgreement(base, fresh, 0.99);
    // Every page exact, the replaced one too, whatever the threshold.
    QVERIFY(!a.approximate);
    QCOMPARE(a.words, std::size_t{300000});
    // 300000 words less the 3000 of page 50 and the 12 single ones leave 296988, a share of about
    // 0.98996, which is just under 0.99.
    QCOMPARE(a.matched, std::size_t{300000 - 3000 - 12});
    QVERIFY(a.value < 0.99);
    // With a threshold of 0 any value is good enough, and still the count has to be the full one:
    // the threshold must not let the matching stop early.
    const corpus::Agreement any = corpus::textAgreement(base, fresh, 0.0);
    QVERIFY(!any.approximate);
    QCOMPARE(any.matched, a.matched);
}

void CorpusCompareTest::xmlText_data() {
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");
    QTest::newRow("specials") << QByteArray("a&b<c>\"d'")
                              << QByteArray("a&amp;b&lt;c&gt;&quot;d&apos;");
    QTest::newRow("UTF-8 kept") << QByteArray("Grüße") << QByteArray("Grüße");
    // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
    // the escape. The byte 0xFF occurs nowhere in UTF-8 and becomes U+FFFD.
    QTest::newRow("no UTF-8") << QByteArray("a\xff"
                                            "b")
                              << QByteArray("a\xef\xbf\xbd"
                                            "b");
    // XML 1.0 has no way to write the character 0x01, not even as a reference, so it is replaced;
    // the tab is allowed and stays.
    QTest::newRow("control") << QByteArray("a\x01\tb") << QByteArray("a\xef\xbf\xbd\tb");
}

void CorpusCompareTest::xmlText() {
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    QCOMPARE(QByteArray::fromStdString(corpus::xmlEscaped(in.toStdString())), out);
}

void CorpusCompareTest::visibleNames_data() {
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");
    QTest::newRow("plain") << QByteArray("dir/a b.pdf") << QByteArray("dir/a b.pdf");
    QTest::newRow("UTF-8 kept") << QByteArray("Grüße €.pdf") << QByteArray("Grüße €.pdf");
    // Doubling the backslash keeps names apart: a name with a backslash and an n is shown as \\n,
    // one with a real line feed as \n.
    QTest::newRow("backslash doubled") << QByteArray("a\\n.pdf") << QByteArray("a\\\\n.pdf");
    QTest::newRow("line feed, tab, return")
        << QByteArray("a\nb\tc\r.pdf") << QByteArray("a\\nb\\tc\\r.pdf");
    QTest::newRow("control and DEL")
        << QByteArray("a\x01\x7f.pdf") << QByteArray("a\\x01\\x7f.pdf");
    // 0xE9 and 0xC3 could each begin a longer UTF-8 sequence, but what follows does not continue
    // it, so both are shown as bytes.
    QTest::newRow("no UTF-8") << QByteArray("caf\xe9 \xc3.pdf") << QByteArray("caf\\xe9 \\xc3.pdf");
}

void CorpusCompareTest::visibleNames() {
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    QCOMPARE(QByteArray::fromStdString(corpus::visible(in.toStdString())), out);
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(CorpusCompareTest)
#include "tst_corpus_compare.moc"
