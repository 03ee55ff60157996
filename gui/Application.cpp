#include "gui/Application.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <filesystem>
#include <system_error>

// Outside any namespace: the macro declares the generated function itself.
static void initMainIconResource() {
    Q_INIT_RESOURCE(mainicon);
}

namespace gui {

namespace {

// argv[0] only: Qt reads options such as -style or -reverse from the command
// line, and the harness takes none.
std::string runningProgramPath() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error || path.empty() ? std::string("FolivoxProbe") : path.string();
}

// Letters after the first character, which may be a surrogate pair.
QString lowerAfterFirst(const QString& s) {
    if (s.isEmpty())
        return s;
    const qsizetype first = s.at(0).isHighSurrogate() && s.size() > 1 ? 2 : 1;
    return s.left(first) + s.mid(first).toLower();
}

// The window is laid out in pixels for "MS Sans Serif", a narrow bitmap font
// of Windows. Where it is missing, fontconfig's usual stand-in is wider and
// cuts the captions off at their boxes; Tahoma, its vector successor of the
// same width, keeps them whole. Wine ships one. Its bold face is hardly
// heavier than the regular one, so only the regular face is taken and Qt
// emboldens it, as bold captions need.
void substituteWindowsFonts() {
    const QString msSansSerif = QStringLiteral("MS Sans Serif");
    const QString tahoma = QStringLiteral("Tahoma");
    if (QFontDatabase::hasFamily(msSansSerif))
        return;
    if (!QFontDatabase::hasFamily(tahoma)) {
        QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
    }
    if (QFontDatabase::hasFamily(tahoma))
        QFont::insertSubstitution(msSansSerif, tahoma);
}

} // namespace

// Qt's own file dialog would keep its folder history and layout in the
// user's settings and read them back at the next start; every settings path
// is pointed where no file can be.
void keepNoSettings() {
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (const auto scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
}

QString applicationTitle(Flavour flavour, const QString& programFileName) {
    if (flavour == Flavour::Demo) {
        const qsizetype dot = programFileName.indexOf(u'.');
        return lowerAfterFirst(dot < 0 ? programFileName : programFileName.left(dot));
    }
    const qsizetype dot = programFileName.lastIndexOf(u'.');
    return dot < 0 ? programFileName : programFileName.left(dot);
}

QStringList mainIconFiles(Flavour flavour) {
    if (flavour == Flavour::Demo)
        return {QStringLiteral(":/MAINICON/demo/32.png")};
    QStringList files;
    for (int size : {256, 128, 64, 48, 32, 16})
        files << QStringLiteral(":/MAINICON/console/%1.png").arg(size);
    return files;
}

Application::Application(Flavour flavour) : programName_(runningProgramPath()) {
    argv_[0] = programName_.data();
    app_ = std::make_unique<QApplication>(argc_, argv_);

    keepNoSettings();
    initMainIconResource();
    QIcon icon;
    for (const QString& file : mainIconFiles(flavour))
        icon.addFile(file);
    QApplication::setWindowIcon(icon);

    substituteWindowsFonts();
    QApplication::setStyle(QStyleFactory::create(
        flavour == Flavour::Demo ? QStringLiteral("Windows") : QStringLiteral("Fusion")));

    // The title goes to the exception report only; set as the application's
    // display name, Qt would append it to the main window's caption.
    const QString fileName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    report_ = std::make_unique<ExceptionReport>(flavour, applicationTitle(flavour, fileName));
}

Application::~Application() = default;

int Application::run(QWidget& mainWindow) {
    report_->setMainWindow(&mainWindow);
    mainWindow.show();
    QApplication::exec();
    report_->setMainWindow(nullptr);
    return 0;
}

} // namespace gui
