// The default exception report as the user meets it: the box, its buttons,
// what the Console flavour writes to standard error, and how it ends the
// program.
#include "BoxAnswerer.h"

#include "gui/ExceptionReport.h"

#include <QtTest>

#include <stdexcept>

using gui::ExceptionReport;
using gui::Flavour;

// Test data keeps its column values by metatype, so addColumn and QFETCH need these enums known to
// it.
Q_DECLARE_METATYPE(gui::Flavour)
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

namespace {

// Begins with two line breaks of its own, so it can be appended straight to a message or stand
// alone when the message is empty.
const QString consoleTail =
    "\n\nPress OK to ignore and risk data corruption.\nPress Cancel to kill the program.";

// Builds the exception_ptr without a throw at the call site. The runtime_error holds its own copy
// of the text, so message need not outlive the call.
std::exception_ptr failure(const char* message) {
    return std::make_exception_ptr(std::runtime_error(message));
}

} // namespace

// Runs the report inside the test's own process. A BoxAnswerer set up beforehand presses a button
// in the box, a StderrCapture collects the diagnostics, and a counting callback stands in for
// ending the program. The answerer has to exist before report() is called, because the checks that
// follow expect the box to have been answered by then.
class ReportTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void box_data();
    void box();
    void answer_data();
    void answer();
    void secondWhileShowingConsole();
    void secondWhileShowingDemo();
    void nothingToReport();

private:
    std::unique_ptr<QWidget> window_;
};

// Runs before each data row, so every report starts with a fresh active window. Waiting for
// activation matters because box() expects the message box to have that window as its parent.
void ReportTest::init() {
    window_ = std::make_unique<QWidget>();
    window_->setWindowTitle("main");
    window_->resize(300, 200);
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void ReportTest::cleanup() {
    window_.reset();
}

void ReportTest::box_data() {
    QTest::addColumn<Flavour>("flavour");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QMessageBox::StandardButtons>("buttons");

    // Typed as StandardButtons rather than the plain enum, since the type put into a row must
    // match the type of its column.
    const QMessageBox::StandardButtons ok = QMessageBox::Ok;
    const QMessageBox::StandardButtons okCancel = QMessageBox::Ok | QMessageBox::Cancel;
    QTest::newRow("demo") << Flavour::Demo << QByteArray("File not found") << "File not found."
                          << ok;
    QTest::newRow("console") << Flavour::Console << QByteArray("File not found")
                             << "File not found." + consoleTail << okCancel;
    // Markup in a message is shown as it is, never interpreted.
    QTest::newRow("demo markup") << Flavour::Demo << QByteArray("<b>bold</b>") << "<b>bold</b>."
                                 << ok;
    // With no message there is no full stop either: the text is the tail alone, from its line
    // breaks on.
    QTest::newRow("console empty") << Flavour::Console << QByteArray() << consoleTail << okCancel;
}

void ReportTest::box() {
    QFETCH(Flavour, flavour);
    QFETCH(QByteArray, message);
    QFETCH(QString, text);
    QFETCH(QMessageBox::StandardButtons, buttons);

    ExceptionReport report(flavour, "ProbeTitle");
    int terminated = 0;
    // Replaces the real ending, so that the test program survives and the calls can be counted.
    report.setTerminate([&] { ++terminated; });

    StderrCapture capture;
    BoxAnswerer answerer(QMessageBox::Ok);
    // A reference into the answerer, taken while nothing has been seen yet and read once report()
    // has returned.
    const SeenBox& seen = answerer.box();
    report.report(failure(message.constData()));
    const QByteArray written = capture.finish();

    QVERIFY(seen.seen);
    QCOMPARE(seen.title, QString("ProbeTitle"));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.text, text);
    QCOMPARE(seen.textFormat, Qt::PlainText);
    QCOMPARE(seen.buttons, buttons);
    QCOMPARE(seen.defaultButton, QMessageBox::Ok);
    QCOMPARE(seen.modality, Qt::ApplicationModal);
    QCOMPARE(seen.parent, window_.get());
    QCOMPARE(terminated, 0);

    if (flavour == Flavour::Demo) {
        // Demo writes nothing at all to standard error.
        QCOMPARE(written, QByteArray());
    } else {
        // The message stands here as it came, without the full stop the box adds. An empty message
        // leaves "TApplication.HandleException " with its trailing space.
        const QByteArray line = "TApplication.HandleException " + message + "\n";
        QVERIFY2(written.startsWith(line), written.constData());
        // A stack trace follows: at least the frames of this test.
        QVERIFY2(written.count('\n') > 3, written.constData());
    }
}

void ReportTest::answer_data() {
    QTest::addColumn<Flavour>("flavour");
    QTest::addColumn<QMessageBox::StandardButton>("button");
    QTest::addColumn<int>("terminated");

    QTest::newRow("demo OK") << Flavour::Demo << QMessageBox::Ok << 0;
    QTest::newRow("console OK") << Flavour::Console << QMessageBox::Ok << 0;
    // The only row that ends the program. The callback returns here, so report() has to return as
    // well after calling it.
    QTest::newRow("console Cancel") << Flavour::Console << QMessageBox::Cancel << 1;
}

void ReportTest::answer() {
    QFETCH(Flavour, flavour);
    QFETCH(QMessageBox::StandardButton, button);
    QFETCH(int, terminated);

    ExceptionReport report(flavour, "ProbeTitle");
    int calls = 0;
    report.setTerminate([&] { ++calls; });
    // Keeps the Console diagnostics out of the test's own output; what was captured is not looked
    // at.
    StderrCapture capture;
    BoxAnswerer answerer(button);
    report.report(failure("broken"));
    QVERIFY(answerer.seen());
    QCOMPARE(calls, terminated);
}

// Reenters report() on the same object from the callback of the first answerer, while the first
// box is still up.
void ReportTest::secondWhileShowingConsole() {
    ExceptionReport report(Flavour::Console, "ProbeTitle");
    int terminated = 0;
    report.setTerminate([&] { ++terminated; });

    StderrCapture capture;
    QByteArray writtenBySecond;
    bool secondBoxShown = false;
    BoxAnswerer first(QMessageBox::Ok, [&] {
        // Only the diagnostic line comes out of the second report; it shows
        // no box and ends the program.
        BoxAnswerer second(QMessageBox::Ok);
        // Nested inside the outer capture, so the second report's output is separated from the
        // first one's line and stack trace.
        StderrCapture inner;
        report.report(failure("second"));
        writtenBySecond = inner.finish();
        // Gives the event loop time to bring up a box that was only queued; without it, a late one
        // would go unnoticed.
        QTest::qWait(50);
        secondBoxShown = second.seen();
    });
    report.report(failure("first"));
    capture.finish();

    QVERIFY(first.seen());
    QVERIFY(!secondBoxShown);
    // The first box is answered with OK, which does not end the program, so this one call comes
    // from the second report.
    QCOMPARE(terminated, 1);
    // An exact match: neither the second message nor a stack trace may appear.
    QCOMPARE(writtenBySecond,
             QByteArray("TApplication.HandleException: there was another exception during "
                        "showing the first exception\n"));
}

void ReportTest::secondWhileShowingDemo() {
    ExceptionReport report(Flavour::Demo, "ProbeTitle");
    int terminated = 0;
    report.setTerminate([&] { ++terminated; });

    // Declared outside the callback because the inner answerer is gone when the callback returns;
    // its record is copied out before that.
    SeenBox second;
    BoxAnswerer first(QMessageBox::Ok, [&] {
        BoxAnswerer answerer(QMessageBox::Ok);
        report.report(failure("second"));
        second = answerer.box();
    });
    report.report(failure("first"));

    QVERIFY(first.seen());
    QVERIFY(second.seen);
    // The two texts show that each answerer met its own box: the inner one did not overwrite what
    // the outer one had recorded.
    QCOMPARE(first.box().text, QString("first."));
    QCOMPARE(second.text, QString("second."));
    QCOMPARE(terminated, 0);
}

// A null exception_ptr is what std::current_exception() gives when nothing is being handled, so
// both calls are the same case: no box and no output.
void ReportTest::nothingToReport() {
    ExceptionReport report(Flavour::Console, "ProbeTitle");
    StderrCapture capture;
    BoxAnswerer answerer(QMessageBox::Ok);
    const SeenBox& seen = answerer.box();
    report.report(nullptr);
    report.reportCurrent(); // outside any catch block
    // Lets a box that was only queued appear, so that the check below is not passed too early.
    QTest::qWait(50);
    QVERIFY(!seen.seen);
    QCOMPARE(capture.finish(), QByteArray());
}

QTEST_MAIN(ReportTest)
#include "tst_report.moc"
