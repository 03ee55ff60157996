// folivox-probe compare: each kind of regression between two runs, none
// between two runs of one build, the JUnit and JSON reports; and the parts
// it is made of: text agreement, text fit for XML.

#include "Probe.h"
#include "corpus/quality/Agreement.h"
#include "corpus/report/Reports.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

class CorpusCompareTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void findsEachKind_data();
    void findsEachKind();
    void tableListsRegressionsFirst();
    void junitIsWellFormedAndCounts();
    void sameBuildTwiceHasNoRegression();
    void agreement_data();
    void agreement();
    void agreementOnLargeTexts();
    void xmlText_data();
    void xmlText();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
    ProbeResult comparison;
    QJsonObject report;
};

namespace {

const QString standin = QStringLiteral(STANDIN_PLAIN_DIR);
const char* const kSpecialName = "amp&<lt>'q\".pdf";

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
    StandinCorpus fresh(path("new"), path("new.rules"));
    const auto both = [&](const QString& name, const QByteArray& a, const QByteArray& b) {
        base.add(name, "sleep\t20\n" + a);
        fresh.add(name, "sleep\t20\n" + b);
    };
    both("same.pdf", "text\talpha beta gamma", "text\talpha  beta\\ngamma");
    both("status.pdf", "text\tfine", "segv");
    both("pages.pdf", "pages\t3\ntext\tx", "pages\t2\ntext\tx");
    both("text.pdf", "text\ta b c d", "text\ta x y d");
    both("close.pdf", "text\t" + words(200), "text\t" + words(200, 7));
    both("improved.pdf", "abort", "text\tnow it works");
    both("changed.pdf", "throw", "hang");
    both(kSpecialName, "text\tfine", "exit\t3");
    base.add("slow.pdf", "sleep\t20\ntext\tx");
    fresh.add("slow.pdf", "sleep\t400\ntext\tx");
    base.add("gone.pdf", "text\tonly in the base run");
    fresh.add("added.pdf", "text\tonly in the new run");
    QVERIFY(base.write() && fresh.write());
    for (const auto* c : {&base, &fresh}) {
        const ProbeResult r = runProbe({"run", "--library", standin, "--quiet", "--timeout", "1",
                                        "-o", c->folder() + "-run", c->folder()},
                                       probeEnvironment(c->rules()));
        QCOMPARE(r.exitCode, 1);
    }
    comparison = runProbe({"compare", path("base-run"), path("new-run"), "--max-slowdown", "5",
                           "--junit", path("report.xml"), "--json", path("report.json")},
                          probeEnvironment());
    QVERIFY2(!comparison.crashed, comparison.err.constData());
    report = QJsonDocument::fromJson(readFile(path("report.json"))).object();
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
    QTest::newRow("killed, then ok") << "improved.pdf"
                                     << "improvement" << QStringList{};
    QTest::newRow("exception, then timeout") << "changed.pdf"
                                             << "changed" << QStringList{};
    QTest::newRow("exited, odd name") << kSpecialName << "REGRESSION" << QStringList{"status"};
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
    QCOMPARE(found, regressions);
    if (document == "text.pdf") {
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
    int firstOther = static_cast<int>(lines.size());
    for (int i = 1; i < lines.size(); ++i) {
        if (lines[i].startsWith("REGRESSION")) {
            lastRegression = i;
        } else if (lines[i].startsWith("improvement") || lines[i].startsWith("only in") ||
                   lines[i].startsWith("changed") || lines[i].startsWith("missing ")) {
            firstOther = std::min(firstOther, i);
        }
    }
    QVERIFY2(lastRegression > 0 && lastRegression < firstOther, comparison.out.constData());
    QVERIFY(!comparison.out.contains("same.pdf"));
    QVERIFY(comparison.out.contains("status regressions: 2"));
    QVERIFY(comparison.out.contains("page count changes: 1"));
    QVERIFY(comparison.out.contains("text regressions:   1"));
    QVERIFY(comparison.out.contains("slowdowns:          1"));
    QVERIFY(comparison.out.contains("missing:            1\n"));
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
            current = xml.attributes().value("name").toString();
        } else if (xml.name() == QLatin1String("failure")) {
            ++failures;
            failed << current;
        } else if (xml.name() == QLatin1String("skipped")) {
            ++skipped;
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(cases, 11 + 1); // and the run as a whole
    QCOMPARE(declaredTests, QString::number(cases));
    QCOMPARE(failures, 6);
    QCOMPARE(declaredFailures, QString::number(failures));
    QCOMPARE(skipped, 1);
    QVERIFY2(failed.contains(QString::fromUtf8(kSpecialName)), qPrintable(failed.join(' ')));
}

void CorpusCompareTest::sameBuildTwiceHasNoRegression() {
    QVERIFY(makeRealCorpus(path("real")));
    for (const char* run : {"real-a", "real-b"}) {
        const ProbeResult r =
            runProbe({"run", "--quiet", "-o", path(run), path("real")}, probeEnvironment());
        QVERIFY2(r.exitCode == 0, r.err.constData());
    }
    const ProbeResult r =
        runProbe({"compare", path("real-a"), path("real-b"), "--junit", path("same.xml")},
                 probeEnvironment());
    QVERIFY2(r.exitCode == 0, r.out.constData());
    QVERIFY(r.out.contains("regressed documents: 0"));
    QVERIFY(readFile(path("same.xml")).contains("tests=\"6\" failures=\"0\""));
}

void CorpusCompareTest::agreement_data() {
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QByteArray>("fresh");
    QTest::addColumn<double>("value");

    QTest::newRow("identical") << QByteArray("a b c") << QByteArray("a b c") << 1.0;
    QTest::newRow("both empty") << QByteArray("") << QByteArray(" \n ") << 1.0;
    QTest::newRow("one side empty") << QByteArray("a b") << QByteArray("") << 0.0;
    QTest::newRow("blanks and lines differ")
        << QByteArray("a  b\nc\n") << QByteArray(" a b c") << 1.0;
    QTest::newRow("two of four replaced") << QByteArray("a b c d") << QByteArray("a x y d") << 0.5;
    QTest::newRow("two swapped") << QByteArray("a b c d") << QByteArray("b a c d") << 0.75;
    QTest::newRow("one inserted") << QByteArray("a b c") << QByteArray("a b x c") << 0.75;
    QTest::newRow("a page more") << QByteArray("a b\fc d") << QByteArray("a b") << 0.5;
    QTest::newRow("pages swapped") << QByteArray("a b\fc d") << QByteArray("c d\fa b") << 0.0;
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
                fresh += w % 1000 == 7 && page < 4 ? std::string("x ") : word;
            }
        }
        base += '\f';
        fresh += '\f';
    }
    QVERIFY(base.size() > 2'000'000);
    const corpus::Agreement a = corpus::textAgreement(base, fresh, 0.99);
    // Page 50 is beyond the threshold: only bounded, by the words it shares
    // with its counterpart (none); every other page is exact.
    QVERIFY(a.approximate);
    QCOMPARE(a.words, std::size_t{300000});
    QCOMPARE(a.matched, std::size_t{300000 - 3000 - 12});
    QVERIFY(a.value < 0.99);
    // With no threshold every page gets its exact figure, the same here.
    const corpus::Agreement exact = corpus::textAgreement(base, fresh, 0.0);
    QVERIFY(!exact.approximate);
    QCOMPARE(exact.matched, a.matched);
}

void CorpusCompareTest::xmlText_data() {
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");
    QTest::newRow("specials") << QByteArray("a&b<c>\"d'")
                              << QByteArray("a&amp;b&lt;c&gt;&quot;d&apos;");
    QTest::newRow("UTF-8 kept") << QByteArray("Grüße") << QByteArray("Grüße");
    QTest::newRow("no UTF-8") << QByteArray("a\xff"
                                            "b")
                              << QByteArray("a\xef\xbf\xbd"
                                            "b");
    QTest::newRow("control") << QByteArray("a\x01\tb") << QByteArray("a\xef\xbf\xbd\tb");
}

void CorpusCompareTest::xmlText() {
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    QCOMPARE(QByteArray::fromStdString(corpus::xmlEscaped(in.toStdString())), out);
}

QTEST_GUILESS_MAIN(CorpusCompareTest)
#include "tst_corpus_compare.moc"
