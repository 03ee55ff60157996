// The two texts of the gui layer that depend on the flavour alone: the
// application title and the text of the exception report's box.
#include "gui/Application.h"
#include "gui/ExceptionReport.h"

#include <QtTest>

#include <stdexcept>

using gui::Flavour;

// Lets messageOf_data keep exception pointers in a test data column.
Q_DECLARE_METATYPE(std::exception_ptr)

namespace {
// u8 literals are char8_t in C++20 and do not convert to const char*. The length is found by the
// terminating zero, so text with a zero byte inside would be cut there.
QByteArray bytes(const char8_t* utf8) {
    return QByteArray(reinterpret_cast<const char*>(utf8));
}
} // namespace

// Checks pure functions: text goes in, the expected text for each flavour comes out, and no state
// passes from one row to the next. The expected values are written out rather than computed, so
// the rows themselves are the specification of the rules for dots, letter case and full stops.
class TextsTest : public QObject {
    Q_OBJECT
private slots:
    void applicationTitle_data();
    void applicationTitle();
    void boxText_data();
    void boxText();
    void messageOf_data();
    void messageOf();
};

// The two flavours differ in two ways. Demo cuts at the first dot and lowers every letter but the
// first; Console cuts at the last dot and leaves the case alone.
void TextsTest::applicationTitle_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("demo");
    QTest::addColumn<QString>("console");

    QTest::newRow("program name") << "FolivoxDemo"
                                  << "Folivoxdemo"
                                  << "FolivoxDemo";
    QTest::newRow("console program") << "FolivoxDemoConsole"
                                     << "Folivoxdemoconsole"
                                     << "FolivoxDemoConsole";
    // Demo cuts at the dot after "Folivox", Console at the one before "exe".
    QTest::newRow("two extensions") << "Folivox.Demo.exe"
                                    << "Folivox"
                                    << "Folivox.Demo";
    QTest::newRow("upper case") << "FOLIVOXDEMO"
                                << "Folivoxdemo"
                                << "FOLIVOXDEMO";
    // The first letter is kept as it is, not raised: "folivoxDemo" becomes "folivoxdemo".
    QTest::newRow("lower-case first") << "folivoxDemo"
                                      << "folivoxdemo"
                                      << "folivoxDemo";
    QTest::newRow("one-letter parts") << "a.b.c"
                                      << "a"
                                      << "a.b";
    QTest::newRow("no extension") << "noext"
                                  << "noext"
                                  << "noext";
    // The only dot is at position 0, so nothing is left before it in either flavour.
    QTest::newRow("leading dot") << ".hidden"
                                 << ""
                                 << "";
    QTest::newRow("trailing dot") << "Probe."
                                  << "Probe"
                                  << "Probe";
    // Lowering does not restart after a sign: "RAY" becomes "ray", not "Ray".
    QTest::newRow("digits and signs") << "X-RAY_2.bin"
                                      << "X-ray_2"
                                      << "X-RAY_2";
    // The case rule reaches past ASCII, and the first character counts as a character, not as a
    // byte: the two-byte "Ä" is kept whole.
    QTest::newRow("non-ASCII") << u8"ÄRGER.exe" << u8"Ärger" << u8"ÄRGER";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void TextsTest::applicationTitle() {
    QFETCH(QString, fileName);
    QFETCH(QString, demo);
    QFETCH(QString, console);
    QCOMPARE(gui::applicationTitle(Flavour::Demo, fileName), demo);
    QCOMPARE(gui::applicationTitle(Flavour::Console, fileName), console);
}

namespace {
const QString consoleTail =
    "\n\nPress OK to ignore and risk data corruption.\nPress Cancel to kill the program.";
}

// Demo adds a full stop only when the message ends in something that sorts after '.', Console
// whenever a message that isn't empty doesn't already end in one. So "Stop!" stays as it is in
// Demo, '!' being 0x21 and '.' 0x2E, but becomes "Stop!." in Console.
void TextsTest::boxText_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("demo");
    QTest::addColumn<QString>("consoleMessage"); // before the format's tail

    QTest::newRow("plain") << QByteArray("Cannot read") << "Cannot read."
                           << "Cannot read.";
    // No last character to look at: neither flavour adds a full stop.
    QTest::newRow("empty") << QByteArray() << ""
                           << "";
    QTest::newRow("full stop") << QByteArray("Done.") << "Done."
                               << "Done.";
    // '!' and ',' sort before '.', '/' and letters after it.
    QTest::newRow("exclamation") << QByteArray("Stop!") << "Stop!"
                                 << "Stop!.";
    QTest::newRow("comma") << QByteArray("a,") << "a,"
                           << "a,.";
    // '/' is 0x2F, the first character after '.', and so marks the boundary of the Demo rule.
    QTest::newRow("slash") << QByteArray("path/") << "path/."
                           << "path/.";
    QTest::newRow("closing quote") << QByteArray("\"abc\" is no number") << "\"abc\" is no number."
                                   << "\"abc\" is no number.";
    QTest::newRow("quote only") << QByteArray("'") << "'"
                                << "'.";
    QTest::newRow("blank") << QByteArray(" ") << " "
                           << " .";
    QTest::newRow("non-ASCII last") << bytes(u8"Größe") << u8"Größe." << u8"Größe.";
    // The ellipsis ends in the UTF-8 byte 0xA6. Compared as a signed char it would be negative and
    // sort before '.', and Demo would lose its full stop.
    QTest::newRow("non-ASCII ellipsis") << bytes(u8"wait…") << u8"wait…." << u8"wait….";
    // A line break, 0x0A, sorts before '.', so Demo adds nothing, while Console puts its full stop
    // on a line of its own.
    QTest::newRow("line break last") << QByteArray("two\nlines\n") << "two\nlines\n"
                                     << "two\nlines\n.";
}

void TextsTest::boxText() {
    QFETCH(QByteArray, message);
    QFETCH(QString, demo);
    QFETCH(QString, consoleMessage);
    // The length goes along explicitly, so an empty message is a view of size 0.
    const std::string_view m(message.constData(), static_cast<std::size_t>(message.size()));
    QCOMPARE(gui::ExceptionReport::boxText(Flavour::Demo, m), demo);
    QCOMPARE(gui::ExceptionReport::boxText(Flavour::Console, m), consoleMessage + consoleTail);
}

void TextsTest::messageOf_data() {
    QTest::addColumn<std::exception_ptr>("error");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("runtime_error")
        << std::make_exception_ptr(std::runtime_error("broken")) << QByteArray("broken");
    // The message must come back byte for byte, with no conversion through a local encoding.
    QTest::newRow("logic_error, UTF-8")
        << std::make_exception_ptr(std::logic_error(bytes(u8"ungültig").toStdString()))
        << bytes(u8"ungültig");
    // An int carries no what() text, so a fixed sentence takes its place.
    QTest::newRow("int") << std::make_exception_ptr(42)
                         << QByteArray("An exception of unknown type was raised");
}

void TextsTest::messageOf() {
    QFETCH(std::exception_ptr, error);
    QFETCH(QByteArray, message);
    QCOMPARE(QByteArray::fromStdString(gui::ExceptionReport::messageOf(error)), message);
}

// No application object is created, so the functions tested here have to work without one.
QTEST_APPLESS_MAIN(TextsTest)
#include "tst_texts.moc"
