// The application object as a program meets it. Runs once per flavour (a
// process has one QApplication), with options on the command line that Qt
// would act on if it were handed them.
#include "gui/Application.h"

#include <QtTest>

#include <QImageReader>
#include <QStyle>

#include <cstring>

using gui::Flavour;

class ApplicationTest : public QObject {
    Q_OBJECT
public:
    ApplicationTest(Flavour flavour, gui::Application& app) : flavour_(flavour), app_(app) {}

private slots:
    void commandLineUnread();
    void style();
    void icon();
    void title();
    void run();

private:
    Flavour flavour_;
    gui::Application& app_;
};

void ApplicationTest::commandLineUnread() {
    QCOMPARE(QCoreApplication::arguments().size(), 1);
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight); // not -reverse
}

void ApplicationTest::style() {
    const QString expected = flavour_ == Flavour::Demo ? "windows" : "fusion";
    QCOMPARE(QApplication::style()->name().toLower(), expected);
}

void ApplicationTest::icon() {
    const QList<int> sizes =
        flavour_ == Flavour::Demo ? QList<int>{32} : QList<int>{256, 128, 64, 48, 32, 16};
    const QStringList files = gui::mainIconFiles(flavour_);
    QCOMPARE(files.size(), sizes.size());
    for (qsizetype i = 0; i < files.size(); ++i) {
        QVERIFY(files[i].startsWith(":/MAINICON/"));
        QImageReader reader(files[i]);
        QCOMPARE(reader.format(), QByteArray("png"));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(files[i]));
        QCOMPARE(image.size(), QSize(sizes[i], sizes[i]));
        if (flavour_ == Flavour::Demo) {
            QCOMPARE(image.format(), QImage::Format_Indexed8);
            QVERIFY(image.colorCount() <= 16);
        } else {
            QCOMPARE(image.depth(), 32);
            QVERIFY(image.hasAlphaChannel());
        }
    }
    QList<int> iconSizes;
    for (const QSize& s : QApplication::windowIcon().availableSizes())
        iconSizes.append(s.width());
    std::sort(iconSizes.begin(), iconSizes.end(), std::greater<>());
    QCOMPARE(iconSizes, sizes);
}

void ApplicationTest::title() {
    // This program's file is tst_gui_application: no full stop, no upper case.
    QCOMPARE(app_.exceptionReport().title(), QString("tst_gui_application"));
    QCOMPARE(app_.exceptionReport().flavour(), flavour_);
    // Never the display name, which Qt would append to the caption.
    QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
}

void ApplicationTest::run() {
    QWidget window;
    window.setWindowTitle("Caption");
    bool shown = false;
    QString caption;
    QTimer::singleShot(0, &window, [&] {
        shown = window.isVisible();
        caption = window.windowHandle() ? window.windowHandle()->title() : QString();
        window.close();
    });
    QCOMPARE(app_.run(window), 0);
    QVERIFY(shown);
    QCOMPARE(caption, QString("Caption"));
}

int main(int argc, char** argv) {
    // argv[1] names the flavour; the rest is for Qt to ignore.
    if (argc < 2)
        return 2;
    const Flavour flavour = std::strcmp(argv[1], "console") == 0 ? Flavour::Console : Flavour::Demo;
    gui::Application app(flavour);
    ApplicationTest test(flavour, app);
    char* testArgv[] = {argv[0], nullptr};
    return QTest::qExec(&test, 1, testArgv);
}

#include "tst_application.moc"
