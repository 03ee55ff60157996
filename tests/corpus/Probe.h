#pragma once

// What the corpus tests share: running folivox-probe, a corpus of stand-in
// documents told per file name what to do, and a corpus of real PDFs.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

struct ProbeResult {
    int exitCode = -1;
    bool crashed = false;
    QByteArray out;
    QByteArray err;
};

// The worker is built without sanitizers while the bundled library of this
// build carries them, so the sanitizer runtime comes second in the worker's
// load order; it is told that this is intended.
inline QProcessEnvironment probeEnvironment(const QString& rules = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString asan = env.value("ASAN_OPTIONS");
    env.insert("ASAN_OPTIONS",
               (asan.isEmpty() ? QString() : asan + ":") + "verify_asan_link_order=0");
    env.remove("LD_LIBRARY_PATH");
    if (!rules.isEmpty()) {
        env.insert("FOLIVOX_STANDIN_BY_NAME", rules);
    }
    return env;
}

inline ProbeResult runProbe(const QStringList& arguments, const QProcessEnvironment& env,
                            int timeoutMs = 60000) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(PROBE), arguments);
    ProbeResult r;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        qWarning("folivox-probe %s did not finish", qPrintable(arguments.join(' ')));
    }
    r.crashed = process.exitStatus() != QProcess::NormalExit;
    r.exitCode = process.exitCode();
    r.out = process.readAllStandardOutput();
    r.err = process.readAllStandardError();
    return r;
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// results.jsonl of a run folder, by document.
inline QMap<QString, QJsonObject> records(const QString& runDir) {
    QMap<QString, QJsonObject> byDocument;
    for (const QByteArray& line : readFile(runDir + "/results.jsonl").split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        byDocument.insert(o.value("document").toString(), o);
    }
    return byDocument;
}

inline int recordLines(const QString& runDir) {
    return static_cast<int>(readFile(runDir + "/results.jsonl").count('\n'));
}

// A folder of stand-in documents: each name gets a file (its content does
// not matter to the stand-in) and its lines in the rules file.
class StandinCorpus {
public:
    StandinCorpus(const QString& folder, const QString& rulesFile)
        : folder_(folder), rulesFile_(rulesFile) {}
    void add(const QString& name, const QByteArray& rules) {
        writeFile(folder_ + "/" + name, "stand-in document\n");
        for (const QByteArray& rule : rules.split('\n')) {
            if (!rule.isEmpty()) {
                rules_ += QFileInfo(name).fileName().toUtf8() + '\t' + rule + '\n';
            }
        }
    }
    bool write() const { return writeFile(rulesFile_, rules_); }
    QString folder() const { return folder_; }
    QString rules() const { return rulesFile_; }

private:
    QString folder_;
    QString rulesFile_;
    QByteArray rules_;
};

inline bool runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Real PDFs written by cairo, one damaged, one encrypted by qpdf, and files
// that are no PDF; `extra` is a non-PDF file outside the folder's *.pdf.
inline bool makeRealCorpus(const QString& folder) {
    const QString maker = QStringLiteral(MAKE_TEST_PDF);
    const QString qpdf = QStandardPaths::findExecutable("qpdf");
    if (qpdf.isEmpty() || !QDir().mkpath(folder + "/nested")) {
        return false;
    }
    if (!runTool(maker, {folder + "/three.pdf", "3"}) ||
        !runTool(maker, {folder + "/nested/one.pdf", "1"}) ||
        !runTool(qpdf, {"--encrypt", "secret", "owner", "256", "--", folder + "/three.pdf",
                        folder + "/locked.pdf"})) {
        return false;
    }
    const QByteArray whole = readFile(folder + "/three.pdf");
    return writeFile(folder + "/cut-short.pdf", whole.left(whole.size() / 2)) &&
           writeFile(folder + "/not-a-pdf.pdf", "Just some words, no PDF at all.\n") &&
           writeFile(folder + "/notes.txt", "not collected: no .pdf name\n");
}

// folivox-probe on a pseudo-terminal of its own, as a user's terminal runs
// it: what is typed reaches it through the terminal (Ctrl+C becomes the
// terminal's SIGINT to its foreground group), and a change of size is the
// terminal's SIGWINCH.
class Terminal {
public:
    Terminal() = default;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    ~Terminal() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
        if (master_ >= 0) {
            ::close(master_);
        }
    }

    bool start(const QStringList& arguments, const QProcessEnvironment& env, int columns) {
        int slave = -1;
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = 24;
        if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) {
            return false;
        }
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        const int master = master_;
        process_.setChildProcessModifier([slave, master] {
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
            for (int fd = 0; fd < 3; ++fd) {
                ::dup2(slave, fd);
            }
            ::close(slave);
            ::close(master);
        });
        process_.setProcessEnvironment(env);
        process_.start(QStringLiteral(PROBE), arguments);
        const bool started = process_.waitForStarted();
        ::close(slave);
        return started;
    }

    void type(const QByteArray& keys) {
        [[maybe_unused]] const ssize_t n = ::write(master_, keys.constData(), keys.size());
    }
    void resize(int columns) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = 24;
        ::ioctl(master_, TIOCSWINSZ, &size);
    }
    // Everything shown so far.
    const QByteArray& shown() {
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(master_, chunk, sizeof chunk)) > 0) {
            shown_.append(chunk, static_cast<int>(n));
        }
        return shown_;
    }
    bool waitUntilShown(const QByteArray& text, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (!shown().contains(text)) {
            if (clock.elapsed() > timeoutMs || process_.state() == QProcess::NotRunning) {
                return shown().contains(text);
            }
            QTest::qWait(10);
        }
        return true;
    }
    // Ended, its last output read; false when it did not end in time.
    bool waitForFinished(int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (process_.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs) {
            shown();
            process_.waitForFinished(10);
        }
        shown();
        return process_.state() == QProcess::NotRunning;
    }
    int exitCode() const { return process_.exitCode(); }

private:
    QProcess process_;
    int master_ = -1;
    QByteArray shown_;
};

#include <QCryptographicHash>
#include <QJsonArray>

// A run folder written by hand, as folivox-probe run writes one: run.json,
// results.jsonl and the texts of ok records (under text/, named by number).
class HandRun {
public:
    explicit HandRun(const QString& folder, const QString& librarySha = "aaaa") : folder_(folder) {
        info_ = QJsonObject{
            {"tool", QJsonObject{{"name", "folivox-probe"}, {"version", "test"}}},
            {"library", QJsonObject{{"path", "/lib/libFolivox.so"}, {"sha256", librarySha}}},
            {"request", QJsonObject{{"option", 3}, {"fast", false}, {"prefix", "page"}}},
            {"inputs", QJsonArray{"/data/pdfs"}},
            {"shard", "1/1"},
            {"start", "2026-01-01T00:00:00Z"},
            {"end", "2026-01-01T00:01:00Z"},
            {"state", "finished"}};
    }
    QJsonObject& info() { return info_; }
    // An ok record of `document` (path: /data/pdfs/DOCUMENT) with `text`;
    // `fields` replace or add the record's members.
    void ok(const QString& document, const QByteArray& text, double seconds = 0.01,
            const QJsonObject& fields = {}) {
        const QString file = "text/" + QString::number(records_.size()) + ".txt";
        QJsonObject r{
            {"document", document},
            {"path", "/data/pdfs/" + document},
            {"size", 1000},
            {"status", "ok"},
            {"pages", 1},
            {"seconds", seconds},
            {"peak_kb", 10000},
            {"length", text.size()},
            {"sha256", QString::fromLatin1(
                           QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex())},
            {"error_text", false},
            {"text", file}};
        texts_.insert(file, text);
        add(r, fields);
    }
    // A failed record: `status` with a message.
    void failed(const QString& document, const QString& status, const QJsonObject& fields = {}) {
        QJsonObject r{{"document", document},
                      {"path", "/data/pdfs/" + document},
                      {"size", 1000},
                      {"status", status},
                      {"pages", 1},
                      {"seconds", 0.01},
                      {"peak_kb", 10000},
                      {"call", "GetFolivox"},
                      {"message", "what was seen"}};
        add(r, fields);
    }
    // A line of results.jsonl as it is (for names Qt's JSON cannot hold).
    void line(const QByteArray& bytes) { raw_ += bytes + '\n'; }
    void text(const QString& file, const QByteArray& bytes) { texts_.insert(file, bytes); }
    bool write() {
        QByteArray results = raw_;
        for (const QJsonObject& r : records_) {
            results += QJsonDocument(r).toJson(QJsonDocument::Compact) + '\n';
        }
        if (!info_.contains("documents")) {
            info_.insert("documents", static_cast<int>(records_.size() + raw_.count('\n')));
        }
        if (!info_.contains("done")) {
            info_.insert("done", static_cast<int>(records_.size() + raw_.count('\n')));
        }
        bool ok = writeFile(folder_ + "/run.json", QJsonDocument(info_).toJson()) &&
                  writeFile(folder_ + "/results.jsonl", results);
        for (auto it = texts_.cbegin(); it != texts_.cend(); ++it) {
            ok = ok && writeFile(folder_ + "/" + it.key(), it.value());
        }
        return ok;
    }
    QString folder() const { return folder_; }

private:
    void add(QJsonObject r, const QJsonObject& fields) {
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            r.insert(it.key(), it.value());
        }
        records_.push_back(r);
    }
    QString folder_;
    QJsonObject info_;
    QList<QJsonObject> records_;
    QMap<QString, QByteArray> texts_;
    QByteArray raw_;
};
