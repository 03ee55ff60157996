#pragma once

// What both test programs of the bundled library share: a call with every
// argument at its default, and the PDFs, written at test time by
// make_test_pdf (cairo) and qpdf.
#include "Folivox.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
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
        if (!runTool(qpdf,
                     {"--qdf", "--object-streams=disable", path("three.pdf"), path("three.qdf")}) ||
            !runTool(qpdf, {"--empty", path("no-pages.pdf")}) ||
            !runTool(qpdf, {"--encrypt", "secret", "owner", "256", "--", path("three.pdf"),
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

    // three.pdf in qpdf's editable form with the first match of `pattern`
    // replaced, written as `name`. With `fixXref` qpdf's fix-qdf mends the
    // offsets afterwards, so that only the edit is damage; without it, the
    // cross-reference table is left as it was.
    bool edited(const QString& name, const QString& pattern, const QByteArray& replacement,
                bool fixXref = true) const {
        QFile qdf(path("three.qdf"));
        if (!qdf.open(QIODevice::ReadOnly))
            return false;
        // Latin-1 both ways keeps every byte of the binary streams.
        QString text = QString::fromLatin1(qdf.readAll());
        const QRegularExpression match(pattern, QRegularExpression::MultilineOption);
        const QRegularExpressionMatch found = match.match(text);
        if (!found.hasMatch()) {
            qWarning("no '%s' in three.qdf", qPrintable(pattern));
            return false;
        }
        text.replace(found.capturedStart(), found.capturedLength(),
                     QString::fromLatin1(replacement));
        if (!fixXref)
            return write(name, text.toLatin1());
        if (!write(name + ".qdf", text.toLatin1()))
            return false;
        QProcess fix;
        fix.start(QStringLiteral("fix-qdf"), {path(name + ".qdf")});
        if (!fix.waitForFinished(60000) || fix.exitStatus() != QProcess::NormalExit ||
            fix.exitCode() != 0) {
            qWarning("fix-qdf failed: %s", fix.readAllStandardError().constData());
            return false;
        }
        return write(name, fix.readAllStandardOutput()) && QFile::remove(path(name + ".qdf"));
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    QByteArray bytes(const QString& name) const { return QFile::encodeName(path(name)); }

    bool write(const QString& name, const QByteArray& content) const {
        QFile file(path(name));
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    QTemporaryDir dir;
};
