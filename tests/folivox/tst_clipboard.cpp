// Option 2 of the bundled library against a real X server (the test runs
// under an Xvfb of its own) and the real clipboard tools; what landed on the
// clipboard is read back with `xclip -o` as soon as the call has returned,
// as a user's paste right after it would.
#include "Fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cstdlib>

namespace {

// Sets an environment variable for one scope.
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const QByteArray* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = QByteArray(old);
        else
            wasSet_ = false;
        if (value)
            ::setenv(name, value->constData(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvironmentValue() {
        if (wasSet_)
            ::setenv(name_, old_.constData(), 1);
        else
            ::unsetenv(name_);
    }
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

private:
    const char* name_;
    QByteArray old_;
    bool wasSet_ = true;
};

} // namespace

class TestClipboard : public QObject {
    Q_OBJECT

private:
    PdfFixtures fx;
    QString xclip;
    QString xsel;

    QByteArray clipboard() const {
        QProcess reader;
        reader.start(xclip, {"-o", "-selection", "clipboard"});
        if (!reader.waitForFinished(10000))
            return "(xclip -o hung)";
        return reader.readAllStandardOutput();
    }

    // A folder that holds the given tools and nothing else, to be the PATH:
    // it decides which clipboard tool the library finds.
    QByteArray pathWith(const QString& name, const QStringList& tools) const {
        const QString folder = fx.path(name);
        QDir().mkpath(folder);
        for (const QString& tool : tools)
            QFile::link(tool, folder + "/" + QFileInfo(tool).fileName());
        return QFile::encodeName(folder);
    }

    // A folder holding one executable script named `name`, to be the PATH.
    QByteArray pathWithScript(const QString& name, const QByteArray& script) const {
        const QString folder = fx.path("script-" + name);
        QDir().mkpath(folder);
        QFile file(folder + "/" + name);
        if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size())
            return {};
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ExeOwner);
        return QFile::encodeName(folder);
    }

    QByteArray copyWith(const QByteArray& path) const {
        const EnvironmentValue onlyThatTool("PATH", &path);
        const EnvironmentValue noWayland("WAYLAND_DISPLAY", nullptr);
        Call call;
        call.pdf = fx.bytes("three.pdf");
        call.option = FOLIVOX_OPTION_CLIPBOARD;
        call.pageNumber = 1;
        return call.run();
    }

private slots:
    void initTestCase() {
        QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "run this test under an X server");
        xclip = QStandardPaths::findExecutable("xclip");
        xsel = QStandardPaths::findExecutable("xsel");
        QVERIFY2(!xclip.isEmpty() && !xsel.isEmpty(), "xclip and xsel must be installed");
        QVERIFY(fx.make());
    }

    void copies_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("hashAsResult");
        QTest::newRow("xclip, every page") << "xclip" << 0 << 0;
        QTest::newRow("xclip, one page, hash") << "xclip" << 2 << 1;
        QTest::newRow("xsel, every page") << "xsel" << 0 << 0;
    }
    void copies() {
        QFETCH(QString, tool);
        QFETCH(int, page);
        QFETCH(int, hashAsResult);
        Call call;
        call.pdf = fx.bytes("three.pdf");
        call.pageNumber = page;
        const QByteArray text = call.run();
        QVERIFY(text.startsWith("Folivox test page"));

        const QByteArray path = pathWith(tool, {tool == "xclip" ? xclip : xsel});
        const EnvironmentValue onlyThatTool("PATH", &path);
        const EnvironmentValue noWayland("WAYLAND_DISPLAY", nullptr);
        call.option = FOLIVOX_OPTION_CLIPBOARD;
        call.hashAsResult = hashAsResult;
        const QByteArray result = call.run();
        if (hashAsResult)
            QCOMPARE(result, QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
        else
            QCOMPARE(result, "copied to the clipboard with " + tool.toUtf8() + ": " +
                                 (page ? "1 page, " : "3 pages, ") +
                                 QByteArray::number(text.size()) + " bytes");
        QCOMPARE(clipboard(), text);
    }

    // xsel's own way, as a busy machine runs it: the child it leaves behind
    // takes the selection only after the process the library started has
    // ended (when the pipe it waits on closes), and here half a second later
    // still, standing for a child that is kept waiting. Only then may the
    // call return.
    void returnsOnceTheTextCanBePasted() {
        QVERIFY(copyWith(pathWith("before", {xclip})).startsWith("copied"));
        QVERIFY(clipboard().startsWith("Folivox test page 1"));
        QByteArray script = R"(#!/bin/bash
/bin/cat >TEXT
exec 3> >(read -r; /bin/sleep 0.5; exec XSEL --clipboard --input --nodetach <TEXT >/dev/null 2>&1)
)";
        script.replace("TEXT", fx.bytes("slow.txt")).replace("XSEL", QFile::encodeName(xsel));
        Call three;
        three.pdf = fx.bytes("three.pdf");
        const QByteArray text = three.run();
        const QByteArray path = pathWithScript("xsel", script);
        const EnvironmentValue onlyThatTool("PATH", &path);
        const EnvironmentValue noWayland("WAYLAND_DISPLAY", nullptr);
        Call call = three;
        call.option = FOLIVOX_OPTION_CLIPBOARD;
        QCOMPARE(call.run(), "copied to the clipboard with xsel: 3 pages, " +
                                 QByteArray::number(text.size()) + " bytes");
        QCOMPARE(clipboard(), text);
    }

    // A tool that ends well but whose text never reaches the clipboard is a
    // failure, not a copy.
    void toolThatNeverTakesTheClipboard() {
        const QByteArray result =
            copyWith(pathWithScript("xclip", "#!/bin/bash\n/bin/cat >/dev/null\n"));
        QCOMPARE(
            result,
            "ERROR: cannot copy to the clipboard: xclip did not take the clipboard within 10 s");
    }

    void fails_data() {
        QTest::addColumn<QByteArray>("display"); // "" unset, "-" the test's own
        QTest::addColumn<bool>("tools");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("no display") << QByteArray() << true << QByteArray("there is no display");
        QTest::newRow("no tool") << QByteArray("-") << false
                                 << QByteArray("no clipboard tool is installed");
        QTest::newRow("display unreachable")
            << QByteArray(":4711") << true
            << QByteArray("xclip failed (is the display reachable?)");
    }
    void fails() {
        QFETCH(QByteArray, display);
        QFETCH(bool, tools);
        QFETCH(QByteArray, expected);
        const QByteArray path = tools ? pathWith("both", {xclip, xsel}) : pathWith("none", {});
        const EnvironmentValue toolsOrNot("PATH", &path);
        const QByteArray value = display == "-" ? qgetenv("DISPLAY") : display;
        const EnvironmentValue displayOrNot("DISPLAY", display.isEmpty() ? nullptr : &value);
        const EnvironmentValue noWayland("WAYLAND_DISPLAY", nullptr);

        Call call;
        call.pdf = fx.bytes("three.pdf");
        call.option = FOLIVOX_OPTION_CLIPBOARD;
        const QByteArray result = call.run();
        QVERIFY2(result.startsWith("ERROR: cannot copy to the clipboard: "), result.constData());
        QVERIFY2(result.contains(expected), result.constData());
    }
};

QTEST_GUILESS_MAIN(TestClipboard)
#include "tst_clipboard.moc"
