// How long the window takes to show a large returned text in its result field,
// and what typing and moving the cursor in that field cost afterwards.
//
// One process measures one flavour (the application object sets the style and
// fonts once). The window is bound at load time to the recording stand-in, so
// the "library" is a copy of a prepared text; its part is timed on its own,
// through the same binding, and taken off the click figures.
//
//   window_bench --flavour demo|console [--runs N] [--sizes MB,MB,...]
//
// Prints one line per size and measure: platform, flavour, size, measure,
// median and minimum in milliseconds over N runs.

#include "FolivoxStandin.h"
#include "gui/Application.h"
#include "gui/EditField.h"
#include "library/Binding.h"
#include "text/Encoding.h"
#include "ui/TForm1.h"

#include <QApplication>
#include <QEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "window_bench: %s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

// Text shaped like an extraction: words of a few letters, one space between
// them, lines of about seventy characters, a blank line between pages.
// Deterministic, so every run and every flavour shows the same bytes.
std::string extractionLikeText(std::size_t size) {
    std::string text;
    text.reserve(size);
    std::uint32_t state = 12345;
    auto next = [&state](std::uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 16) % bound;
    };
    std::size_t lineLength = 0;
    int linesOnPage = 0;
    while (text.size() < size) {
        const std::uint32_t word = 1 + next(10);
        for (std::uint32_t i = 0; i < word && text.size() < size; ++i) {
            text.push_back(static_cast<char>('a' + next(26)));
        }
        lineLength += word;
        if (text.size() >= size) {
            break;
        }
        if (lineLength > 60 + next(20)) {
            text.push_back('\n');
            lineLength = 0;
            if (++linesOnPage == 50 && text.size() < size) {
                text.push_back('\n');
                linesOnPage = 0;
            }
        } else {
            text.push_back(' ');
            ++lineLength;
        }
    }
    return text;
}

// Sees every paint event of one widget and hands it to the widget itself, so
// that the moment the paint has been handled, and how long it took, are known.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget& widget) : widget_(widget) { widget_.installEventFilter(this); }

    void arm() { painted_ = false; }

    // Processes events until the widget has painted since arm(); the paint
    // that follows a change is posted, so this is the path a user's change takes.
    void wait(const char* what) {
        const auto deadline = Clock::now() + std::chrono::minutes(2);
        while (!painted_) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (Clock::now() > deadline) {
                fail(std::string("no paint of the result field after ") + what);
            }
        }
    }

    Clock::time_point paintEnd;
    double paintMs = 0;
    double paintTotalMs = 0;
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &widget_ || event->type() != QEvent::Paint || inside_) {
            return false;
        }
        inside_ = true;
        const auto start = Clock::now();
        static_cast<QObject&>(widget_).event(event);
        paintEnd = Clock::now();
        inside_ = false;
        paintMs = ms(paintEnd - start);
        paintTotalMs += paintMs;
        ++paints;
        painted_ = true;
        return true;
    }

private:
    QWidget& widget_;
    bool painted_ = false;
    bool inside_ = false;
};

struct Samples {
    std::map<std::string, std::vector<double>> byMeasure;
    std::vector<std::string> order;
    void add(const std::string& measure, double value) {
        auto& v = byMeasure[measure];
        if (v.empty()) {
            order.push_back(measure);
        }
        v.push_back(value);
    }
};

struct Options {
    gui::Flavour flavour = gui::Flavour::Demo;
    int runs = 5;
    std::vector<double> sizesMB{1, 10};
};

Options parse(int argc, char** argv) {
    Options o;
    bool flavourGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                fail(arg + " needs a value");
            }
            return argv[++i];
        };
        if (arg == "--flavour") {
            const std::string f = value();
            if (f == "demo") {
                o.flavour = gui::Flavour::Demo;
            } else if (f == "console") {
                o.flavour = gui::Flavour::Console;
            } else {
                fail("--flavour is demo or console, not '" + f + "'");
            }
            flavourGiven = true;
        } else if (arg == "--runs") {
            const std::string n = value();
            char* end = nullptr;
            const long runs = std::strtol(n.c_str(), &end, 10);
            if (end == n.c_str() || *end != '\0' || runs < 1 || runs > 1000) {
                fail("--runs is a whole number from 1 to 1000, not '" + n + "'");
            }
            o.runs = static_cast<int>(runs);
        } else if (arg == "--sizes") {
            o.sizesMB.clear();
            const std::string list = value();
            std::size_t pos = 0;
            while (pos <= list.size()) {
                const std::size_t comma = std::min(list.find(',', pos), list.size());
                const std::string item = list.substr(pos, comma - pos);
                char* end = nullptr;
                const double mb = std::strtod(item.c_str(), &end);
                // An empty result leaves the cleared field as it was: nothing to paint.
                if (item.empty() || *end != '\0' || !(mb >= 0.000001) || mb > 200) {
                    fail("--sizes is a comma-separated list of megabytes (above 0, up to 200), "
                         "not '" +
                         list + "'");
                }
                o.sizesMB.push_back(mb);
                pos = comma + 1;
            }
        } else {
            fail("unknown argument '" + arg +
                 "'; usage: window_bench --flavour demo|console [--runs N] [--sizes MB,...]");
        }
    }
    if (!flavourGiven) {
        fail("usage: window_bench --flavour demo|console [--runs N] [--sizes MB,...]");
    }
    return o;
}

class Bench {
public:
    Bench(gui::Flavour flavour, gui::ExceptionReport& report)
        : flavour_(flavour), form_(flavour, report), watch_(*form_.Edit2) {
        report.setMainWindow(&form_);
        // A report box would wait for an answer no one gives; a failure in
        // the window ends the benchmark instead.
        report.setTerminate([] { fail("the window reported an exception"); });
        boxGuard_.setInterval(50);
        QObject::connect(&boxGuard_, &QTimer::timeout, [] {
            if (QApplication::activeModalWidget()) {
                fail("the window opened a modal box (an exception left a handler?)");
            }
        });
        boxGuard_.start();

        form_.show();
        if (!QTest::qWaitForWindowExposed(&form_)) {
            fail("the window was never exposed");
        }
        form_.activateWindow();
        if (!QTest::qWaitForWindowActive(&form_)) {
            fail("the window never became active");
        }
    }

    // One click, keystroke and two cursor moves on a text of `size` bytes.
    void run(std::size_t size, Samples& samples) {
        gui::EditField& field = *form_.Edit2;

        // Start from an empty, painted field without the focus, as after start-up.
        form_.Button5->setFocus(Qt::OtherFocusReason);
        field.clear();
        settle("clearing");

        // The library and the binding's copy, alone: the same call the click makes.
        folivox::ExtractionRequest request;
        request.option = folivox::ExtractionOption::ReturnedString;
        std::string returned;
        auto t0 = Clock::now();
        returned = folivox::extractText(request);
        const double binding = ms(Clock::now() - t0);
        if (returned.size() != size) {
            fail("the stand-in returned " + std::to_string(returned.size()) + " bytes, not " +
                 std::to_string(size));
        }
        // The window's own conversion of what came back, alone.
        t0 = Clock::now();
        QString converted =
            QString::fromStdString(text::fromLibraryText(returned, gui::libraryEncoding(flavour_)));
        const double conversion = ms(Clock::now() - t0);
        returned = std::string();
        converted = QString();

        watch_.arm();
        t0 = Clock::now();
        QTest::mouseClick(form_.Button5, Qt::LeftButton);
        const auto handled = Clock::now();
        watch_.wait("the click");
        if (field.text().size() != static_cast<qsizetype>(size)) {
            fail("the result field holds " + std::to_string(field.text().size()) +
                 " characters, not " + std::to_string(size));
        }
        const double total = ms(watch_.paintEnd - t0);
        samples.add("click -> result painted", total);
        samples.add("  library + binding copy", binding);
        samples.add("  library return -> painted", total - binding);
        samples.add("  conversion to QString", conversion);
        samples.add("  return -> setText done", ms(handled - t0) - binding);
        samples.add("  setText done -> painted", ms(watch_.paintEnd - handled));
        samples.add("  paint event of Edit2", watch_.paintMs);

        field.setFocus(Qt::OtherFocusReason);
        field.end(false);
        settle("focusing the result field");

        const qsizetype length = field.text().size();
        timeKey(Qt::Key_A, "keystroke 'a'", samples);
        if (field.text().size() != length + 1) {
            fail("the keystroke did not add a character");
        }
        const int atEnd = field.cursorPosition();
        timeKey(Qt::Key_Left, "Key_Left", samples);
        if (field.cursorPosition() != atEnd - 1) {
            fail("Key_Left did not move the cursor");
        }
        timeKey(Qt::Key_Home, "Key_Home", samples);
        if (field.cursorPosition() != 0) {
            fail("Key_Home did not move the cursor");
        }

        // Nothing happens, but the cursor blinks: each blink repaints the field.
        const double paintedBefore = watch_.paintTotalMs;
        const int paintsBefore = watch_.paints;
        t0 = Clock::now();
        const auto idleEnd = t0 + idle;
        while (Clock::now() < idleEnd) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        const double idleMs = ms(Clock::now() - t0);
        samples.add("idle 2 s, focus in field: % busy",
                    100.0 * (watch_.paintTotalMs - paintedBefore) / idleMs);
        samples.add("  paints of Edit2 while idle", watch_.paints - paintsBefore);
    }

private:
    void settle(const char* what) {
        watch_.arm();
        form_.Edit2->update();
        watch_.wait(what);
    }

    void timeKey(Qt::Key key, const std::string& name, Samples& samples) {
        watch_.arm();
        const auto t0 = Clock::now();
        QTest::keyClick(form_.Edit2, key);
        const auto handled = Clock::now();
        watch_.wait(name.c_str());
        samples.add(name + " -> painted", ms(watch_.paintEnd - t0));
        samples.add("  " + name + " handled", ms(handled - t0));
        samples.add("  " + name + " paint event", watch_.paintMs);
    }

    static constexpr auto idle = std::chrono::seconds(2);

    gui::Flavour flavour_;
    TForm1 form_;
    PaintWatch watch_;
    QTimer boxGuard_;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    gui::Application application(options.flavour);
    Bench bench(options.flavour, application.exceptionReport());

    const char* flavourName = options.flavour == gui::Flavour::Demo ? "Demo" : "Console";
    const QByteArray platform = QGuiApplication::platformName().toUtf8();

    // Fonts, glyph caches and the style's first paints, before anything counts.
    {
        const std::string warm = extractionLikeText(10000);
        FolivoxStandin_setResultBytes(warm.data(), warm.size());
        Samples ignored;
        bench.run(warm.size(), ignored);
    }

    for (double mb : options.sizesMB) {
        const auto size = static_cast<std::size_t>(mb * 1000 * 1000);
        const std::string text = extractionLikeText(size);
        FolivoxStandin_setResultBytes(text.data(), text.size());
        Samples samples;
        for (int i = 0; i < options.runs; ++i) {
            bench.run(size, samples);
        }
        char sizeName[32];
        std::snprintf(sizeName, sizeof sizeName, "%gMB", mb);
        for (const std::string& measure : samples.order) {
            const auto& v = samples.byMeasure[measure];
            std::printf("%-9s %-8s %6s  %-30s %10.2f %10.2f\n", platform.constData(), flavourName,
                        sizeName, measure.c_str(), median(v),
                        *std::min_element(v.begin(), v.end()));
        }
        std::fflush(stdout);
    }
    FolivoxStandin_reset();
    return 0;
}
