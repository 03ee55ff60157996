// Editing in the window's own fields, in each flavour with its style, fonts
// and sizes, beside a QLineEdit put in the field's place with the field's
// font, palette and geometry; and, marked "EditField-only", what the fields
// do their own way there. The first argument chooses the group: "parity" or
// "own".
#include "FieldActions.h"
#include "WindowTest.h"

#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleFactory>
#include <QUrl>

#include <vector>

using gui::EditField;
using gui::Flavour;
using namespace editing;

namespace {

// The fields as each flavour's program styles them. Edit5 and Edit6 are
// left out where a test leaves a field with letters in it: their leave check
// would report it, which tst_fields covers.
std::vector<EditField*> editFields(TForm1& f, bool withLeaveChecks) {
    std::vector<EditField*> out{f.Edit1, f.Edit2, f.Edit3, f.Edit4, f.Edit7};
    // The callers that pass false type or drop letters. Those that pass true leave the text alone
    // or, as look() does, give these two fields a number.
    if (withLeaveChecks) {
        out.push_back(f.Edit5);
        out.push_back(f.Edit6);
    }
    return out;
}

// The style is process-wide and outlasts the test, so each test sets it anew, before it makes its
// Window. QApplication takes ownership of the style object.
void useStyleOf(Flavour f) {
    QApplication::setStyle(QStyleFactory::create(f == Flavour::Demo ? "Windows" : "Fusion"));
}

// A QLineEdit in the field's place: same parent, geometry, font and palette.
std::unique_ptr<QLineEdit> oracleFor(const EditField* field) {
    // Sharing the field's parent makes the geometry mean the same place. The unique_ptr deletes
    // the line at the end of the caller's loop body, while that parent still lives, so the parent
    // does not delete it again.
    auto line = std::make_unique<QLineEdit>(field->parentWidget());
    // The same limit, so that a text too long for the field is cut alike in both.
    line->setMaxLength(field->maxLength());
    line->setFont(field->font());
    line->setPalette(field->palette());
    line->setGeometry(field->geometry());
    // A child added to a window that is already visible stays hidden until shown, and a hidden
    // widget could not take the focus.
    line->show();
    return line;
}

void focus(QWidget* target) {
    // The reason matters: QLineEdit selects all its text when focus arrives by Tab or shortcut,
    // which would spoil a prepared caret or selection.
    target->setFocus(Qt::OtherFocusReason);
    // Runs the event loop until the focus has arrived. On a timeout it marks the test as failed
    // but returns from this helper alone, so the caller goes on.
    QTRY_VERIFY(target->hasFocus());
}

// Finds the leftmost pixel, at half height, that QLineEdit maps to caret position `pos`. The
// answer holds for the text and scroll position the line has at that moment; a position that no
// pixel reaches gives the right edge.
int xFor(QLineEdit& line, int pos) {
    const int y = line.height() / 2;
    for (int x = 0; x < line.width(); ++x) {
        if (line.cursorPositionAt(QPoint(x, y)) == pos) {
            return x;
        }
    }
    return line.width() - 1;
}

// Counts the keys that reach the window itself.
class KeysReaching : public QObject {
public:
    QList<int> keys;
    // Installed on the window, it sees a key press when the focused field has ignored it and Qt
    // passes it up to the parents. Returning false lets the event continue, so watching changes
    // nothing.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            keys << static_cast<QKeyEvent*>(event)->key();
        }
        return false;
    }
};

} // namespace

// The "parity" group. Its tests put a QLineEdit through the same actions as the field and demand
// the same state, menu entries or pixels, mostly with a fixed expectation besides, so that two
// equal but wrong results do not pass.
class WindowEditingTest : public QObject {
    Q_OBJECT
private slots:
    // Stops the caret from blinking. Otherwise the images that look() compares would depend on the
    // moment at which they were taken.
    void initTestCase() { QApplication::setCursorFlashTime(0); }
    void init() {
        FolivoxStandin_reset();
        clipboard()->clear();
    }

    void keys_data();
    void keys();
    void enterAndEscape_data() { flavourRows(); }
    void enterAndEscape();
    void mouse_data() { flavourRows(); }
    void mouse();
    void contextMenu_data() { flavourRows(); }
    void contextMenu();
    void dropText_data() { flavourRows(); }
    void dropText();
    void look_data();
    void look();
};

void WindowEditingTest::keys_data() {
    QTest::addColumn<Flavour>("flavour");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("clip");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("expText");
    for (Flavour f : bothFlavours) {
        QTest::addRow("%s typing and Backspace", name(f))
            << f << "" << 0 << "" << steps({"'abc", "Backspace", "'d"}) << "abd";
        // Ctrl+Left goes from 13 to 8, before "three"; Ctrl+Shift+Left selects back to 4 with the
        // anchor at 8. Shift+End keeps that anchor and swings the selection to 8 to 13, which Del
        // removes.
        QTest::addRow("%s words and selection", name(f))
            << f << "one two three" << 13 << ""
            << steps({"Ctrl+Left", "Ctrl+Shift+Left", "Shift+End", "Del"}) << "one two ";
        QTest::addRow("%s Home, Delete by word", name(f))
            << f << "one two" << 7 << "" << steps({"Home", "Ctrl+Del", "End", "'!"}) << "two!";
        QTest::addRow("%s Ctrl+A, type over, undo, redo", name(f))
            << f << "old" << 0 << "" << steps({"Ctrl+A", "'new", "Ctrl+Z", "Ctrl+Y"}) << "new";
        // The NUL is added as a QChar because a C string would end at it. Pasted at 1, the clip
        // lands between "a" and "b" with its control characters intact.
        QTest::addRow("%s paste keeps line feeds and NUL", name(f))
            << f << "ab" << 1 << QString("x\ny") + QChar(0) + "\r\n"
            << steps({"Shift+Ins"}) << QString("ax\ny") + QChar(0) + "\r\nb";
        QTest::addRow("%s cut and paste back", name(f))
            << f << "hello world" << 0 << "" << steps({"Shift+End", "Shift+Del", "Ctrl+V"})
            << "hello world";
        // Four Latin and four Hebrew units, caret at the end. Backspace takes one letter and
        // Ctrl+Backspace the rest of that word, leaving the Latin word and its blank.
        QTest::addRow("%s right-to-left text", name(f))
            << f << u"abc \u05E9\u05DC\u05D5\u05DD"_qs << 8 << ""
            << steps({"Right", "Backspace", "Ctrl+Backspace"}) << "abc ";
    }
}

// The same keys in every field give what they give in QLineEdit.
void WindowEditingTest::keys() {
    QFETCH(Flavour, flavour);
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(QString, clip);
    QFETCH(QStringList, script);
    QFETCH(QString, expText);
    useStyleOf(flavour);
    Window w(flavour);
    for (EditField* field : editFields(w.form, false)) {
        const auto line = oracleFor(field);
        // Generic, because the helpers are written against the widget's own class. The clipboard
        // is filled anew on each run: the row that cuts leaves its text there, and the second
        // widget would otherwise start from different contents. Focus comes before prepare(), so
        // that the caret and selection set there are the ones the script starts from.
        auto run = [&](auto* e) {
            clipboard()->setText(clip);
            focus(e);
            prepare(e, text, cursor, cursor);
            play(e, script);
            return observe(e);
        };
        const Observed expected = run(line.get());
        const Observed got = run(field);
        QVERIFY2(got == expected, qPrintable(field->objectName() + ": " + describe(got) + " / " +
                                             describe(expected)));
        // Guards against both widgets being wrong alike. visible() spells out line feeds and NUL,
        // which a failure message would not show legibly.
        QCOMPARE(visible(got.text), visible(expText));
    }
    QCOMPARE(FolivoxStandin_callCount(), 0);
}

// Enter and Esc press no button: they reach the window, as in QLineEdit.
void WindowEditingTest::enterAndEscape() {
    QFETCH(Flavour, flavour);
    useStyleOf(flavour);
    Window w(flavour);
    KeysReaching reaching;
    // Set on the window and not on the fields, where it would see the key whether or not the field
    // used it.
    w.form.installEventFilter(&reaching);
    for (EditField* field : editFields(w.form, true)) {
        focus(field);
        const QString before = field->text();
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            reaching.keys.clear();
            QTest::keyClick(field, key);
            // Exactly one press of this key: an empty list means the field kept it, a longer one
            // that it arrived more than once.
            QVERIFY2(reaching.keys == QList<int>{key}, qPrintable(field->objectName()));
        }
        QCOMPARE(field->text(), before);
        QCOMPARE(QApplication::focusWidget(), field);
    }
    QCOMPARE(FolivoxStandin_callCount(), 0);
}

// Clicks, a drag and a double click land where they land in QLineEdit, in the
// result field with a result longer than the field.
void WindowEditingTest::mouse() {
    QFETCH(Flavour, flavour);
    useStyleOf(flavour);
    Window w(flavour);
    // 45 characters eight times, 360 in all.
    const QString result = QString("The quick brown fox jumps over the lazy dog. ").repeated(8);
    FolivoxStandin_setResultText(result.toUtf8().constData());
    // Goes through the button so that the text arrives in Edit2 the way a result does. The loop
    // below then puts the same text into Edit1 by prepare().
    QTest::mouseClick(w.form.Button5, Qt::LeftButton);
    QCOMPARE(w.form.Edit2->text(), result);
    for (EditField* field : {w.form.Edit2, w.form.Edit1}) {
        const auto line = oracleFor(field);
        const int y = field->height() / 2;
        // Starts each action from the same state, caret at 0 and nothing selected, so a click
        // cannot inherit anything from the click before it.
        auto run = [&](auto* e, auto&& act) {
            prepare(e, result, 0, 0);
            act(e);
            return observe(e);
        };
        for (int x = 0; x < field->width(); x += 5) {
            const QPoint at(x, y);
            auto click = [&](QWidget* e) {
                QTest::mouseClick(e, Qt::LeftButton, {}, at);
            };
            const Observed expected = run(line.get(), click);
            const Observed got = run(field, click);
            if (got != expected) {
                QFAIL(qPrintable(QString("%1 at x %2: %3 / %4")
                                     .arg(field->objectName())
                                     .arg(x)
                                     .arg(describe(got), describe(expected))));
            }
        }
        // Drags from near the left edge to 40 pixels beyond the right one, so that the selection
        // is also followed outside the field.
        auto drag = [&](QWidget* e) {
            QTest::mousePress(e, Qt::LeftButton, {}, QPoint(4, y));
            for (int x = 20; x <= field->width() + 40; x += 20) {
                const QPoint at(x, y);
                // Built by hand to say that no button changed and that the left one is held;
                // without the held button it would be a mere hover and select nothing.
                QMouseEvent move(QEvent::MouseMove, at, e->mapToGlobal(at), Qt::NoButton,
                                 Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(e, &move);
            }
            QTest::mouseRelease(e, Qt::LeftButton, {}, QPoint(field->width() + 40, y));
        };
        QCOMPARE(run(field, drag), run(line.get(), drag));
        // Position 6 lies inside "quick", which spans 4 to 9. The pixel is measured on the
        // QLineEdit for both widgets, so both get the same click.
        auto word = [&](QWidget* e) {
            doubleClick(e, QPoint(xFor(*line, 6), y));
        };
        const Observed got = run(field, word);
        QCOMPARE(got, run(line.get(), word));
        QCOMPARE(got.selected, QString("quick"));
    }
}

// Qt's own entries, as QLineEdit has them, in the window's fields.
void WindowEditingTest::contextMenu() {
    QFETCH(Flavour, flavour);
    useStyleOf(flavour);
    Window w(flavour);
    // Paste is enabled only when the clipboard has text, and the entries for cutting and copying
    // depend on the selection made below.
    clipboard()->setText("clip");
    for (EditField* field : editFields(w.form, true)) {
        const auto line = oracleFor(field);
        prepare(line.get(), field->text(), 0, 1);
        prepare(field, field->text(), 0, 1);
        std::unique_ptr<QMenu> lineMenu(line->createStandardContextMenu());
        std::unique_ptr<QMenu> menu(field->createStandardContextMenu());
        const QStringList expected = describe(lineMenu.get());
        // Compares only as many lines as QLineEdit's menu has, so the field may add entries of its
        // own after Qt's but not between or before them.
        QCOMPARE(describe(menu.get()).mid(0, expected.size()), expected);
    }
}

void WindowEditingTest::dropText() {
    QFETCH(Flavour, flavour);
    useStyleOf(flavour);
    Window w(flavour);
    for (EditField* field : editFields(w.form, false)) {
        const auto line = oracleFor(field);
        auto run = [&](auto* e) {
            prepare(e, "hello world", 0, 0);
            QMimeData data;
            data.setText(" big\n");
            const bool accepted = dropOn(e, QPoint(xFor(*line, 5), e->height() / 2), &data);
            return std::make_pair(accepted, observe(e));
        };
        // The QLineEdit must go first, since xFor() measures it in both runs. Still empty, it
        // would have no position 5 and the field would get its drop at the right edge. After its
        // own drop it still begins with "hello", so position 5 is where it was.
        const auto expected = run(line.get());
        const auto got = run(field);
        QCOMPARE(got.first, expected.first);
        QCOMPARE(got.second, expected.second);
        QCOMPARE(got.second.text, QString("hello big\n world"));
    }
}

void WindowEditingTest::look_data() {
    QTest::addColumn<Flavour>("flavour");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<bool>("selection");
    for (Flavour f : bothFlavours) {
        for (bool focused : {false, true}) {
            for (bool selection : {false, true}) {
                QTest::addRow("%s %s%s", name(f), focused ? "focused" : "not focused",
                              selection ? ", with a selection" : "")
                    << f << focused << selection;
            }
        }
    }
}

// Each field of the window, with a short text, looks as a QLineEdit in its
// place does, pixel for pixel.
void WindowEditingTest::look() {
    QFETCH(Flavour, flavour);
    QFETCH(bool, focused);
    QFETCH(bool, selection);
    useStyleOf(flavour);
    Window w(flavour);
    for (EditField* field : editFields(w.form, true)) {
        const auto line = oracleFor(field);
        // A number where the field's leave check wants one.
        const bool number = field == w.form.Edit5 || field == w.form.Edit6;
        const QString text = number ? "1200" : "C:\\tmp\\file 12.pdf";
        auto shot = [&](auto* e) {
            // With a selection the anchor is 1 and the caret 3; without one the caret alone is at
            // 3, so it stands in the same place in both cases.
            prepare(e, text, selection ? 1 : 3, 3);
            if (focused) {
                focus(e);
            } else {
                w.form.Button1->setFocus();
            }
            // grab() renders the widget by itself, so it does not matter that the line lies over
            // the field. One common format makes the comparison a matter of pixels.
            return e->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        };
        const QImage expected = shot(line.get());
        const QImage got = shot(field);
        if (got != expected) {
            const QString dir = QDir::tempPath() + "/tst_window_editing-look";
            QDir().mkpath(dir);
            // The row's tag goes into the file name with each run of other characters turned into
            // one underscore: "demo focused, with a selection" becomes
            // demo_focused_with_a_selection.
            const QString base =
                dir + "/" + field->objectName() + "-" +
                QString(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "_");
            expected.save(base + "-qlineedit.png");
            got.save(base + "-editfield.png");
            QFAIL(qPrintable(field->objectName() + " looks different from QLineEdit: " + base +
                             "-*.png"));
        }
    }
}

// EditField-only: where the window's fields differ from QLineEdit on purpose.
class WindowOwnEditingTest : public QObject {
    Q_OBJECT
private slots:
    void init() { FolivoxStandin_reset(); }

    // A file dropped on the file field replaces its text with the local path,
    // as the file choice does; on another field it is inserted as a path.
    void dropFile_data() { flavourRows(); }
    void dropFile() {
        QFETCH(Flavour, flavour);
        useStyleOf(flavour);
        Window w(flavour);
        // Starts from "typed" so that replacing and inserting can be told apart. The data offers
        // the file both as a URL and as text; a field that took the text would show "file:" and
        // %20 instead of the decoded path.
        auto drop = [&](EditField* field) {
            field->setText("typed");
            field->setCursorPosition(2);
            QMimeData data;
            data.setUrls({QUrl("file:///tmp/a%20b.pdf")});
            data.setText("file:///tmp/a%20b.pdf");
            return dropOn(field, QPoint(field->width() / 2, field->height() / 2), &data);
        };
        QVERIFY(drop(w.form.Edit1));
        QCOMPARE(w.form.Edit1->text(), QString("/tmp/a b.pdf"));
        QVERIFY(drop(w.form.Edit3));
        // Asks only that the path is contained, as where it goes within "typed" depends on the
        // drop point and the font.
        QVERIFY(w.form.Edit3->text().contains("/tmp/a b.pdf"));
        QVERIFY(!w.form.Edit3->text().contains("file:"));
        QCOMPARE(FolivoxStandin_callCount(), 0);
    }

    // A result shows from its start, with the cursor at 0.
    void resultShowsItsStart_data() { flavourRows(); }
    void resultShowsItsStart() {
        QFETCH(Flavour, flavour);
        useStyleOf(flavour);
        Window w(flavour);
        const QString result = QString("first words of the result ").repeated(40);
        FolivoxStandin_setResultText(result.toUtf8().constData());
        QTest::mouseClick(w.form.Button5, Qt::LeftButton);
        QCOMPARE(w.form.Edit2->text(), result);
        QCOMPARE(w.form.Edit2->cursorPosition(), 0);
        // What shows is the start: it looks as a QLineEdit holding the start.
        const auto line = oracleFor(w.form.Edit2);
        line->setText(result);
        // setText leaves the caret at the end, which would scroll the line to the end of its 1040
        // characters.
        line->setCursorPosition(0);
        // Takes the focus away from the field, so that no caret is drawn in one image and missing
        // in the other.
        w.form.Button1->setFocus();
        QCOMPARE(w.form.Edit2->grab().toImage().convertToFormat(QImage::Format_ARGB32),
                 line->grab().toImage().convertToFormat(QImage::Format_ARGB32));
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    if (argc < 2 || (qstrcmp(argv[1], "parity") != 0 && qstrcmp(argv[1], "own") != 0)) {
        qCritical("usage: %s parity|own [QtTest arguments]", argv[0]);
        return 2;
    }
    // Drops the group's name, because QtTest would take it for the name of a test function to run.
    // "prog own -v2" is passed on as "prog -v2".
    std::vector<char*> rest{argv[0]};
    rest.insert(rest.end(), argv + 2, argv + argc);
    const int n = int(rest.size());
    if (qstrcmp(argv[1], "own") == 0) {
        WindowOwnEditingTest test;
        return QTest::qExec(&test, n, rest.data());
    }
    WindowEditingTest test;
    return QTest::qExec(&test, n, rest.data());
}

#include "tst_editing.moc"
