#pragma once

#include "gui/Flavour.h"

#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <string>
#include <string_view>

class QWidget;

namespace gui {

// The application's default report of an exception that left an event
// handler: a modal error box titled with the application title.
//
// FolivoxDemo shows OK only; an exception raised while a box is up gets a box
// of its own above it. FolivoxDemoConsole first writes a diagnostic line and
// a stack trace to standard error, then shows OK (the default) and Cancel;
// Cancel ends the program, and so does an exception raised while a box is up,
// after one more line to standard error.
class ExceptionReport {
public:
    ExceptionReport(Flavour flavour, QString applicationTitle);

    // Reports the exception currently being handled (call from a catch block)
    // or the one given. Nothing to report (a null pointer, or no exception
    // being handled) shows nothing. Never throws.
    void reportCurrent() noexcept;
    void report(std::exception_ptr error) noexcept;

    // The box's text for a message (UTF-8), by the flavour's full-stop rule
    // and, for the Console flavour, its format.
    static QString boxText(Flavour flavour, std::string_view message);

    // The message of an exception: what() for a std::exception, a fixed
    // text for anything else.
    static std::string messageOf(const std::exception_ptr& error);

    const QString& title() const { return title_; }
    Flavour flavour() const { return flavour_; }

    // The box's parent when no window of the application is active.
    void setMainWindow(QWidget* mainWindow) { mainWindow_ = mainWindow; }

    // How the program ends at once (Cancel, or a second exception while the
    // box is up). Tests replace it; the default flushes the standard streams
    // and calls _Exit(0).
    void setTerminate(std::function<void()> terminate);

private:
    void show(const std::string& message);

    Flavour flavour_;
    QString title_;
    int showing_ = 0;
    QPointer<QWidget> mainWindow_;
    std::function<void()> terminate_;
};

} // namespace gui
