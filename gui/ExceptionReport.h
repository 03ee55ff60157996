#pragma once

#include "gui/Flavour.h"

#include <QString>

#include <exception>
#include <functional>
#include <string_view>

class QWidget;

namespace gui {

// The application's default report of an exception that left an event
// handler: a modal error box titled with the application title.
class ExceptionReport {
public:
    ExceptionReport(Flavour flavour, QString applicationTitle);

    // Reports the exception currently being handled (call from a catch block)
    // or the one given. In the Console flavour Cancel ends the program.
    void reportCurrent();
    void report(std::exception_ptr error);

    // The box's text for a message, by the flavour's full-stop rule and, for
    // the Console flavour, its format.
    static QString boxText(Flavour flavour, std::string_view message);

    const QString& title() const { return title_; }
    Flavour flavour() const { return flavour_; }

    // How the program ends at once (Cancel, or a second exception while the
    // box is up). Tests replace it; the default is _Exit(0).
    void setTerminate(std::function<void()> terminate);

private:
    Flavour flavour_;
    QString title_;
    bool showing_ = false;
    std::function<void()> terminate_;
};

} // namespace gui
