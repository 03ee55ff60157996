// What a careless corpus, a full disk or a hostile name does to
// folivox-probe: nothing hangs, nothing is taken twice or left out without a
// word, no write fails silently, and nothing reaches a terminal raw.

#include "Probe.h"

#include "corpus/run/Corpus.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

class CorpusTrapsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void corpusTraps_data();
    void corpusTraps();
    void unreadableFolders_data();
    void unreadableFolders();
    void filesVanishingDuringTheScan();
    void fullDisk_data();
    void fullDisk();
    void unfinishedReportsAreCleared();
    void nothingRawOnATerminal_data();
    void nothingRawOnATerminal();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    QStringList run(const QString& out, const QStringList& inputs,
                    const QStringList& extra = {}) const {
        return QStringList{"run", "--library", misbehave, "-o", out} + extra + inputs;
    }
    // The corpus of a row of corpusTraps, made under `folder`; returns the
    // inputs to run.
    QStringList makeLayout(const QString& layout, const QString& folder) const;

    QTemporaryDir dir;
    const QString misbehave = QStringLiteral(MISBEHAVE_DIR);
};

namespace {

bool makeFifo(const QString& file) {
    return ::mkfifo(QFile::encodeName(file).constData(), 0644) == 0;
}

bool makeLink(const QString& target, const QString& link) {
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) ==
           0;
}

QStringList recordedDocuments(const QString& runDir) {
    QStringList names = records(runDir).keys();
    names.sort();
    return names;
}

QJsonObject runInfo(const QString& runDir) {
    return QJsonDocument::fromJson(readFile(runDir + "/run.json")).object();
}

} // namespace

void CorpusTrapsTest::initTestCase() {
    QVERIFY(dir.isValid());
    // Another user than root must find its way in (see unreadableFolders).
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                                  QFileDevice::ExeGroup));
}

QStringList CorpusTrapsTest::makeLayout(const QString& layout, const QString& folder) const {
    QDir().mkpath(folder);
    const auto pdf = [&folder](const QString& name) {
        return writeFile(folder + "/" + name, "stand-in document\n");
    };
    bool made = pdf("a.pdf");
    if (layout == "fifo named") {
        made = made && makeFifo(folder + "/named.pdf");
        return made ? QStringList{folder + "/named.pdf"} : QStringList{};
    }
    if (layout == "device named") {
        return {"/dev/zero"};
    }
    if (layout == "fifo in folder") {
        made = made && makeFifo(folder + "/pipe.pdf");
    } else if (layout == "two links to the folder itself") {
        made = made && makeLink(".", folder + "/again") && makeLink(".", folder + "/and-again");
    } else if (layout == "a link to the parent") {
        made = made && pdf("sub/b.pdf") && makeLink("..", folder + "/sub/up");
    } else if (layout == "links in and out") {
        // A folder by its own name and by a link, one outside by two links,
        // a PDF by a link; a hard link is a document of its own, as reduce
        // runs one file under several names.
        made = made && pdf("real/b.pdf") && makeLink("real", folder + "/alias") &&
               writeFile(folder + "-outside/c.pdf", "x") &&
               makeLink(folder + "-outside", folder + "/out") &&
               makeLink(folder + "-outside", folder + "/out-too") &&
               makeLink("real/b.pdf", folder + "/b-again.pdf") &&
               ::link(QFile::encodeName(folder + "/a.pdf").constData(),
                      QFile::encodeName(folder + "/hard.pdf").constData()) == 0;
    } else if (layout == "huge sparse file") {
        QFile huge(folder + "/huge.pdf");
        made = made && huge.open(QIODevice::WriteOnly) && huge.resize(100LL << 30);
    }
    return made ? QStringList{folder} : QStringList{};
}

void CorpusTrapsTest::corpusTraps_data() {
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("documents");
    QTest::addColumn<QStringList>("said");

    QTest::newRow("a FIFO named") << "fifo named" << 2 << QStringList{}
                                  << QStringList{"named.pdf' is a FIFO", "only regular files"};
    QTest::newRow("a device named")
        << "device named" << 2 << QStringList{}
        << QStringList{"'/dev/zero' is a character device", "only regular files"};
    QTest::newRow("a FIFO in a folder") << "fifo in folder" << 0 << QStringList{"a.pdf"}
                                        << QStringList{"pipe.pdf' is a FIFO, not a file to read"};
    QTest::newRow("two links to the folder itself")
        << "two links to the folder itself" << 0 << QStringList{"a.pdf"}
        << QStringList{"/again' is a link back to", "/and-again' is a link back to", "a loop"};
    QTest::newRow("a link to the parent")
        << "a link to the parent" << 0 << QStringList{"a.pdf", "sub/b.pdf"}
        << QStringList{"/sub/up' is a link back to"};
    QTest::newRow("links in and out")
        << "links in and out" << 0 << QStringList{"a.pdf", "hard.pdf", "out/c.pdf", "real/b.pdf"}
        << QStringList{"/alias' is a link to", "/out-too' is a link to", "scanned already",
                       "/b-again.pdf' is the same file as"};
    // Its hash alone would take minutes: it costs the timeout, no more.
    QTest::newRow("a huge sparse file")
        << "huge sparse file" << 1 << QStringList{"a.pdf", "huge.pdf"} << QStringList{};
}

void CorpusTrapsTest::corpusTraps() {
    QFETCH(QString, layout);
    QFETCH(int, exitCode);
    QFETCH(QStringList, documents);
    QFETCH(QStringList, said);
    const QString folder = path(QString(QTest::currentDataTag()).replace(' ', '-'));
    const QStringList inputs = makeLayout(layout, folder);
    QVERIFY(!inputs.isEmpty());
    const QString out = folder + "-run";
    const ProbeResult r =
        runProbe(run(out, inputs, {"--timeout", "2", "--jobs", "2"}), probeEnvironment(), 40000);
    QVERIFY2(!r.crashed, r.err.constData());
    QVERIFY2(r.exitCode == exitCode, r.err.constData());
    for (const QString& words : said) {
        QVERIFY2(r.err.contains(words.toUtf8()), r.err.constData());
    }
    QCOMPARE(recordedDocuments(out), documents);
    if (layout == "huge sparse file") {
        QCOMPARE(records(out).value("huge.pdf").value("status").toString(), QString("timeout"));
        QCOMPARE(records(out).value("a.pdf").value("status").toString(), QString("ok"));
    }
}

// A folder locked after a first run: the second says so, and keeps the
// records of what it could not look at.
void CorpusTrapsTest::unreadableFolders_data() {
    QTest::addColumn<QString>("locked");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QStringList>("documents");

    QTest::newRow("a subfolder") << "sub" << 0 << 1 << "1 folder of the corpus could not be read"
                                 << QStringList{"a.pdf", "sub/b.pdf"};
    // Its names are listed, and none can be looked up.
    QTest::newRow("a subfolder without search permission")
        << "sub" << 0444 << 1 << "1 folder of the corpus could not be read"
        << QStringList{"a.pdf", "sub/b.pdf"};
    QTest::newRow("the corpus itself")
        << "" << 0 << 2 << "cannot read the folder" << QStringList{"a.pdf", "sub/b.pdf"};
}

void CorpusTrapsTest::unreadableFolders() {
    QFETCH(QString, locked);
    QFETCH(int, mode);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QFETCH(QStringList, documents);
    const QString folder = path(QString(QTest::currentDataTag()).replace(' ', '-'));
    QVERIFY(writeFile(folder + "/a.pdf", "x"));
    QVERIFY(writeFile(folder + "/sub/b.pdf", "x"));
    const QString out = folder + "-run";
    QVERIFY(QDir().mkpath(out));
    QVERIFY(::chmod(QFile::encodeName(out).constData(), 0777) == 0);
    // Root reads every folder: as root, without the capabilities that pass
    // over permissions, for the probe and everything it starts. Not as
    // another user, who may not reach the build at all (a tree in a folder
    // of mode 0700).
    const auto runAsUser = [&] {
        QProcess probe;
        probe.setProcessEnvironment(probeEnvironment());
        if (::geteuid() == 0) {
            probe.setChildProcessModifier([] {
                if (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
                    ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0) {
                    ::_exit(99);
                }
            });
        }
        probe.start(QStringLiteral(PROBE), run(out, {folder}));
        probe.waitForFinished(60000);
        return std::make_pair(probe.exitCode(), probe.readAllStandardError());
    };
    // First over all of it; then what cannot be read is not taken for gone.
    QCOMPARE(runAsUser().first, 0);
    QVERIFY(::chmod(QFile::encodeName(folder + "/" + locked).constData(),
                    static_cast<mode_t>(mode)) == 0);
    const auto [code, err] = runAsUser();
    QVERIFY2(code == exitCode, err.constData());
    QVERIFY2(err.contains(said.toUtf8()), err.constData());
    QCOMPARE(recordedDocuments(out), documents);
    if (!locked.isEmpty()) {
        QVERIFY2(err.contains("cannot read the folder '" + QFile::encodeName(folder) + "/sub'"),
                 err.constData());
        const QJsonArray unreadable = runInfo(out).value("unreadable").toArray();
        QCOMPARE(unreadable.size(), 1);
        QCOMPARE(unreadable.at(0).toString(), folder + "/sub");
    }
    QVERIFY(::chmod(QFile::encodeName(folder + "/" + locked).constData(), 0755) == 0);
}

// Folders removed while they are scanned: each is a note, the scan goes on.
void CorpusTrapsTest::filesVanishingDuringTheScan() {
    namespace fs = std::filesystem;
    const fs::path root = QFile::encodeName(path("vanishing")).toStdString();
    bool seen = false;
    for (int attempt = 0; attempt < 50 && !seen; ++attempt) {
        for (int i = 0; i < 300; ++i) {
            QVERIFY(writeFile(path("vanishing/%1/a.pdf").arg(i, 3, 10, QChar('0')), "x"));
        }
        std::atomic<bool> go{false};
        // From the end, while the scan goes from the start: they meet.
        std::thread remover([&] {
            while (!go) {
            }
            for (int i = 299; i >= 0; --i) {
                std::error_code ec;
                fs::remove_all(root / QString("%1").arg(i, 3, 10, QChar('0')).toStdString(), ec);
            }
        });
        std::string error;
        go = true;
        const auto scan = corpus::collect({root.string()}, error);
        remover.join();
        QVERIFY2(scan, error.c_str());
        for (const std::string& note : scan->notes) {
            QVERIFY2(note.find("was gone before it was looked at") != std::string::npos,
                     note.c_str());
            seen = true;
        }
        QVERIFY(scan->unreadable.empty());
    }
    QVERIFY2(seen, "no folder vanished during 50 scans");
}

namespace {

// `arguments` run with a file system of `kb` kilobytes mounted at `mount`,
// in a mount namespace of their own, then `after` (a shell line) to show
// what is left there before the file system goes with the namespace.
ProbeResult onSmallDisk(const QString& mount, int kb, const QStringList& arguments,
                        const QString& after) {
    QProcess process;
    process.setProcessEnvironment(probeEnvironment());
    process.start("unshare", QStringList{"--user", "--map-root-user", "--mount", "sh", "-c",
                                         "mount -t tmpfs -o size=" + QString::number(kb) +
                                             "k folivox-full \"$0\" || exit 99; \"$@\"; code=$?; " +
                                             after + "; exit $code",
                                         mount, QStringLiteral(PROBE)} +
                                 arguments);
    ProbeResult r;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
    }
    r.crashed = process.exitStatus() != QProcess::NormalExit;
    r.exitCode = process.exitCode();
    r.out = process.readAllStandardOutput();
    r.err = process.readAllStandardError();
    return r;
}

} // namespace

void CorpusTrapsTest::fullDisk_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("said");

    QTest::newRow("run") << "run"
                         << "the disk is full";
    QTest::newRow("report") << "report"
                            << "No space left on device";
    // One file cut short, as where the disk fills for a moment: the others
    // are written, and the report is not put in place all the same.
    QTest::newRow("report, one file cut") << "report cut"
                                          << "File too large";
    QTest::newRow("summary > /dev/full") << "summary"
                                         << "cannot write the standard output";
    QTest::newRow("compare > /dev/full") << "compare"
                                         << "cannot write the standard output";
    QTest::newRow("--help > /dev/full") << "--help"
                                        << "cannot write the standard output";
}

void CorpusTrapsTest::fullDisk() {
    QFETCH(QString, command);
    QFETCH(QString, said);
    // Texts that fill a small disk soon, and a run to report on.
    const QString corpusDir = path("filling");
    if (!QFileInfo::exists(corpusDir)) {
        for (int i = 0; i < 60; ++i) {
            QVERIFY(writeFile(corpusDir + QString("/%1.pdf").arg(i, 2, 10, QChar('0')), "x"));
        }
        const ProbeResult made =
            runProbe(run(path("filled-run"), {corpusDir}, {"--quiet"}), probeEnvironment());
        QVERIFY2(made.exitCode == 0, made.err.constData());
    }
    const QString mount = path("small-" + command.mid(command.startsWith("--") ? 2 : 0));
    QVERIFY(QDir().mkpath(mount));
    ProbeResult r;
    if (command == "run") {
        r = onSmallDisk(mount, 64, run(mount + "/run", {corpusDir}, {"--jobs", "1"}),
                        "cat \"$0/run/results.jsonl\"; echo; cat \"$0/run/run.json\"");
        // The records that are there are the library's: none blames it for
        // the disk, and the run does not say it is finished.
        QVERIFY2(!r.out.contains("\"unstored\"") && !r.out.contains("\"finished\""),
                 r.out.constData());
    } else if (command == "report") {
        // Room for the page's own files and little more.
        qint64 assets = 0;
        for (QDirIterator it(QFileInfo(QStringLiteral(PROBE)).absolutePath() + "/report",
                             QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();) {
            it.next();
            assets += (it.fileInfo().size() + 4095) / 4096 * 4;
        }
        r = onSmallDisk(mount, static_cast<int>(assets) + 48,
                        {"report", path("filled-run"), "-o", mount + "/report"}, "ls -A \"$0\"");
        // Neither a report nor the folder it was being made in is left.
        QVERIFY2(r.out.trimmed().isEmpty(), r.out.constData());
    } else if (command == "report cut") {
        HandRun hand(path("long-run"));
        QByteArray text;
        for (int page = 0; page < 40; ++page) {
            text += QByteArray("words ").repeated(4000) + '\f';
        }
        hand.ok("long.pdf", text);
        QVERIFY(hand.write());
        // Files up to 512 kB: the page's own, not this document's.
        QProcess process;
        process.setProcessEnvironment(probeEnvironment());
        process.start("sh", {"-c", "trap '' XFSZ; exec prlimit --fsize=524288 \"$0\" \"$@\"",
                             QStringLiteral(PROBE), "report", path("long-run"), "-o",
                             path("long-report")});
        QVERIFY(process.waitForFinished(60000));
        r.exitCode = process.exitCode();
        r.err = process.readAllStandardError();
        QVERIFY(!QFileInfo::exists(path("long-report")));
    } else {
        QStringList arguments{command};
        if (command == "summary") {
            arguments << path("filled-run");
        } else if (command == "compare") {
            arguments << path("filled-run") << path("filled-run");
        }
        QProcess process;
        process.setProcessEnvironment(probeEnvironment());
        process.setStandardOutputFile("/dev/full");
        process.start(QStringLiteral(PROBE), arguments);
        QVERIFY(process.waitForFinished(60000));
        r.exitCode = process.exitCode();
        r.err = process.readAllStandardError();
    }
    QVERIFY2(r.exitCode == 2, r.err.constData());
    QVERIFY2(r.err.contains(said.toUtf8()), r.err.constData());
}

// A report stopped on its way leaves its folder; the next one into the same
// place clears it, and leaves one that is still being written alone.
void CorpusTrapsTest::unfinishedReportsAreCleared() {
    QVERIFY(writeFile(path("reported/a.pdf"), "x"));
    QCOMPARE(
        runProbe(run(path("reported-run"), {path("reported")}, {"--quiet"}), probeEnvironment())
            .exitCode,
        0);
    const QString left = path(".report.partial-Abcdef");
    const QString working = path(".report.partial-Ghijkl");
    QVERIFY(writeFile(left + "/data/overview.js", "cut sh"));
    QVERIFY(writeFile(working + "/data/overview.js", "still being writ"));
    const int held = ::open(QFile::encodeName(working).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);
    const ProbeResult r =
        runProbe({"report", path("reported-run"), "-o", path("report")}, probeEnvironment());
    ::close(held);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY(!QFileInfo::exists(left));
    QVERIFY(QFileInfo::exists(working + "/data/overview.js"));
    QVERIFY(QFileInfo::exists(path("report/index.html")));
}

void CorpusTrapsTest::nothingRawOnATerminal_data() {
    QTest::addColumn<QString>("command");

    QTest::newRow("run, a missing input") << "run missing";
    QTest::newRow("run, a FIFO in the corpus") << "run fifo";
    QTest::newRow("summary") << "summary";
    QTest::newRow("compare") << "compare";
    QTest::newRow("report") << "report";
    QTest::newRow("reduce") << "reduce";
}

void CorpusTrapsTest::nothingRawOnATerminal() {
    QFETCH(QString, command);
    // A title set, and the screen cleared.
    const QString title = QString::fromLatin1("\x1b]0;TITLE\x07");
    const QString clear = QString::fromLatin1("\x1b[2J");
    const QString folder = path("escapes");
    if (!QFileInfo::exists(folder)) {
        QVERIFY(writeFile(folder + "/corpus/a.pdf", "x"));
        QVERIFY(makeFifo(folder + "/corpus/" + title + ".pdf"));
        HandRun hand(folder + "/run");
        hand.ok(title + ".pdf", "ERROR: " + clear.toLatin1() + " no PDF", 0.01,
                {{"error_text", true}});
        hand.failed(clear + ".pdf", "exception", {{"message", clear + "thrown"}});
        QVERIFY(hand.write());
    }
    QStringList arguments;
    if (command == "run missing") {
        arguments = run(folder + "/run-missing", {folder + "/" + title + ".pdf"});
    } else if (command == "run fifo") {
        arguments = run(folder + "/run-fifo", {folder + "/corpus"});
    } else if (command == "summary") {
        arguments = {"summary", folder + "/run"};
    } else if (command == "compare") {
        arguments = {"compare", folder + "/run", folder + "/" + title};
    } else if (command == "report") {
        arguments = {"report", folder + "/" + title, "-o", folder + "/report"};
    } else {
        arguments = {"reduce", folder + "/" + title + ".pdf", "-o", folder + "/reduced.pdf"};
    }
    const ProbeResult r = runProbe(arguments, probeEnvironment());
    const QByteArray shown = r.out + r.err;
    QVERIFY2(!shown.contains('\x1b') && !shown.contains('\x07'), shown.constData());
    QVERIFY2(shown.contains("\\x1b"), shown.constData());
}

QTEST_GUILESS_MAIN(CorpusTrapsTest)
#include "tst_corpus_traps.moc"
