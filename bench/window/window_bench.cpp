// What the window's result field costs with large returned texts, and how long
// the window takes to start.
//
// Field mode: one process measures one flavour (the application object sets
// the style and fonts once). The window is bound at load time to the
// recording stand-in, so the "library" is a copy of a prepared text; its part
// is timed on its own, through the same binding, and taken off the click.
// Every measure runs from the event (a click, a key, a paste) until the field
// has painted, and drives the field only through events, the clipboard and
// the interface the window itself uses (text, setText, cursorPosition,
// setCursorPosition, selectAll), so that any edit field behind that interface
// is measured the same way.
//
//   window_bench --flavour demo|console [--runs N] [--sizes MB,MB,...] [--only return]
//
// Prints one line per size and measure: platform, flavour, size, measure,
// median and minimum over N runs (milliseconds unless the measure says).
//
// Start-up mode: one process starts one window and ends at the first turn of
// its event loop; run.sh runs the variants in turn, as separate processes.
//
//   window_bench --startup window|window+dialog|bare|bare+dialog
//                --flavour demo|console [--launched-at NS]
//
// "window" is the harness's window as main() builds it; "bare" is a window of
// Qt's own widgets of the same kinds and number, built from the same layout
// with QLineEdit for each edit field; "+dialog" builds a QFileDialog at
// start-up as well. Prints one line: variant, flavour, milliseconds from
// main() to the first turn, to the window's first paint, and, given the
// launcher's CLOCK_REALTIME in nanoseconds, from the launch to the first turn.

#include "FolivoxStandin.h"
#include "gui/Application.h"
#include "gui/edit/EditField.h"
#include "library/Binding.h"
#include "text/Encoding.h"
#include "ui/TForm1.h"
#include "ui_BareForm.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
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

// Bytes the allocator has handed out and not taken back, in every arena and
// in mapped chunks.
std::size_t allocatedBytes() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Sees every paint event of one widget and hands it to the widget itself, so
// that the moment the paint has been handled, and how long it took, are known.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget& widget) : widget_(widget) { widget_.installEventFilter(this); }

    void arm() { painted_ = false; }

    // Processes events until the widget has painted since arm(); the paint
    // that follows a change is posted, so this is the path a user's change takes.
    void wait(const std::string& what) {
        const auto deadline = Clock::now() + std::chrono::minutes(10);
        while (!painted_) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (Clock::now() > deadline) {
                fail("no paint of the result field after " + what);
            }
        }
    }

    Clock::time_point paintEnd;
    double paintMs = 0;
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
        ++paints;
        painted_ = true;
        return true;
    }

private:
    QWidget& widget_;
    bool painted_ = false;
    bool inside_ = false;
};

// Samples by measure; a measure's name may carry a prefix up to a '|' that
// keeps it apart from others of the same printed name.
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
    std::vector<double> sizesMB{1, 10, 100};
    bool returnOnly = false;
    std::string startup; // empty: field mode
    long long launchedAtNs = -1;
};

const char* usage =
    "usage: window_bench --flavour demo|console [--runs N] [--sizes MB,...] [--only return]\n"
    "       window_bench --startup window|window+dialog|bare|bare+dialog "
    "--flavour demo|console [--launched-at NS]";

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
                if (item.empty() || *end != '\0' || !(mb >= 0.000001) || mb > 500) {
                    fail("--sizes is a comma-separated list of megabytes (above 0, up to 500), "
                         "not '" +
                         list + "'");
                }
                o.sizesMB.push_back(mb);
                pos = comma + 1;
            }
        } else if (arg == "--only") {
            if (value() != "return") {
                fail("--only takes 'return': the library's return alone");
            }
            o.returnOnly = true;
        } else if (arg == "--startup") {
            o.startup = value();
            if (o.startup != "window" && o.startup != "window+dialog" && o.startup != "bare" &&
                o.startup != "bare+dialog") {
                fail("--startup is window, window+dialog, bare or bare+dialog, not '" + o.startup +
                     "'");
            }
        } else if (arg == "--launched-at") {
            const std::string n = value();
            char* end = nullptr;
            o.launchedAtNs = std::strtoll(n.c_str(), &end, 10);
            if (end == n.c_str() || *end != '\0' || o.launchedAtNs < 0) {
                fail("--launched-at is CLOCK_REALTIME in nanoseconds, not '" + n + "'");
            }
        } else {
            fail("unknown argument '" + arg + "'\n" + usage);
        }
    }
    if (!flavourGiven) {
        fail(usage);
    }
    return o;
}

class Bench {
public:
    Bench(gui::Flavour flavour, gui::ExceptionReport& report)
        : flavour_(flavour), form_(flavour, report), field_(*form_.Edit2), watch_(field_) {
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

    // Every measure on the text the stand-in returns, `text`.
    void run(const std::string& text, Samples& samples, bool returnOnly) {
        QGuiApplication::clipboard()->clear();
        timeReturn(text, samples);
        if (returnOnly) {
            return;
        }
        measureMemory(text, samples);

        field_.setFocus(Qt::OtherFocusReason);
        settle("focusing the result field");
        for (const char* where : {"start", "middle", "end"}) {
            const qsizetype before = length();
            const qsizetype at = where[0] == 's' ? 0 : where[0] == 'm' ? before / 2 : before;
            place(at);
            timeKey(std::string("keystroke 'a' at the ") + where, Qt::Key_A, {}, samples);
            check(length() == before + 1 && cursor() == at + 1, "the keystroke added no 'a'");
        }

        // The cursor stands at the end after the last keystroke.
        const qsizetype all = length();
        timeKey("cursor move (Left at the end)", Qt::Key_Left, {}, samples);
        check(cursor() == all - 1, "Left did not move the cursor");

        place(0);
        timeKey("End from the start", Qt::Key_End, {}, samples);
        check(cursor() == all, "End did not reach the end");
        timeKey("Shift+Home from the end", Qt::Key_Home, Qt::ShiftModifier, samples);
        check(cursor() == 0, "Shift+Home did not reach the start");

        timeKey("Ctrl+A", Qt::Key_A, Qt::ControlModifier, samples);
        const auto t0 = Clock::now();
        QTest::keyClick(&field_, Qt::Key_C, Qt::ControlModifier);
        samples.add("  then Ctrl+C handled", ms(Clock::now() - t0));
        check(QGuiApplication::clipboard()->text() == field_.text(),
              "Ctrl+C did not put the whole text on the clipboard");

        // The whole text from the clipboard into an empty field.
        const QString whole = field_.text();
        QGuiApplication::clipboard()->setText(whole);
        field_.setText(QString());
        settle("emptying the field");
        timeKey("paste of the whole text (Ctrl+V)", Qt::Key_V, Qt::ControlModifier, samples);
        check(field_.text() == whole, "Ctrl+V did not paste the whole text");

        // Typing over the whole text, then taking it back.
        field_.selectAll();
        settle("selecting all");
        watch_.arm();
        QTest::keyClick(&field_, Qt::Key_X);
        watch_.wait("typing over the whole text");
        check(field_.text() == QStringLiteral("x"), "typing did not replace the whole text");
        timeKey("Undo after replacing the whole text", Qt::Key_Z, Qt::ControlModifier, samples);
        check(field_.text() == whole, "Ctrl+Z did not bring the whole text back");

        measureIdle(samples);
    }

private:
    qsizetype length() const { return field_.text().size(); }
    qsizetype cursor() const { return static_cast<qsizetype>(field_.cursorPosition()); }

    static void check(bool ok, const char* what) {
        if (!ok) {
            fail(what);
        }
    }

    void settle(const std::string& what) {
        watch_.arm();
        field_.update();
        watch_.wait(what);
    }

    void place(qsizetype at) {
        if (cursor() != at) {
            field_.setCursorPosition(static_cast<int>(at));
            settle("placing the cursor");
        }
        check(cursor() == at, "the cursor could not be placed");
    }

    void timeKey(const std::string& name, Qt::Key key, Qt::KeyboardModifiers modifiers,
                 Samples& samples) {
        watch_.arm();
        const auto t0 = Clock::now();
        QTest::keyClick(&field_, key, modifiers);
        const auto handled = Clock::now();
        watch_.wait(name);
        samples.add(name + " -> painted", ms(watch_.paintEnd - t0));
        samples.add(name + "|  handled", ms(handled - t0));
        samples.add(name + "|  paint event", watch_.paintMs);
    }

    // The click on "Option=3", from the library's return until the field has
    // painted the text.
    void timeReturn(const std::string& text, Samples& samples) {
        // Start from an empty, painted field without the focus, as after start-up.
        form_.Button5->setFocus(Qt::OtherFocusReason);
        field_.setText(QString());
        settle("clearing");

        // The library and the binding's copy, alone: the same call the click makes.
        folivox::ExtractionRequest request;
        request.option = folivox::ExtractionOption::ReturnedString;
        auto t0 = Clock::now();
        std::string returned = folivox::extractText(request);
        const double binding = ms(Clock::now() - t0);
        check(returned == text, "the stand-in returned another text");
        // The conversion of what came back, alone, in the window's own steps.
        const text::Encoding encoding = gui::libraryEncoding(flavour_);
        t0 = Clock::now();
        QString converted =
            text::isUtf8(encoding) && text::isValidUtf8(returned)
                ? QString::fromUtf8(returned.data(), static_cast<qsizetype>(returned.size()))
                : QString::fromStdString(text::fromLibraryText(returned, encoding));
        const double conversion = ms(Clock::now() - t0);
        returned = std::string();
        converted = QString();

        watch_.arm();
        t0 = Clock::now();
        QTest::mouseClick(form_.Button5, Qt::LeftButton);
        const auto handled = Clock::now();
        watch_.wait("the click");
        check(length() == static_cast<qsizetype>(text.size()),
              "the result field does not hold the returned text");
        const double total = ms(watch_.paintEnd - t0);
        samples.add("library return -> painted", total - binding);
        samples.add("  click -> painted", total);
        samples.add("  library + binding copy", binding);
        samples.add("  conversion to QString", conversion);
        samples.add("  return -> setText done", ms(handled - t0) - binding);
        samples.add("  setText done -> painted", ms(watch_.paintEnd - handled));
        samples.add("  paint event of Edit2", watch_.paintMs);
    }

    // What the field holds for a text beyond nothing, with no one else
    // holding the string: the QString's own two bytes per character and
    // whatever the field keeps besides.
    void measureMemory(const std::string& text, Samples& samples) {
        field_.setText(QString());
        settle("emptying the field");
        malloc_trim(0);
        const std::size_t allocated = allocatedBytes();
        const std::size_t resident = residentBytes();
        {
            const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
            field_.setText(s);
        }
        settle("setting the text");
        const double chars = double(length());
        const double held = (double(allocatedBytes()) - double(allocated)) / chars;
        samples.add("memory held for the text, bytes/char", held);
        samples.add("  beyond the QString, bytes/char", held - 2);
        samples.add("  resident set growth, bytes/char",
                    (double(residentBytes()) - double(resident)) / chars);
    }

    // Nothing happens but the cursor blinking in the field: the process's
    // own processor time over two seconds of its event loop.
    void measureIdle(Samples& samples) {
        field_.setCursorPosition(0);
        settle("placing the cursor");
        const int paints = watch_.paints;
        QEventLoop loop;
        QTimer::singleShot(idle, &loop, &QEventLoop::quit);
        const double cpu = cpuSeconds();
        const auto t0 = Clock::now();
        loop.exec();
        const double wall = ms(Clock::now() - t0);
        samples.add("idle 2 s, cursor blinking: % CPU", 100.0 * (cpuSeconds() - cpu) * 1000 / wall);
        samples.add("  paints of Edit2 while idle", watch_.paints - paints);
    }

    static constexpr auto idle = std::chrono::seconds(2);

    gui::Flavour flavour_;
    TForm1 form_;
    gui::EditField& field_;
    PaintWatch watch_;
    QTimer boxGuard_;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

const char* flavourName(gui::Flavour f) {
    return f == gui::Flavour::Demo ? "Demo" : "Console";
}

int measureFields(const Options& options) {
    gui::Application application(options.flavour);
    Bench bench(options.flavour, application.exceptionReport());
    const QByteArray platform = QGuiApplication::platformName().toUtf8();

    // Fonts, glyph caches and the style's first paints, before anything counts.
    {
        const std::string warm = extractionLikeText(10000);
        FolivoxStandin_setResultBytes(warm.data(), warm.size());
        Samples ignored;
        bench.run(warm, ignored, options.returnOnly);
    }

    for (double mb : options.sizesMB) {
        const auto size = static_cast<std::size_t>(mb * 1000 * 1000);
        const std::string text = extractionLikeText(size);
        FolivoxStandin_setResultBytes(text.data(), text.size());
        Samples samples;
        for (int i = 0; i < options.runs; ++i) {
            bench.run(text, samples, options.returnOnly);
        }
        char sizeName[32];
        std::snprintf(sizeName, sizeof sizeName, "%gMB", mb);
        for (const std::string& measure : samples.order) {
            const auto& v = samples.byMeasure[measure];
            const std::string shown = measure.substr(measure.find('|') + 1);
            std::printf("%-9s %-8s %6s  %-46s %10.2f %10.2f\n", platform.constData(),
                        flavourName(options.flavour), sizeName, shown.c_str(), median(v),
                        *std::min_element(v.begin(), v.end()));
        }
        std::fflush(stdout);
    }
    FolivoxStandin_reset();
    return 0;
}

long long realtimeNs() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// A window of Qt's own widgets, of the kinds and number the harness's window
// has, laid out from the same layout.
class BareWindow : public QWidget {
public:
    BareWindow() { Ui::BareForm().setupUi(this); }
};

// Notes the end of the first paint of a window: the next turn of the loop
// after its paint event.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget& window, std::function<void()> painted)
        : painted_(std::move(painted)) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, this, painted_);
        }
        return false;
    }

private:
    std::function<void()> painted_;
    bool seen_ = false;
};

int measureStartup(const Options& options, Clock::time_point mainStart) {
    gui::Application application(options.flavour);
    std::unique_ptr<QWidget> window;
    if (options.startup.starts_with("window")) {
        window = std::make_unique<TForm1>(options.flavour, application.exceptionReport());
    } else {
        window = std::make_unique<BareWindow>();
    }
    if (options.startup.ends_with("+dialog")) {
        // As the window built its dialog before it built it on first use.
        auto* dialog = new QFileDialog(window.get());
        dialog->setObjectName(QStringLiteral("OpenDialog1"));
        dialog->setOption(QFileDialog::DontUseNativeDialog);
    }

    double firstTurn = -1;
    double fromLaunch = -1;
    double painted = -1;
    auto finish = [&] {
        if (firstTurn >= 0 && painted >= 0) {
            QApplication::exit(0);
        }
    };
    QTimer::singleShot(0, [&] {
        firstTurn = ms(Clock::now() - mainStart);
        if (options.launchedAtNs >= 0) {
            fromLaunch = double(realtimeNs() - options.launchedAtNs) / 1e6;
        }
        finish();
    });
    FirstPaint watch(*window, [&] {
        painted = ms(Clock::now() - mainStart);
        finish();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] { fail("the window was never painted"); });
    limit.start(std::chrono::seconds(30));

    application.run(*window);
    std::printf("startup %-13s %-8s %10.2f %10.2f %10.2f\n", options.startup.c_str(),
                flavourName(options.flavour), firstTurn, painted, fromLaunch);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const auto mainStart = Clock::now();
    const Options options = parse(argc, argv);
    if (!options.startup.empty()) {
        return measureStartup(options, mainStart);
    }
    return measureFields(options);
}
