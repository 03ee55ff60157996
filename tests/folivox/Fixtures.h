#pragma once

// What both test programs of the bundled library share: a call with every
// argument at its default, and the PDFs, written at test time by
// make_test_pdf (cairo) and qpdf.
#include "Folivox.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

struct Call {
    QByteArray pdf;
    int option = FOLIVOX_OPTION_STRING;
    int hashAsResult = 0;
    int fastWay = 0;
    QByteArray target;
    int noLeadingSpaces = 0;
    QByteArray pagePrefix;
    int withPositions = 0;
    int pageNumber = 0;
    int sandclock = 0;
    int noMultipleSpaces = 0;
    int timeLimitSeconds = 0;
    int wordList = 0;

    QByteArray run() const {
        const char* result =
            GetFolivox(pdf.constData(), option, hashAsResult, fastWay, target.constData(),
                       noLeadingSpaces, pagePrefix.constData(), withPositions, pageNumber,
                       sandclock, noMultipleSpaces, timeLimitSeconds, wordList);
        return result ? QByteArray(result) : QByteArray("(null)");
    }
};
Q_DECLARE_METATYPE(Call)

// Runs a tool to its end and fails the test if it does not succeed.
inline bool runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning("%s %s failed", qPrintable(program), qPrintable(arguments.join(' ')));
        return false;
    }
    return true;
}

class PdfFixtures {
public:
    // Fails (returns false) when a fixture cannot be made.
    bool make() {
        if (!dir.isValid())
            return false;
        if (!runTool(QStringLiteral(MAKE_TEST_PDF), {path("three.pdf")}) ||
            !runTool(QStringLiteral(MAKE_TEST_PDF), {path("one.pdf"), "1"}))
            return false;
        const QString qpdf = QStandardPaths::findExecutable("qpdf");
        if (qpdf.isEmpty()) {
            qWarning("qpdf is not installed");
            return false;
        }
        if (!runTool(qpdf, {"--encrypt", "secret", "owner", "256", "--", path("three.pdf"),
                            path("locked.pdf")}) ||
            !runTool(qpdf, {"--encrypt", "", "owner", "256", "--", path("three.pdf"),
                            path("open-encrypted.pdf")}))
            return false;
        QFile whole(path("three.pdf"));
        if (!whole.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = whole.readAll();
        return write("cut-short.pdf", bytes.left(bytes.size() / 2)) &&
               write("not-a-pdf.pdf", "Just some words, no PDF at all.\n") &&
               write("empty.pdf", "");
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    QByteArray bytes(const QString& name) const { return QFile::encodeName(path(name)); }

    bool write(const QString& name, const QByteArray& content) const {
        QFile file(path(name));
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    QTemporaryDir dir;
};
