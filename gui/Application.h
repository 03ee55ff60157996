#pragma once

#include "gui/ExceptionReport.h"
#include "gui/Flavour.h"

#include <QString>

#include <memory>
#include <string>

class QApplication;
class QWidget;

namespace gui {

// The application title derived from the running program's file name (no
// directory): FolivoxDemo cuts it at the first full stop and lowers every
// letter after the first; FolivoxDemoConsole drops the last extension and
// keeps the case.
QString applicationTitle(Flavour flavour, const QString& programFileName);

// The harness keeps nothing between runs: no settings are read or written,
// not even those Qt keeps for its own dialogs.
void keepNoSettings();

// The resource path of each "MAINICON" image of a flavour.
QStringList mainIconFiles(Flavour flavour);

// The application object: the Qt application (built without the command
// line), the icon, the style and the default exception report.
class Application {
public:
    explicit Application(Flavour flavour);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    ExceptionReport& exceptionReport() { return *report_; }

    // Shows the main window and runs the event loop until it closes; 0.
    int run(QWidget& mainWindow);

private:
    // QApplication keeps references to argc and argv for its whole life, so
    // they are declared (and so destroyed) before it.
    std::string programName_;
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<ExceptionReport> report_;
};

} // namespace gui
