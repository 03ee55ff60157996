#pragma once

#include "gui/ExceptionReport.h"
#include "gui/Flavour.h"

#include <QString>

#include <memory>

class QApplication;
class QWidget;

namespace gui {

// The application title derived from the running program's file name.
QString applicationTitle(Flavour flavour, const QString& programFileName);

// The application object: the Qt application (built without the command
// line), the icon, the style and the default exception report.
class Application {
public:
    explicit Application(Flavour flavour);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    ExceptionReport& exceptionReport() { return *report_; }

    // Shows the main window and runs the event loop until it closes.
    int run(QWidget& mainWindow);

private:
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<ExceptionReport> report_;
};

} // namespace gui
