#pragma once

// The labelled set judged: its PDFs made (make_labelled_pdfs), the bundled
// library run over them by folivox-probe, and each page's text given the
// verdict its measures give it, beside the page's label. Shared by the test
// and the benchmark of precision and recall.

#include "corpus/quality/TextMeasures.h"
#include "corpus/quality/Verdict.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace labelled {

struct Page {
    QString name;
    QString label;   // clean, garbage or error
    QString verdict; // clean, unjudged, suspect, garbled, or error where the library gave an error
    QString why;     // the findings, or the error text
};

// What a verdict counts as against the labels. A page the measures could
// not judge is neither clean nor garbage: it counts for no label, so that
// it lowers a label's recall and no label's precision.
inline QString judgedAs(const QString& verdict) {
    if (verdict == "unjudged") {
        return verdict;
    }
    if (verdict == "error" || verdict == "error_text") {
        return QStringLiteral("error");
    }
    return verdict == "clean" ? verdict : QStringLiteral("garbage");
}

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The labels of the pages file, by name.
inline std::vector<std::pair<QString, QString>> labels(const QString& pagesFile) {
    std::vector<std::pair<QString, QString>> out;
    for (const QByteArray& line : readAll(pagesFile).split('\n')) {
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() >= 2) {
            out.emplace_back(QString::fromUtf8(fields[0]), QString::fromUtf8(fields[1]));
        }
    }
    return out;
}

inline bool runTool(const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& env, QString& error) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        error = program + " " + arguments.join(' ') +
                " failed: " + QString::fromUtf8(process.readAllStandardError());
        return false;
    }
    return true;
}

// The set made in `work`, run and judged page by page; nullopt and `error`
// where a step fails. `env` is the environment folivox-probe runs in.
inline std::optional<std::vector<Page>> judge(const QString& pagesFile, const QString& maker,
                                              const QString& probe, const QString& library,
                                              const QString& work, const QProcessEnvironment& env,
                                              QString& error) {
    const QString pdfs = work + "/pdfs";
    const QString run = work + "/run";
    if (!QDir().mkpath(pdfs) || !runTool(maker, {pagesFile, pdfs}, env, error) ||
        !runTool(probe, {"run", "--quiet", "--library", library, "-o", run, pdfs}, env, error)) {
        return std::nullopt;
    }
    std::map<QString, QJsonObject> records;
    for (const QByteArray& line : readAll(run + "/results.jsonl").split('\n')) {
        if (!line.isEmpty()) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            records[QFileInfo(o.value("document").toString()).completeBaseName()] = o;
        }
    }
    corpus::Lexicon lexicon;
    std::vector<Page> out;
    for (const auto& [name, label] : labels(pagesFile)) {
        const auto it = records.find(name);
        if (it == records.end()) {
            error = "no record of " + name;
            return std::nullopt;
        }
        const QJsonObject& r = it->second;
        const QByteArray text = r.contains("text") ? readAll(run + "/" + r.value("text").toString())
                                                   : r.value("returned").toString().toUtf8();
        if (r.value("status").toString() != "ok" || r.value("error_text").toBool()) {
            out.push_back({name, label, "error", QString::fromUtf8(text.left(200))});
            continue;
        }
        const corpus::TextMeasures m = corpus::measureText(text.toStdString(), lexicon);
        // The set's PDFs are of one page each; a page past the first would
        // be judged on its own just so.
        for (std::size_t k = 0; k < m.pages.size(); ++k) {
            const corpus::Assessment a = corpus::assess(m.pages[k]);
            QStringList why;
            for (const corpus::Finding& f : a.findings) {
                why << QString::fromStdString(f.text);
            }
            out.push_back({m.pages.size() == 1 ? name : name + "#" + QString::number(k + 1), label,
                           corpus::nameOf(a.verdict), why.join("; ")});
        }
    }
    return out;
}

} // namespace labelled
