// The verdict's precision and recall per label over the labelled set
// (tests/corpus/labelled/pages.tsv): its PDFs made, the bundled library run
// over them, each page judged, and the pages whose verdict is not their
// label listed.
//   cmake --preset release -DFOLIVOX_TESTS=ON
//   cmake --build --preset release --target labelled_bench
//   build/release/bin/labelled_bench [WORK_DIR]
// A verdict of suspect or garbled counts as "garbage", one of the library's
// error texts as "error"; an unjudged page counts for no label, and how many
// there were is said after the table.

#include "labelled/Labelled.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <map>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString work = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LD_LIBRARY_PATH");
    QString error;
    const auto pages =
        labelled::judge(QStringLiteral(PAGES_FILE), QStringLiteral(MAKE_LABELLED),
                        QStringLiteral(PROBE), QStringLiteral(BUNDLED_DIR), work, env, error);
    if (!pages) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::map<QString, int> labelled, judged, right;
    for (const labelled::Page& p : *pages) {
        const QString as = labelled::judgedAs(p.verdict);
        ++labelled[p.label];
        ++judged[as];
        right[p.label] += as == p.label ? 1 : 0;
        if (as != p.label) {
            std::printf("%-24s %-8s judged %-8s %s\n", qPrintable(p.name), qPrintable(p.label),
                        qPrintable(p.verdict), qPrintable(p.why));
        }
    }
    std::printf("%zu pages\n%-8s %6s %6s %9s %6s\n", pages->size(), "label", "pages", "judged",
                "precision", "recall");
    for (const auto& [label, n] : labelled) {
        const int j = judged[label];
        std::printf("%-8s %6d %6d %9.3f %6.3f\n", qPrintable(label), n, j,
                    j ? double(right[label]) / j : 0.0, double(right[label]) / n);
    }
    std::printf("unjudged: %d of %zu pages\n", judged["unjudged"], pages->size());
    return 0;
}
