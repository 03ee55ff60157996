#include "gui/ExceptionReport.h"

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace gui {

namespace {

constexpr int stackDepth = 64;

void terminateNow() {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

// Straight to the stream with one write per line, so that nothing is held
// back in a buffer when the program ends at once afterwards.
void writeDiagnostic(std::string_view head, std::string_view message) {
    std::string line;
    line.reserve(head.size() + message.size() + 1);
    line.append(head).append(message).push_back('\n');
    std::fflush(stderr);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void writeStackTrace() {
    void* frames[stackDepth];
    const int depth = backtrace(frames, stackDepth);
    backtrace_symbols_fd(frames, depth, 2);
}

// A box that comes up while a mouse press is being delivered (the press
// moved the focus out of a field whose exit handler failed, say) runs its own
// event loop before the press reaches its control; the release then goes to
// the box's loop and is lost, and the control would stay pressed for good.
// Such a press, its button long let go, is dropped. It is delivered without
// a return to the event loop, so the filter lasts only until that return.
class StalePressFilter : public QObject {
public:
    static void arm() {
        // Owned by the application, so that one still armed at the end goes with it.
        auto* filter = new StalePressFilter;
        filter->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(filter);
        QTimer::singleShot(0, filter, [filter] { filter->deleteLater(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick)
            return QObject::eventFilter(watched, event);
        QCoreApplication::instance()->removeEventFilter(this);
        deleteLater();
        const auto* press = static_cast<QMouseEvent*>(event);
        return !(QGuiApplication::mouseButtons() & press->button());
    }
};

class ShowingGuard {
public:
    explicit ShowingGuard(int& count) : count_(count) { ++count_; }
    ~ShowingGuard() { --count_; }
    ShowingGuard(const ShowingGuard&) = delete;
    ShowingGuard& operator=(const ShowingGuard&) = delete;

private:
    int& count_;
};

} // namespace

ExceptionReport::ExceptionReport(Flavour flavour, QString applicationTitle)
    : flavour_(flavour), title_(std::move(applicationTitle)), terminate_(terminateNow) {}

void ExceptionReport::setTerminate(std::function<void()> terminate) {
    terminate_ = terminate ? std::move(terminate) : std::function<void()>(terminateNow);
}

QString ExceptionReport::boxText(Flavour flavour, std::string_view message) {
    std::string text(message);
    if (!text.empty()) {
        const auto last = static_cast<unsigned char>(text.back());
        const bool addStop = flavour == Flavour::Demo ? last > static_cast<unsigned char>('.')
                                                      : last != static_cast<unsigned char>('.');
        if (addStop)
            text.push_back('.');
    }
    if (flavour == Flavour::Console)
        text +=
            "\n\nPress OK to ignore and risk data corruption.\nPress Cancel to kill the program.";
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ExceptionReport::messageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "An exception of unknown type was raised";
    }
}

void ExceptionReport::reportCurrent() noexcept {
    report(std::current_exception());
}

void ExceptionReport::report(std::exception_ptr error) noexcept {
    if (!error)
        return;
    // Anything thrown while reporting (out of memory, say) has nowhere to go
    // but std::terminate, which noexcept gives it.
    const std::string message = messageOf(error);
    if (flavour_ == Flavour::Console) {
        if (showing_ > 0) {
            writeDiagnostic("TApplication.HandleException: ",
                            "there was another exception during showing the first exception");
            terminate_();
            return;
        }
        writeDiagnostic("TApplication.HandleException ", message);
        writeStackTrace();
    }
    show(message);
}

void ExceptionReport::show(const std::string& message) {
    ShowingGuard guard(showing_);

    QWidget* parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    if (!parent)
        parent = mainWindow_.data();

    const bool console = flavour_ == Flavour::Console;
    QMessageBox box(QMessageBox::Critical, title_, boxText(flavour_, message),
                    console ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok, parent);
    // A message is text, whatever it looks like.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    const int answer = box.exec();
    StalePressFilter::arm();
    if (console && answer == QMessageBox::Cancel)
        terminate_();
}

} // namespace gui
