// The labelled set through the bundled library: the verdict on each page's
// text against its label, within the tolerance a user gating releases on
// the verdict can live with: of the garbage pages at most one judged clean,
// of the clean ones at most one judged garbled, and no error text clean.

#include "Labelled.h"

#include <QTemporaryDir>
#include <QtTest>

class QualityLabelledTest : public QObject {
    Q_OBJECT

private slots:
    void verdictsMatchLabels();
};

void QualityLabelledTest::verdictsMatchLabels() {
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The worker is built without sanitizers, the bundled library with them.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    env.remove("LD_LIBRARY_PATH");
    QString error;
    const auto pages = labelled::judge(QStringLiteral(PAGES_FILE), QStringLiteral(MAKE_LABELLED),
                                       QStringLiteral(PROBE), QStringLiteral(BUNDLED_DIR),
                                       work.path(), env, error);
    QVERIFY2(pages.has_value(), qPrintable(error));
    int garbage = 0, clean = 0, garbageCalledClean = 0, cleanCalledGarbled = 0;
    QStringList wrong;
    for (const labelled::Page& p : *pages) {
        const QString as = labelled::judgedAs(p.verdict);
        if (as != p.label) {
            wrong << p.name + " (" + p.label + "): " + p.verdict + " " + p.why;
        }
        if (p.label == "garbage") {
            ++garbage;
            garbageCalledClean += p.verdict == "clean" ? 1 : 0;
        } else if (p.label == "clean") {
            ++clean;
            cleanCalledGarbled += p.verdict == "garbled" ? 1 : 0;
        } else {
            QVERIFY2(p.verdict != "clean", qPrintable(p.name + " is an error text judged clean"));
        }
    }
    const QString all = wrong.join("\n");
    QVERIFY2(garbage >= 10 && clean >= 10, "the set lost its pages");
    QVERIFY2(garbageCalledClean <= 1, qPrintable(all));
    QVERIFY2(cleanCalledGarbled <= 1, qPrintable(all));
    if (!wrong.isEmpty()) {
        qInfo("%s", qPrintable(all));
    }
}

QTEST_GUILESS_MAIN(QualityLabelledTest)
#include "tst_quality_labelled.moc"
