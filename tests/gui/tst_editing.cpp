// Editing in the edit field, action for action beside a QLineEdit of the same
// size, font and style, which is the behaviour the field must reproduce: keys,
// undo, mouse, clipboard, context menu, input methods, drops, looks and the
// accessible interface. Then the few things the field does its own way,
// marked "EditField-only". The program runs once per style (-style NAME).
#include "FieldActions.h"
#include "gui/edit/EditField.h"

#include <QtTest>

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QRegularExpression>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

using gui::EditField;
using namespace editing;

namespace {

// The window both widgets live in; it notes the keys that reach it, which
// are the keys a field did not take.
class Host : public QWidget {
public:
    // The parent window receives a key press only when the child with the focus ignored it, so an
    // entry here proves that the field let the key pass. The test that reads the list clears it
    // before each press.
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys << event->key(); }
};

// Its showControlCharacters(), where the field has one. EditField-only.
template <class F> std::optional<bool> controlCharactersShown(const F& f) {
    // QLineEdit has no such member, so the test must be made at compile time: the branch not taken
    // is discarded for that type and the template still compiles. For QLineEdit the result is
    // nullopt, which differs from both true and false.
    if constexpr (requires { f.showControlCharacters(); }) {
        return f.showControlCharacters();
    } else {
        return std::nullopt;
    }
}

QString withNul() {
    // The length is given because a conversion from a plain pointer would stop at the NUL and
    // yield "a". With 3 the string keeps all three units.
    return QStringView(u"a\0b", 3).toString();
}

QString loneSurrogate() {
    // U+D800 is the first half of a surrogate pair, and b cannot complete it. It is put in as a
    // QChar because a string literal may not name a surrogate by its code point.
    return QString("a") + QChar(0xD800) + QString("b");
}

} // namespace

// Both widgets side by side in one window, fresh for each test function.
class FieldFixture : public QObject {
    Q_OBJECT
protected slots:
    // QtTest runs private slots as test functions but finds these three by name, inherited ones
    // too. Declared here as protected, they serve both test classes without being taken for tests
    // themselves.
    void initTestCase();
    void init();
    void cleanup();

protected:
    // Runs `act` on the QLineEdit and on the field, each from the same
    // clipboard, and returns what each showed afterwards.
    template <class Act>
    std::pair<Observed, Observed> onBoth(Act&& act, const QString& clipboardBefore = {});
    // Waits for the focus to arrive only when the window is active; otherwise it asks for it and
    // returns at once.
    void focus(QWidget* w);
    // Where a click puts the QLineEdit's caret before `pos`.
    int xFor(int pos) const;
    // init() gives both widgets the same fixed height, so the middle of the QLineEdit is the
    // middle of the field too, and one point can be sent to either.
    int midY() const { return line_->height() / 2; }

    // Owns the window, and through it the two widgets below, which become its children in the
    // layout. Both raw pointers are therefore valid only from init() to cleanup() and are set anew
    // for the next test function or data row.
    std::unique_ptr<Host> host_;
    QLineEdit* line_ = nullptr;
    EditField* field_ = nullptr;
};

// What the field does as QLineEdit does.
class EditingTest : public FieldFixture {
    Q_OBJECT
private slots:
    void keys_data();
    void keys();
    void undoRedo_data();
    void undoRedo();
    void enterAndEscapeReachTheWindow_data();
    void enterAndEscapeReachTheWindow();
    void notifications_data();
    void notifications();
    void calls_data();
    void calls();
    void properties();

    void click_data();
    void click();
    void dragSelect_data();
    void dragSelect();
    void wordAndAll_data();
    void wordAndAll();
    void primarySelection_data();
    void primarySelection();

    void clipboardRoundTrip_data();
    void clipboardRoundTrip();

    void contextMenu_data();
    void contextMenu();

    void inputMethod_data();
    void inputMethod();

    void dropText_data();
    void dropText();

    void look_data();
    void look();
    void sizeHints();

    void accessibleText_data();
    void accessibleText();
    void accessibleEditing_data();
    void accessibleEditing();
};

// EditField-only: where the field deliberately differs from QLineEdit.
class OwnBehaviourTest : public FieldFixture {
    Q_OBJECT
private slots:
    void controlCharactersEntry();
    void dropFile_data();
    void dropFile();
    void largeText();
};

// Runs once, before the first init(), so the setting holds for all widgets the tests create.
void FieldFixture::initTestCase() {
    // A caret that never blinks draws the same in every screenshot.
    QApplication::setCursorFlashTime(0);
    qInfo("style %s", qPrintable(QApplication::style()->name()));
}

// Builds a new window for each data row, so that no undo history, selection or scroll position
// carries over from one row to the next. If a check in here fails, QtTest does not run the test
// function for that row.
void FieldFixture::init() {
    host_ = std::make_unique<Host>();
    auto* layout = new QVBoxLayout(host_.get());
    field_ = new EditField;
    line_ = new QLineEdit;
    // The field has no length limit of its own; QLineEdit's default is 32767.
    line_->setMaxLength(field_->maxLength());
    // Whatever font the field chooses for itself, the oracle draws with it.
    line_->setFont(field_->font());
    // Taken after the font is set, since the height hint follows the font. Equal sizes matter
    // beyond the screenshots: the mouse and drop tests measure an x on the QLineEdit and use the
    // same point on the field.
    const QSize size(220, line_->sizeHint().height());
    line_->setFixedSize(size);
    field_->setFixedSize(size);
    layout->addWidget(line_);
    layout->addWidget(field_);
    host_->show();
    QVERIFY(QTest::qWaitForWindowExposed(host_.get()));
    host_->activateWindow();
    // Without a window manager (under Xvfb) activation may never come; the
    // tests that need the focus check it themselves.
    if (!QTest::qWaitForWindowActive(host_.get(), 1000)) {
        qInfo("the window is not active");
    }
    // A row starts with an empty clipboard even if another program or an earlier row left
    // something there, since the enabled state of Paste depends on it.
    clipboard()->clear();
}

void FieldFixture::cleanup() {
    // Deleting the window deletes both children with it, so nothing may use line_ or field_ after
    // this until init() has run again.
    host_.reset();
    clipboard()->clear();
}

// The QLineEdit always goes first and the field second. Callers rely on that order: they keep
// results in arrays indexed by a counter that `act` advances, so index 0 is the QLineEdit and
// index 1 the field. `act` must be generic, since it is compiled once for each widget type, and
// the pair returned has the same order.
template <class Act>
std::pair<Observed, Observed> FieldFixture::onBoth(Act&& act, const QString& clipboardBefore) {
    clipboard()->setText(clipboardBefore);
    focus(line_);
    act(line_);
    // Recorded before the clipboard is set again and the focus moves away, so that the result
    // belongs to this widget's run alone.
    const Observed line = observe(line_);
    // The first run may have copied or cut; without this the field would start from the clipboard
    // the QLineEdit left behind.
    clipboard()->setText(clipboardBefore);
    focus(field_);
    act(field_);
    return {line, observe(field_)};
}

void FieldFixture::focus(QWidget* w) {
    w->setFocus(Qt::OtherFocusReason);
    // In a window that is not active hasFocus() stays false, and the wait below would run to its
    // timeout and fail tests that do not need the focus at all.
    if (host_->isActiveWindow()) {
        QTRY_VERIFY(w->hasFocus());
    }
}

// Measures on the QLineEdit, so the text must already be set there when this is called. It tries
// each x from the left and takes the first that maps to `pos`, which in left-to-right text is the
// left end of the stretch of pixels belonging to that position.
int FieldFixture::xFor(int pos) const {
    for (int x = 0; x < line_->width(); ++x) {
        if (line_->cursorPositionAt(QPoint(x, midY())) == pos) {
            return x;
        }
    }
    // Reached when no pixel maps to exactly `pos`, as for a position between the halves of a
    // surrogate pair. The first x that maps to a later position is the nearest substitute.
    for (int x = 0; x < line_->width(); ++x) {
        if (line_->cursorPositionAt(QPoint(x, midY())) >= pos) {
            return x;
        }
    }
    // For a `pos` beyond everything that can be hit, the last pixel inside the widget, so that the
    // point still lands on it.
    return line_->width() - 1;
}

// ---------------------------------------------------------------- keys

void EditingTest::keys_data() {
    // The order of the columns is the order in which the row helper streams its values. QFETCH
    // goes by name and type, but a value streamed out of order would land in the wrong column.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("clip");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("expText");
    QTest::addColumn<int>("expCursor");
    QTest::addColumn<QString>("expSelected");
    QTest::addColumn<QString>("expClip");

    // The defaults describe the common case: nothing selected afterwards, editable, and a
    // clipboard that holds "old" before and after. A row that says nothing of the clipboard thus
    // also checks that its keys leave it alone. The parameters put the optional values last, so
    // their order differs from that of the columns.
    auto row = [](const char* name, const QString& text, int anchor, int cursor,
                  const QStringList& script, const QString& expText, int expCursor,
                  const QString& expSelected = {}, bool readOnly = false,
                  const QString& clip = "old", const QString& expClip = "old") {
        QTest::newRow(name) << text << anchor << cursor << readOnly << clip << script << expText
                            << expCursor << expSelected << expClip;
    };
    // Eleven characters with the blank at 5, so anchor 0 and cursor 5 select "hello", and 6 to 11
    // select "world".
    const QString hw = "hello world";
    // The words begin at 0, 4 and 8 and the text ends at 13. These are the stops that the rows
    // moving or deleting by words expect.
    const QString ott = "one two three";

    // typing and deleting
    row("type into empty", "", 0, 0, steps({"'abc"}), "abc", 3);
    // In a script a step that begins with an apostrophe types what follows it; other steps name a
    // key to press. Here X and Y go in at 2, which leaves the caret at 4.
    row("type in the middle", "held", 2, 2, steps({"'XY"}), "heXYld", 4);
    row("type over a selection", hw, 0, 5, steps({"'J"}), "J world", 1);
    row("Backspace", "abc", 3, 3, steps({"Backspace"}), "ab", 2);
    row("Backspace at the start", "abc", 0, 0, steps({"Backspace"}), "abc", 0);
    row("Backspace on a selection", "abcdef", 1, 4, steps({"Backspace"}), "aef", 1);
    row("Delete", "abc", 0, 0, steps({"Del"}), "bc", 0);
    row("Delete at the end", "abc", 3, 3, steps({"Del"}), "abc", 3);
    // The anchor at 4 lies behind the cursor at 1, and the same three characters, "bcd", go as in
    // a forward selection. The caret ends at the lower edge, 1.
    row("Delete on a backward selection", "abcdef", 4, 1, steps({"Del"}), "aef", 1);
    // moving
    row("Home", "abc def", 3, 3, steps({"Home"}), "abc def", 0);
    row("End", "abc def", 3, 3, steps({"End"}), "abc def", 7);
    // Right goes from 1 to 2 and 3, the third press has nowhere to go and stays at 3, and Left
    // then steps to 2. A caret that ran past the end would come back to 3.
    row("Right and Left", "abc", 1, 1, steps({"Right", "Right", "Right", "Left"}), "abc", 2);
    // A selection ends where the caret steps from it, not at the selection's edge.
    row("Left on a selection steps from the caret", "abcdef", 1, 4, steps({"Left"}), "abcdef", 3);
    row("Right on a backward selection steps from the caret", "abcdef", 4, 1, steps({"Right"}),
        "abcdef", 2);
    row("Ctrl+Right by words", ott, 0, 0, steps({"Ctrl+Right", "Ctrl+Right"}), ott, 8);
    row("Ctrl+Right to the end", ott, 8, 8, steps({"Ctrl+Right", "Ctrl+Right"}), ott, 13);
    row("Ctrl+Left by words", ott, 13, 13, steps({"Ctrl+Left"}), ott, 8);
    // The first press goes to the start of the word the caret is in, from 6 to 4; only the second
    // reaches the word before it, at 0.
    row("Ctrl+Left from inside a word", ott, 6, 6, steps({"Ctrl+Left", "Ctrl+Left"}), ott, 0);
    // Punctuation is a stop of its own. The first press goes from 0 to 1, before the comma; the
    // second takes the comma and the blank after it and stops at 3, before the b.
    row("Ctrl+Right over punctuation", "a, b.c", 0, 0, steps({"Ctrl+Right", "Ctrl+Right"}),
        "a, b.c", 3);
    // selecting
    row("Shift+Right", "abc", 0, 0, steps({"Shift+Right", "Shift+Right"}), "abc", 2, "ab");
    row("Shift+Left", "abc", 3, 3, steps({"Shift+Left"}), "abc", 2, "c");
    // The anchor stays at 3 while the caret goes to 2, to 1 and back to 2, so "bc" shrinks to "c"
    // instead of growing at its other end.
    row("Shift+Left then Shift+Right shrinks", "abc", 3, 3,
        steps({"Shift+Left", "Shift+Left", "Shift+Right"}), "abc", 2, "c");
    row("Shift+Home", "abc def", 5, 5, steps({"Shift+Home"}), "abc def", 0, "abc d");
    row("Shift+End", "abc def", 2, 2, steps({"Shift+End"}), "abc def", 7, "c def");
    // The anchor stays at 1, where the earlier selection began, so the result starts with "bc" and
    // not at the old caret position 3.
    row("Shift+End extends a selection", "abc def", 1, 3, steps({"Shift+End"}), "abc def", 7,
        "bc def");
    // A word forward includes the blank after it, so the caret stops at 4 and "one " is selected.
    // Backwards, in the next row, the step ends at the start of the word and takes no blank.
    row("Ctrl+Shift+Right", "one two", 0, 0, steps({"Ctrl+Shift+Right"}), "one two", 4, "one ");
    row("Ctrl+Shift+Left", "one two", 7, 7, steps({"Ctrl+Shift+Left"}), "one two", 4, "two");
    row("Ctrl+A", "abc", 1, 1, steps({"Ctrl+A"}), "abc", 3, "abc");
    row("Ctrl+A on an empty field", "", 0, 0, steps({"Ctrl+A"}), "", 0);
    // deleting by words
    row("Ctrl+Backspace", ott, 13, 13, steps({"Ctrl+Backspace"}), "one two ", 8);
    row("Ctrl+Backspace inside a word", "one two", 5, 5, steps({"Ctrl+Backspace"}), "one wo", 4);
    // With a selection it deletes nothing and the caret goes back a word.
    row("Ctrl+Backspace on a selection", ott, 4, 7, steps({"Ctrl+Backspace"}), ott, 4);
    row("Ctrl+Delete", ott, 0, 0, steps({"Ctrl+Del"}), "two three", 0);
    // Deletes from the caret to the start of the next word: positions 5 to 8, "wo ", go, and the t
    // that is left joins "three" as "tthree".
    row("Ctrl+Delete inside a word", ott, 5, 5, steps({"Ctrl+Del"}), "one tthree", 5);
    // clipboard
    row("Ctrl+C", hw, 0, 5, steps({"Ctrl+C"}), hw, 5, "hello", false, "old", "hello");
    row("Ctrl+Insert", hw, 6, 11, steps({"Ctrl+Ins"}), hw, 11, "world", false, "old", "world");
    // Copying with nothing selected must not empty the clipboard: the default expectation "old"
    // checks that here.
    row("Ctrl+C without a selection", hw, 3, 3, steps({"Ctrl+C"}), hw, 3);
    row("Ctrl+X", hw, 0, 5, steps({"Ctrl+X"}), " world", 0, {}, false, "old", "hello");
    row("Shift+Delete", hw, 0, 5, steps({"Shift+Del"}), " world", 0, {}, false, "old", "hello");
    row("Ctrl+V", "ab", 1, 1, steps({"Ctrl+V"}), "aXYb", 3, {}, false, "XY", "XY");
    row("Shift+Insert", "ab", 1, 1, steps({"Shift+Ins"}), "aXYb", 3, {}, false, "XY", "XY");
    row("Ctrl+V over a selection", hw, 0, 5, steps({"Ctrl+V"}), "bye world", 3, {}, false, "bye",
        "bye");
    row("Ctrl+V with an empty clipboard", "ab", 1, 1, steps({"Ctrl+V"}), "ab", 1, {}, false, "",
        "");
    // The pasted text has seven units, x, line feed, y, tab, z, CR and LF, so the caret goes from
    // 1 to 8. A field that turned CR LF into one character would end at 7.
    row("Ctrl+V keeps line feeds, tabs and CR LF", "ab", 1, 1, steps({"Ctrl+V"}), "ax\ny\tz\r\nb",
        8, {}, false, "x\ny\tz\r\n", "x\ny\tz\r\n");
    row("Ctrl+V keeps NUL", "ab", 1, 1, steps({"Ctrl+V"}), "a" + withNul() + "b", 4, {}, false,
        withNul(), withNul());
    row("Ctrl+V keeps a lone surrogate", "", 0, 0, steps({"Ctrl+V"}), loneSurrogate(), 3, {}, false,
        loneSurrogate(), loneSurrogate());
    // Cutting 0 to 6 takes "hello " and leaves "world". End goes to 5, the typed hyphen moves the
    // caret to 6, and the six pasted characters bring it to 12.
    row("Ctrl+X then Ctrl+V moves text", hw, 0, 6, steps({"Ctrl+X", "End", "'-", "Ctrl+V"}),
        "world-hello ", 12, {}, false, "old", "hello ");
    // read-only: moving, selecting and copying only
    row("read-only: typing", "abc", 1, 1, steps({"'x"}), "abc", 1, {}, true);
    row("read-only: Backspace and Delete", "abc", 1, 1, steps({"Backspace", "Del"}), "abc", 1, {},
        true);
    row("read-only: Ctrl+Backspace", ott, 13, 13, steps({"Ctrl+Backspace"}), ott, 13, {}, true);
    // Ctrl+X on a read-only field must do neither half of its work: the text and the selection
    // stay, and the clipboard still holds "old" by the default.
    row("read-only: Ctrl+X copies nothing", hw, 0, 5, steps({"Ctrl+X"}), hw, 5, "hello", true);
    row("read-only: Ctrl+C", hw, 0, 5, steps({"Ctrl+C"}), hw, 5, "hello", true, "old", "hello");
    row("read-only: Ctrl+V", "ab", 1, 1, steps({"Ctrl+V"}), "ab", 1, {}, true, "XY", "XY");
    row("read-only: Shift+End selects", "abc def", 2, 2, steps({"Shift+End"}), "abc def", 7,
        "c def", true);
    // beyond ASCII
    const QString emoji = u"a\U0001F600b"_qs;
    // Positions count UTF-16 units. The text has four: a at 0, the two halves at 1 and 2, b at 3.
    // A step over the emoji therefore goes from 1 to 3, and the caret must not stop at 2, between
    // the halves.
    row("surrogate pair: Right steps over both halves", emoji, 1, 1, steps({"Right"}), emoji, 3);
    row("surrogate pair: Left", emoji, 3, 3, steps({"Left"}), emoji, 1);
    row("surrogate pair: Backspace", emoji, 3, 3, steps({"Backspace"}), "ab", 1);
    row("surrogate pair: Delete", emoji, 1, 1, steps({"Del"}), "ab", 1);
    row("surrogate pair: Shift+Right", emoji, 1, 1, steps({"Shift+Right"}), emoji, 3,
        u"\U0001F600"_qs);
    row("surrogate pair: typed", "ab", 1, 1, steps({"'\U0001F600"}), emoji, 3);
    // The letter e and the accent U+0301 are two units drawn as one character, with x at 2. Arrows
    // and Delete treat the pair as a whole, while Backspace takes off the accent and leaves the
    // letter, as the three rows below show.
    const QString combining = u"e\u0301x"_qs;
    row("combining mark: Right steps over the cluster", combining, 0, 0, steps({"Right"}),
        combining, 2);
    row("combining mark: Delete removes the cluster", combining, 0, 0, steps({"Del"}), "x", 0);
    row("combining mark: Backspace removes the mark only", combining, 2, 2, steps({"Backspace"}),
        "ex", 1);
    row("combining mark: typed after its letter", "", 0, 0, steps({"'e\u0301"}), u"e\u0301"_qs, 2);
    // Four letters, a blank and four letters make nine units, and the second word begins at 5.
    // Position 0 is at the right end on the screen.
    const QString hebrew = u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"_qs;
    row("Hebrew: End", hebrew, 0, 0, steps({"End"}), hebrew, 9);
    row("Hebrew: Home", hebrew, 4, 4, steps({"Home"}), hebrew, 0);
    // Arrows go by the screen: in right-to-left text Right steps back.
    row("Hebrew: Right steps back", hebrew, 2, 2, steps({"Right"}), hebrew, 1);
    row("Hebrew: Left steps on", hebrew, 2, 2, steps({"Left"}), hebrew, 3);
    // Leftward is onward in this text, so Ctrl+Left goes from 0 to the second word at 5, and in
    // the next row Ctrl+Right at 0 has nothing before it and stays.
    row("Hebrew: Ctrl+Left to the next word", hebrew, 0, 0, steps({"Ctrl+Left"}), hebrew, 5);
    row("Hebrew: Ctrl+Right at the start", hebrew, 0, 0, steps({"Ctrl+Right"}), hebrew, 0);
    row("Hebrew: Shift+End", hebrew, 5, 5, steps({"Shift+End"}), hebrew, 9, hebrew.mid(5));
    row("Hebrew: Backspace", hebrew, 9, 9, steps({"Backspace"}), hebrew.left(8), 8);
    row("Hebrew: typed", "", 0, 0, steps({"'\u05D0\u05D1"}), u"\u05D0\u05D1"_qs, 2);
    // Five letters, a blank and two letters: the second word begins at 6 and the text ends at 8.
    const QString arabic = u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0643"_qs;
    row("Arabic: Ctrl+Left to the next word", arabic, 0, 0, steps({"Ctrl+Left"}), arabic, 6);
    row("Arabic: Shift+Left", arabic, 0, 0, steps({"Shift+Left", "Shift+Left"}), arabic, 2,
        arabic.left(2));
    row("Arabic: Ctrl+Backspace", arabic, 8, 8, steps({"Ctrl+Backspace"}), arabic.left(6), 6);
    // A left-to-right text with a Hebrew word inside: the Hebrew stands at 4 to 8 and "def" at 9
    // to 12. Ctrl+Right twice stops at 4 and then at 9.
    const QString mixed = u"abc \u05E9\u05DC\u05D5\u05DD def"_qs;
    row("mixed: Ctrl+Right twice", mixed, 0, 0, steps({"Ctrl+Right", "Ctrl+Right"}), mixed, 9);
    row("mixed: Right across the change of direction", mixed, 3, 3,
        steps({"Right", "Right", "Right"}), mixed, 6);
    // The caret goes from 12 to 9 and then to 4 while the anchor stays at 12, so the selection
    // holds the Hebrew word, the blank and "def".
    row("mixed: Shift+Ctrl+Left", mixed, 12, 12, steps({"Ctrl+Shift+Left", "Ctrl+Shift+Left"}),
        mixed, 4, mixed.mid(4));
    // The mark has no width on the screen but counts as a character of the text, so the caret
    // moves from 1 to 2.
    row("right-to-left mark typed", "ab", 1, 1, steps({"'\u200F"}), u"a\u200Fb"_qs, 2);
    // control characters the field holds as they are
    const QString controls = "a\tb\nc";
    row("tab and line feed: End, Backspace twice", controls, 0, 0,
        steps({"End", "Backspace", "Backspace"}), "a\tb", 3);
    row("tab and line feed: Right over each", controls, 0, 0, steps({"Right", "Right", "Right"}),
        controls, 3);
    // The tab counts as the blank between the words: the step passes over "one" and the tab and
    // stops at 4.
    row("tab: Ctrl+Right", "one\ttwo", 0, 0, steps({"Ctrl+Right"}), "one\ttwo", 4);
    // The NUL is an ordinary character at position 1. The first press stops before it, the second
    // after it at 2, so nothing may treat it as the end of the text.
    row("NUL: Right over it", withNul(), 0, 0, steps({"Right", "Right"}), withNul(), 2);
    row("NUL: Delete it", withNul(), 1, 1, steps({"Del"}), "ab", 1);
    row("NUL: Shift+End", withNul(), 0, 0, steps({"Shift+End"}), withNul(), 3, withNul());
    row("lone surrogate: Right over it", loneSurrogate(), 1, 1, steps({"Right"}), loneSurrogate(),
        2);
    row("lone surrogate: Backspace", loneSurrogate(), 2, 2, steps({"Backspace"}), "ab", 1);
    row("lone surrogate: Delete", loneSurrogate(), 1, 1, steps({"Del"}), "ab", 1);
}

// Does by hand what onBoth() does, because it also needs the clipboard as the QLineEdit left it,
// and onBoth() overwrites that before it returns.
void EditingTest::keys() {
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, cursor);
    QFETCH(bool, readOnly);
    QFETCH(QString, clip);
    QFETCH(QStringList, script);
    QFETCH(QString, expText);
    QFETCH(int, expCursor);
    QFETCH(QString, expSelected);
    QFETCH(QString, expClip);

    QString lineClip;
    auto act = [&](auto* w) {
        w->setReadOnly(readOnly);
        prepare(w, text, anchor, cursor);
        play(w, script);
    };
    clipboard()->setText(clip);
    focus(line_);
    act(line_);
    const Observed line = observe(line_);
    // Must be read before the next setText(), which replaces it with the starting text for the
    // field's run.
    lineClip = clipboard()->text();
    clipboard()->setText(clip);
    focus(field_);
    act(field_);
    const Observed field = observe(field_);

    // The comparison with QLineEdit comes first and the values written in the row after it. The
    // second part is needed because two widgets that both ignored a key would still be equal to
    // each other.
    QCOMPARE(field, line);
    QCOMPARE(clipboard()->text(), lineClip);
    QCOMPARE(visible(field.text), visible(expText));
    QCOMPARE(field.cursor, expCursor);
    QCOMPARE(visible(field.selected), visible(expSelected));
    QCOMPARE(visible(clipboard()->text()), visible(expClip));
}

// Undo and redo step by step: after each press of the key both show the same,
// so that typed characters are grouped into steps exactly as QLineEdit groups
// them.
void EditingTest::undoRedo_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("clip");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("redoKey");
    QTest::addColumn<QStringList>("undone"); // the text after each undo step

    // Rows that paste nothing leave `clip` null. The redo key is a parameter because both
    // Ctrl+Shift+Z and Ctrl+Y have to work.
    auto row = [](const char* name, const QString& text, int cursor, const QStringList& script,
                  const QStringList& undone, const QString& redoKey = "Ctrl+Shift+Z",
                  const QString& clip = {}) {
        QTest::newRow(name) << text << cursor << clip << script << redoKey << undone;
    };
    row("typed word is one step", "", 0, steps({"'abc"}), {""});
    row("typed words with blanks are one step", "x", 1, steps({"' one two"}), {"x"});
    // The script leaves "acb". The first undo takes away the c, the second takes away "ab" as one
    // step, hence {"ab", ""}.
    row("a cursor move separates", "", 0, steps({"'ab", "Left", "'c"}), {"ab", ""});
    // Typing "abc", deleting the c and typing d leaves "abd". Changing between typing and deleting
    // starts a new step, so undoing shows "ab", then "abc", then the empty text.
    row("Backspace between typing", "", 0, steps({"'abc", "Backspace", "'d"}), {"ab", "abc", ""});
    row("Backspaces are one step", "abcdef", 6, steps({"Backspace", "Backspace", "Backspace"}),
        {"abcdef"});
    row("Deletes are one step", "abcdef", 0, steps({"Del", "Del"}), {"abcdef"});
    // The J that replaces the selection and the o after it belong to the same step as the removal,
    // so one undo gives back "hello".
    row("typing over a selection", "hello", 5, steps({"Shift+Home", "'J", "'o"}), {"hello"});
    // The paste is a step of its own between the two runs of typing: "abXYc" goes back to "abXY",
    // to "ab" and to the empty text.
    row("paste between typing", "", 0, steps({"'ab", "Ctrl+V", "'c"}), {"abXY", "ab", ""},
        "Ctrl+Shift+Z", "XY");
    row("cut", "hello world", 11, steps({"Ctrl+Shift+Left", "Ctrl+X"}), {"hello world"});
    // Typing after a removed selection undoes with it in one step.
    row("Ctrl+Backspace then typing", "one two", 7, steps({"Ctrl+Backspace", "'2"}), {"one two"});
    row("Backspace on a selection then typing", "one two", 7,
        steps({"Ctrl+Shift+Left", "Backspace", "'2"}), {"one two"});
    row("redo with Ctrl+Y", "", 0, steps({"'ab", "Left", "'c"}), {"ab", ""}, "Ctrl+Y");
    row("surrogate pairs and marks typed", "", 0, steps({"'a\U0001F600e\u0301"}), {""});
}

void EditingTest::undoRedo() {
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(QString, clip);
    QFETCH(QStringList, script);
    QFETCH(QString, redoKey);
    QFETCH(QStringList, undone);

    // One trail for each widget, the states after every undo followed by the states after every
    // redo, so that a single comparison covers both directions.
    QList<Observed> trail[2];
    QString edited[2];
    int side = 0;
    auto act = [&](auto* w) {
        prepare(w, text, cursor, cursor);
        // The history must be empty after the preparation. Otherwise the loop below would undo
        // into the steps that set up the text, and the count of steps would be wrong.
        QVERIFY(!w->isUndoAvailable());
        play(w, script);
        // Uses `side` before the next line moves it on, so both arrays are filled at the same
        // index.
        edited[side] = w->text();
        QList<Observed>& s = trail[side++];
        // The limit of 20 ends the loop even if a widget goes on reporting that undo is available;
        // the rows here need three steps at most.
        for (int i = 0; i < 20 && w->isUndoAvailable(); ++i) {
            QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
            s << observe(w);
        }
        for (int i = 0; i < 20 && w->isRedoAvailable(); ++i) {
            play(w, {redoKey});
            s << observe(w);
        }
    };
    onBoth(act, clip);
    QCOMPARE(trail[1], trail[0]);
    QStringList texts;
    // Stops at the shorter of the two lists, so a field with too few undo steps is not read beyond
    // its trail and the comparison of the lists reports the difference instead.
    for (qsizetype i = 0; i < undone.size() && i < trail[1].size(); ++i) {
        texts << trail[1][i].text;
    }
    // With undone {"ab", ""} the trail holds "ab" and "" from undoing and then "ab" and "acb" from
    // redoing. That is four entries, twice the two steps, and the last must be the text the script
    // produced.
    QCOMPARE(texts, undone);
    // Redo comes back the same way to where the editing ended.
    QCOMPARE(trail[1].size(), 2 * undone.size());
    QCOMPARE(trail[1].last().text, edited[1]);

    // A new edit after an undo ends the redo.
    auto branch = [&](auto* w) {
        // No preparation here: both widgets still stand where the last redo left them, so this
        // undo makes a redo available for the typed character to end.
        QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
        play(w, {"'!"});
    };
    const auto [line, field] = onBoth(branch, clip);
    QCOMPARE(field, line);
    QVERIFY(!field.redo);
}

void EditingTest::enterAndEscapeReachTheWindow_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
}

void EditingTest::enterAndEscapeReachTheWindow() {
    QFETCH(int, key);
    // The casts give the list a single element type, since QLineEdit and EditField are different
    // classes.
    for (QWidget* w : {static_cast<QWidget*>(line_), static_cast<QWidget*>(field_)}) {
        host_->keys.clear();
        focus(w);
        QTest::keyClick(w, Qt::Key(key));
        // Exactly one entry: none would mean that the widget swallowed the key, and two that it
        // was delivered twice.
        QCOMPARE(host_->keys, QList<int>{key});
    }
    QCOMPARE(field_->text(), line_->text());
}

// The signals a user's edit and a program's change send, in order.
void EditingTest::notifications_data() {
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<bool>("programmatic");
    QTest::newRow("typing") << steps({"'ab"}) << false;
    QTest::newRow("selecting") << steps({"Shift+Home", "Shift+Right"}) << false;
    // Home moves the caret from 3 and is reported; Backspace at 0 changes nothing and must add no
    // entry after that.
    QTest::newRow("Backspace at the start sends nothing") << steps({"Home", "Backspace"}) << false;
    QTest::newRow("setText, clear, insert") << QStringList() << true;
}

void EditingTest::notifications() {
    QFETCH(QStringList, script);
    QFETCH(bool, programmatic);
    QStringList log[2];
    int side = 0;
    auto act = [&](auto* w) {
        prepare(w, "xyz", 3, 3);
        // Connected only after the preparation, so the signals that its changes send are not in
        // the log.
        QStringList& l = log[side++];
        using W = std::remove_pointer_t<decltype(w)>;
        // The signals are named through the widget's own class, since the two classes share no
        // base that declares them. The words put before each value keep the kinds of signal apart
        // and in their order in one list.
        connect(w, &W::textChanged, this, [&l](const QString& t) { l << "changed " + t; });
        connect(w, &W::textEdited, this, [&l](const QString& t) { l << "edited " + t; });
        connect(w, &W::cursorPositionChanged, this,
                [&l](int from, int to) { l << QString("cursor %1 %2").arg(from).arg(to); });
        connect(w, &W::selectionChanged, this, [&l] { l << "selection"; });
        if (programmatic) {
            w->setText("new");
            // The same text a second time, to compare what each widget reports when a call changes
            // nothing.
            w->setText("new");
            // setText() leaves the two carets in different places. Moving both to the end makes
            // the insert give "new!" in each, so the text signals that follow can be compared.
            w->end(false);
            w->insert("!");
            w->clear();
        } else {
            play(w, script);
        }
        // The handlers hold references to the local log, while the widgets live on until
        // cleanup(). Any later signal, such as from the window closing, would otherwise write to a
        // list that no longer exists.
        disconnect(w, nullptr, this, nullptr);
    };
    onBoth(act);
    if (programmatic) {
        // setText puts the field's cursor at the start, where QLineEdit puts
        // it at the end; the rest is told alike.
        for (QStringList& l : log)
            l.removeIf([](const QString& entry) { return entry.startsWith("cursor"); });
    }
    QCOMPARE(log[1], log[0]);
}

// The program's own calls, one script per row, each step a call: "home+"
// marks, "fwd+:3" moves three with the mark, "ins:text" inserts.
void EditingTest::calls_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("expText");
    QTest::addColumn<QString>("expSelected");
    const QString ott = "one two three";
    QTest::newRow("home and end, marking") << ott << 5 << QStringList{"home+"} << ott << "one t";
    QTest::newRow("end marking") << ott << 5 << QStringList{"end+"} << ott << "wo three";
    QTest::newRow("home, end") << ott << 5 << QStringList{"end+", "home-"} << ott << "";
    QTest::newRow("forward by steps") << ott << 0 << QStringList{"fwd+:5"} << ott << "one t";
    // From 13 the caret goes to 10 and then to 8 with the anchor still at 13, so the two marked
    // moves add up to "three".
    QTest::newRow("backward by steps")
        << ott << 13 << QStringList{"back+:3", "back+:2"} << ott << "three";
    QTest::newRow("forward beyond the end") << "abc" << 1 << QStringList{"fwd+:10"} << "abc"
                                            << "bc";
    // The unmarked move goes from 3 to 1 and selects nothing, so X is inserted there and replaces
    // no character.
    QTest::newRow("backward, no mark") << "abc" << 3 << QStringList{"back-:2", "ins:X"} << "aXbc"
                                       << "";
    // The caret goes to 4, to 8 and back to 4 while the anchor stays at 0, which leaves "one "
    // selected.
    QTest::newRow("by words") << ott << 0 << QStringList{"wordF+", "wordF+", "wordB+"} << ott
                              << "one ";
    // The caret goes from 13 to 8. Backspace removes the blank before it and del the t after it,
    // so "two" and "hree" join.
    QTest::newRow("word backward, no mark")
        << ott << 13 << QStringList{"wordB-", "bs", "del"} << "one twohree"
        << "";
    QTest::newRow("insert over a selection")
        << ott << 0 << QStringList{"fwd+:3", "ins:1"} << "1 two three"
        << "";
    QTest::newRow("insert with a line feed and NUL")
        << "ab" << 1 << QStringList{QString("ins:x\ny") + QChar(0)}
        << QString("ax\ny") + QChar(0) + "b"
        << "";
    QTest::newRow("select all, deselect")
        << ott << 2 << QStringList{"all", "deselect"} << ott << "";
    // A negative length selects backwards: from 7 it goes three characters down to 4, which covers
    // "two".
    QTest::newRow("setSelection backwards") << ott << 0 << QStringList{"sel:7:-3"} << ott << "two";
    // The inserts leave "acb". Two undos go back to "ab" and to the empty text, and the redo
    // returns to "ab".
    QTest::newRow("undo and redo calls")
        << "" << 0 << QStringList{"ins:ab", "back-:1", "ins:c", "undo", "undo", "redo"} << "ab"
        << "";
    // Undoing a clear gives the text back selected.
    QTest::newRow("clear, then undo") << ott << 0 << QStringList{"clear", "undo"} << ott << ott;
    QTest::newRow("backspace and del at the ends")
        << "ab" << 0 << QStringList{"bs", "end-", "del"} << "ab"
        << "";
    // Marking a word forward takes "one " with its blank; the cut leaves "two three", and the
    // paste at the end puts the four characters after it.
    QTest::newRow("cut, paste") << ott << 0 << QStringList{"wordF+", "cut", "end-", "paste"}
                                << "two threeone "
                                << "";
}

void EditingTest::calls() {
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(QStringList, calls);
    QFETCH(QString, expText);
    QFETCH(QString, expSelected);
    const auto [line, field] = onBoth([&](auto* w) {
        prepare(w, text, cursor, cursor);
        for (const QString& call : calls) {
            // The parts are the name of the call and its numbers: "sel:7:-3" becomes "sel", "7"
            // and "-3".
            const QStringList parts = call.split(u':');
            const QString& op = parts.first();
            const bool mark = op.endsWith(u'+');
            // The sign at the end carries the mark and is cut off to get the name, so "home+" and
            // "home-" both become "home". Names without a sign, such as "bs", stay as they are.
            const QString verb = op.endsWith(u'+') || op.endsWith(u'-') ? op.chopped(1) : op;
            // A call without a number counts as one step. For "sel" this is the start of the
            // selection, and the length is read from the third part.
            const int n = parts.size() > 1 ? parts.at(1).toInt() : 1;
            if (verb == "home") {
                w->home(mark);
            } else if (verb == "end") {
                w->end(mark);
            } else if (verb == "fwd") {
                w->cursorForward(mark, n);
            } else if (verb == "back") {
                w->cursorBackward(mark, n);
            } else if (verb == "wordF") {
                w->cursorWordForward(mark);
            } else if (verb == "wordB") {
                w->cursorWordBackward(mark);
            } else if (verb == "bs") {
                w->backspace();
            } else if (verb == "del") {
                w->del();
            } else if (verb == "ins") {
                // Takes everything after the four characters "ins:" rather than the second part,
                // so that an inserted text may itself contain colons.
                w->insert(call.mid(4));
            } else if (verb == "all") {
                w->selectAll();
            } else if (verb == "deselect") {
                w->deselect();
            } else if (verb == "sel") {
                w->setSelection(n, parts.at(2).toInt());
            } else if (verb == "undo") {
                w->undo();
            } else if (verb == "redo") {
                w->redo();
            } else if (verb == "clear") {
                w->clear();
            } else if (verb == "cut") {
                w->cut();
            } else if (verb == "paste") {
                w->paste();
            } else {
                QFAIL(qPrintable("no such call: " + call));
            }
        }
    });
    QCOMPARE(field, line);
    QCOMPARE(visible(field.text), visible(expText));
    QCOMPARE(visible(field.selected), visible(expSelected));
    QCOMPARE(field.selectionStart, line.selectionStart);
}

// What the layout file, Qt's property access and anything reading a field
// through its properties rely on.
void EditingTest::properties() {
    QStringList seen[2];
    int side = 0;
    onBoth([&](auto* w) {
        QStringList& out = seen[side++];
        const QMetaObject* mo = w->metaObject();
        // The user property is the one that Qt's item delegates and data mappers read and write
        // when they are given no name, so it must be the text, with textChanged as its signal.
        const QMetaProperty user = mo->userProperty();
        out << QString("user %1 notify %2")
                   .arg(user.name(), QString(user.notifySignal().methodSignature()));
        for (const char* name : {"text", "cursorPosition", "readOnly", "selectedText", "maxLength",
                                 "modified", "hasSelectedText", "undoAvailable", "redoAvailable"}) {
            // A name the class does not declare gives an invalid property that reads as neither
            // readable nor writable. A missing property thus shows as a difference in the lists.
            const QMetaProperty p = mo->property(mo->indexOfProperty(name));
            // The field takes any length; its maxLength cannot be lowered.
            const bool writable = p.isWritable() || QByteArray(name) == "maxLength";
            out << QString("%1 readable %2 writable %3 type %4")
                       .arg(name)
                       .arg(p.isReadable())
                       .arg(writable)
                       .arg(p.typeName());
        }
        // setProperty() returns true only for a declared property that took the value. For an
        // unknown name it would create a dynamic property and return false.
        QVERIFY(w->setProperty("text", "through the property"));
        QVERIFY(w->setProperty("cursorPosition", 7));
        QVERIFY(w->setProperty("readOnly", true));
        // Selects the first seven characters, "through", and leaves the caret at 7, so the cursor
        // position set above still reads the same afterwards.
        w->setSelection(0, 7);
        out << visible(w->property("text").toString())
            << QString::number(w->property("cursorPosition").toInt())
            << w->property("selectedText").toString()
            << QString::number(w->property("readOnly").toBool())
            << QString::number(w->property("maxLength").toInt());
    });
    QCOMPARE(seen[1], seen[0]);
    QCOMPARE(seen[1].first(), QString("user text notify textChanged(QString)"));
    // Checked by itself because init() copies the field's limit to the QLineEdit, so the equality
    // above would hold for any limit.
    QCOMPARE(field_->maxLength(), std::numeric_limits<int>::max());
}

// ---------------------------------------------------------------- mouse

namespace {
// Adds the column as well as the rows, so it has to be called from a _data function, where QtTest
// has a table open.
void textRows() {
    QTest::addColumn<QString>("text");
    QTest::newRow("Latin") << "The quick brown fox";
    QTest::newRow("Hebrew") << u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"_qs;
    QTest::newRow("Arabic") << u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0643"_qs;
    QTest::newRow("mixed") << u"abc \u05E9\u05DC\u05D5\u05DD 12 def"_qs;
    QTest::newRow("emoji and marks") << u"a\U0001F600 e\u0301e\u0301 x"_qs;
    QTest::newRow("tab, line feed, NUL") << "a\tb\nc" + withNul();
}
} // namespace

// A click lands at the same character in both, at every x across the field.
void EditingTest::click_data() {
    textRows();
}

void EditingTest::click() {
    QFETCH(QString, text);
    line_->setText(text);
    field_->setText(text);
    // Every third pixel, 0, 3, 6 and so on to 219 in a widget 220 wide: fine enough to meet both
    // halves of ordinary letters without a click on each pixel.
    for (int x = 0; x < line_->width(); x += 3) {
        const QPoint at(x, midY());
        QCOMPARE(field_->cursorPositionAt(at), line_->cursorPositionAt(at));
        const auto [line, field] = onBoth([&](auto* w) {
            // Brings the caret back to the start before each click. A click that had no effect
            // would otherwise leave the caret where the click before had put it, three pixels away
            // and often at the same character.
            w->setCursorPosition(0);
            QTest::mouseClick(w, Qt::LeftButton, {}, at);
        });
        // Compared by hand instead of with QCOMPARE so that the message can name the x at which
        // the two differ.
        if (field != line) {
            QFAIL(qPrintable(
                QString("at x %1: %2 / %3").arg(x).arg(describe(field), describe(line))));
        }
    }
    // Only in left-to-right text is position 0 at the left edge. This also makes sure that the x
    // values tried include the very start of the text.
    if (!text.isRightToLeft()) {
        QCOMPARE(line_->cursorPositionAt(QPoint(0, midY())), 0);
    }
}

void EditingTest::dragSelect_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("from"); // x, or a negative count from the right edge
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("expSelected"); // null: as QLineEdit selects
    const QString q = "The quick brown fox";
    QTest::newRow("left to right over everything") << q << 1 << -1 << q;
    QTest::newRow("right to left over everything") << q << -1 << 1 << q;
    QTest::newRow("inside") << q << 30 << 90 << QString();
    QTest::newRow("out beyond the left edge") << q << 60 << -300 << QString();
    QTest::newRow("Hebrew") << u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"_qs << 10 << 60
                            << QString();
    QTest::newRow("mixed") << u"abc \u05E9\u05DC\u05D5\u05DD 12 def"_qs << 5 << 80 << QString();
    // The field scrolls as the pointer is held beyond its edge.
    QTest::newRow("long text, out beyond the right edge")
        << QString("0123456789 ").repeated(20) << 100 << 400 << QString();
}

void EditingTest::dragSelect() {
    QFETCH(QString, text);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, expSelected);
    auto x = [this](int v) {
        // Values from -1 to -99 count from the right edge: in a widget 220 wide -1 becomes 218,
        // just inside it. Anything from -100 down is taken as it is, so -300 stays a point far out
        // to the left.
        return v < 0 && v > -100 ? line_->width() + v - 1 : v;
    };
    const QPoint start(x(from), midY());
    const QPoint end(x(to), midY());
    const auto [line, field] = onBoth([&](auto* w) {
        prepare(w, text, 0, 0);
        QTest::mousePress(w, Qt::LeftButton, {}, start);
        // Four moves, the last of them exactly at the end point. From 1 to 218 the first lands on
        // 55. Going in steps lets the selection grow as under a real pointer rather than jump.
        for (int step = 1; step <= 4; ++step) {
            const QPoint at = start + (end - start) * step / 4;
            // A move event has no button that changed, so the first argument for buttons is
            // NoButton, while the second says that the left one is held. The widget selects only
            // while it sees that button down.
            QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(w, &move);
        }
        QTest::mouseRelease(w, Qt::LeftButton, {}, end);
    });
    QCOMPARE(field, line);
    // Two widgets that both ignored the drag would compare equal, so each row also has to select
    // something.
    QVERIFY(field.selected.size() > 0);
    // Tests for null and not for empty: a default QString in a row means that only the comparison
    // with QLineEdit counts.
    if (!expSelected.isNull()) {
        QCOMPARE(field.selected, expSelected);
    }
}

void EditingTest::wordAndAll_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pos"); // a character inside the word
    QTest::addColumn<QString>("word");
    QTest::newRow("Latin") << "one two three" << 5 << "two";
    QTest::newRow("Latin, first word") << "one two three" << 1 << "one";
    // The slash before and the dot after are word boundaries: "file" stands at 8 to 12 and
    // position 9 is inside it.
    QTest::newRow("punctuation") << "path/to/file.pdf" << 9 << "file";
    QTest::newRow("Hebrew") << u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"_qs << 2
                            << u"\u05E9\u05DC\u05D5\u05DD"_qs;
    QTest::newRow("mixed") << u"abc \u05E9\u05DC\u05D5\u05DD def"_qs << 10 << "def";
}

// A double click selects the word under the pointer, a third click all.
void EditingTest::wordAndAll() {
    QFETCH(QString, text);
    QFETCH(int, pos);
    QFETCH(QString, word);
    // xFor() measures on the QLineEdit, so the text has to be there before the point is worked
    // out.
    line_->setText(text);
    // Where the oracle puts the caret before `pos`: inside the word.
    const QPoint at(xFor(pos), midY());
    const auto [line, field] = onBoth([&](auto* w) {
        prepare(w, text, 0, 0);
        doubleClick(w, at);
    });
    QCOMPARE(field, line);
    QCOMPARE(field.selected, word);
    // Starts again from the prepared state, so that the third click follows its own double click
    // at once. It counts as a triple click only within the double-click interval.
    const auto [line3, field3] = onBoth([&](auto* w) {
        prepare(w, text, 0, 0);
        doubleClick(w, at);
        QTest::mouseClick(w, Qt::LeftButton, {}, at);
    });
    QCOMPARE(field3, line3);
    QCOMPARE(field3.selected, text);
}

// On X11 a selection becomes the primary selection, and a middle click pastes
// it where it lands. Offscreen has no primary selection: this runs under Xvfb.
void EditingTest::primarySelection_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("primary");
    QTest::newRow("word") << "hello world"
                          << "big ";
    QTest::newRow("line feeds and tabs kept") << "hello world"
                                              << "a\nb\tc\r\n";
}

void EditingTest::primarySelection() {
    // Skipped and not failed, since the platform decides whether there is a primary selection; Qt
    // reports it here.
    if (!clipboard()->supportsSelection()) {
        QSKIP("this platform has no primary selection; the Xvfb run checks it");
    }
    QFETCH(QString, text);
    QFETCH(QString, primary);
    // Selecting by mouse and by keys puts the selection there.
    auto selected = [&](auto* w) {
        prepare(w, text, 0, 0);
        doubleClick(w, QPoint(xFor(1), midY()));
        return clipboard()->text(QClipboard::Selection);
    };
    // The QLineEdit has to go first here: the helper calls xFor(), which needs the text in line_
    // even when the widget being tested is the field.
    const QString lineWord = selected(line_);
    QCOMPARE(selected(field_), lineWord);
    QCOMPARE(lineWord, QString("hello"));
    auto byKeys = [&](auto* w) {
        // The caret starts at 11, the end of "hello world", so one word back selects "world".
        prepare(w, text, 11, 11);
        play(w, {"Shift+Ctrl+Left"});
        return clipboard()->text(QClipboard::Selection);
    };
    QCOMPARE(byKeys(field_), byKeys(line_));

    const QPoint at(xFor(6), midY());
    const auto [line, field] = onBoth([&](auto* w) {
        prepare(w, text, 0, 0);
        // Set after the preparation and right before the click, because a selection made in a
        // widget would take over the primary selection.
        clipboard()->setText(primary, QClipboard::Selection);
        QTest::mouseClick(w, Qt::MiddleButton, {}, at);
    });
    QCOMPARE(field, line);
    // Position 6 is just before "world", so "big " gives "hello big world". The caret was at 0
    // before, which shows that the paste goes to the click and not to the caret.
    QCOMPARE(visible(field.text), visible(text.left(6) + primary + text.mid(6)));
}

// ---------------------------------------------------------------- clipboard

// What is copied is exactly what was set, and a paste gives it back whole.
void EditingTest::clipboardRoundTrip_data() {
    QTest::addColumn<QString>("text");
    // The length of 6 counts the NUL at the end of the text as well; without it the string would
    // be cut short at the first character.
    QTest::newRow("NUL characters") << QStringView(u"\0a\0\0b\0", 6).toString();
    // The second half of a pair comes first and the first half last, so the two cannot be read as
    // one character.
    QTest::newRow("lone surrogates") << QString(QChar(0xDC00)) + "x" + QChar(0xD800);
    QTest::newRow("CR LF and line feeds") << "one\r\ntwo\nthree\r";
    QTest::newRow("C0 controls and DEL") << u"\u0001\u0007\b\t\u000b\f\u001b\u001f\u007f"_qs;
    QTest::newRow("right-to-left marks") << u"\u200Fabc\u202E\u05D0\u200E"_qs;
    QTest::newRow("emoji with joiner") << u"\U0001F469\u200D\U0001F4BB"_qs;
}

void EditingTest::clipboardRoundTrip() {
    QFETCH(QString, text);
    // Uses the widgets' own calls with no keys and no focus, so it needs no active window.
    auto roundTrip = [&](auto* w) {
        QStringList got;
        w->setText(text);
        got << visible(w->text());
        w->selectAll();
        w->copy();
        got << visible(clipboard()->text());
        // Replaces what copy() left there. Otherwise a cut that removed the text without writing
        // the clipboard would go unnoticed.
        clipboard()->setText("stale");
        w->cut();
        got << visible(clipboard()->text()) << visible(w->text());
        // The first paste fills the emptied field, and the second goes in behind it at the caret,
        // so the text must come out twice.
        w->paste();
        w->paste();
        got << visible(w->text());
        return got;
    };
    const QStringList line = roundTrip(line_);
    const QStringList field = roundTrip(field_);
    QCOMPARE(field, line);
    const QString v = visible(text);
    // The five entries in order: the text as set, as copied, as cut, the emptied field, and the
    // text doubled by the two pastes.
    QCOMPARE(field, (QStringList{v, v, v, "", v + v}));
}

// ---------------------------------------------------------------- context menu

void EditingTest::contextMenu_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("clip");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("entries"); // empty: as QLineEdit has them

    const QString hw = "hello world";
    QTest::newRow("empty, clipboard empty") << "" << 0 << 0 << false << "" << QStringList()
                                            << QStringList{"&Undo\tCtrl+Z [disabled]",
                                                           "&Redo\tCtrl+Y [disabled]",
                                                           "--",
                                                           "Cu&t\tCtrl+X [disabled]",
                                                           "&Copy\tCtrl+C [disabled]",
                                                           "&Paste\tCtrl+V [disabled]",
                                                           "Delete [disabled]",
                                                           "--",
                                                           "Select All\tCtrl+A [disabled]"};
    QTest::newRow("text, clipboard text") << hw << 2 << 2 << false << "clip" << QStringList()
                                          << QStringList{"&Undo\tCtrl+Z [disabled]",
                                                         "&Redo\tCtrl+Y [disabled]",
                                                         "--",
                                                         "Cu&t\tCtrl+X [disabled]",
                                                         "&Copy\tCtrl+C [disabled]",
                                                         "&Paste\tCtrl+V",
                                                         "Delete [disabled]",
                                                         "--",
                                                         "Select All\tCtrl+A"};
    QTest::newRow("selection") << hw << 0 << 5 << false << "" << QStringList()
                               << QStringList{"&Undo\tCtrl+Z [disabled]",
                                              "&Redo\tCtrl+Y [disabled]",
                                              "--",
                                              "Cu&t\tCtrl+X",
                                              "&Copy\tCtrl+C",
                                              "&Paste\tCtrl+V [disabled]",
                                              "Delete",
                                              "--",
                                              "Select All\tCtrl+A"};
    QTest::newRow("all selected") << hw << 0 << 11 << false << "clip" << QStringList()
                                  << QStringList();
    // A read-only field offers no undo, cut, paste or delete at all, rather than showing them
    // disabled.
    QTest::newRow("read-only with a selection")
        << hw << 0 << 5 << true << "clip" << QStringList()
        << QStringList{"&Copy\tCtrl+C", "--", "Select All\tCtrl+A"};
    QTest::newRow("read-only, nothing selected")
        << hw << 3 << 3 << true << "clip" << QStringList() << QStringList();
    QTest::newRow("undo available") << hw << 11 << 11 << false << "" << steps({"'!"})
                                    << QStringList{"&Undo\tCtrl+Z",
                                                   "&Redo\tCtrl+Y [disabled]",
                                                   "--",
                                                   "Cu&t\tCtrl+X [disabled]",
                                                   "&Copy\tCtrl+C [disabled]",
                                                   "&Paste\tCtrl+V [disabled]",
                                                   "Delete [disabled]",
                                                   "--",
                                                   "Select All\tCtrl+A"};
    QTest::newRow("redo available")
        << hw << 11 << 11 << false << "" << steps({"'!", "Ctrl+Z"}) << QStringList();
    // The Left between the two typed characters makes them separate steps. Undoing one leaves the
    // other to undo and itself to redo, so both entries are enabled.
    QTest::newRow("undo and redo available")
        << hw << 11 << 11 << false << "x" << steps({"'!", "Left", "'?", "Ctrl+Z"}) << QStringList();
}

// Qt's entries, their texts with shortcuts, order, separators and enabled
// states as QLineEdit has them; the field's own entry comes after them.
void EditingTest::contextMenu() {
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, cursor);
    QFETCH(bool, readOnly);
    QFETCH(QString, clip);
    QFETCH(QStringList, script);
    QFETCH(QStringList, entries);
    QStringList menus[2];
    int side = 0;
    onBoth(
        [&](auto* w) {
            // The script has to be able to edit, so read-only is set only after it has been
            // played.
            w->setReadOnly(false);
            prepare(w, text, anchor, cursor);
            play(w, script);
            w->setReadOnly(readOnly);
            // The caller owns the menu that createStandardContextMenu() returns, so it is held
            // here and deleted once it has been described.
            std::unique_ptr<QMenu> menu(w->createStandardContextMenu());
            menus[side++] = describe(menu.get());
        },
        clip);
    const QStringList& line = menus[0];
    QVERIFY(!line.isEmpty());
    // Only as many entries as the QLineEdit has are compared, which leaves room for the field's
    // own after them. The check above keeps an empty list from matching anything.
    QCOMPARE(menus[1].mid(0, line.size()), line);
    if (!entries.isEmpty()) {
        // Compares the QLineEdit itself with the written list; the field has already been found
        // equal to it.
        QCOMPARE(line, entries);
    }
}

// EditField-only: the entry of its own, off until chosen; choosing it changes
// the look, never the text.
void OwnBehaviourTest::controlCharactersEntry() {
    const QString text = "a\tb\nc\r\n" + withNul();
    line_->setText(text);
    field_->setText(text);
    std::unique_ptr<QMenu> lineMenu(line_->createStandardContextMenu());
    const QStringList qtEntries = describe(lineMenu.get());
    std::unique_ptr<QMenu> menu(field_->createStandardContextMenu());
    QCOMPARE(describe(menu.get()),
             (qtEntries + QStringList{"--", "Show Control Characters [unchecked]"}));
    QCOMPARE(controlCharactersShown(*field_), std::optional<bool>(false));
    // The comparison above has shown that the field's own entry is the last action, so it can be
    // taken by its place.
    QAction* entry = menu->actions().last();
    // Later compared with two more grabs. That works because the caret does not blink, so a
    // difference in the pixels comes from the entry.
    const QImage before = field_->grab().toImage();
    entry->trigger();
    QCOMPARE(controlCharactersShown(*field_), std::optional<bool>(true));
    QCOMPARE(visible(field_->text()), visible(text));
    QVERIFY(field_->grab().toImage() != before);
    // A menu made later shows the choice.
    std::unique_ptr<QMenu> again(field_->createStandardContextMenu());
    QCOMPARE(describe(again.get()).last(), QString("Show Control Characters [checked]"));
    // The entry switches between two states, so choosing it in the second menu turns the
    // characters off again, and the last grab must match the first pixel for pixel.
    again->actions().last()->trigger();
    QCOMPARE(controlCharactersShown(*field_), std::optional<bool>(false));
    QCOMPARE(field_->grab().toImage(), before);
}

// ---------------------------------------------------------------- input methods

void EditingTest::inputMethod_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("firstPreedit"); // sent in an event of its own before
    QTest::addColumn<QString>("preedit");
    QTest::addColumn<QString>("commit");
    // Counted from the caret and not from the start of the text, as QInputMethodEvent defines it;
    // a negative value lies before the caret.
    QTest::addColumn<int>("replaceFrom");
    QTest::addColumn<int>("replaceLength");
    QTest::addColumn<QString>("expText");

    QTest::newRow("commit") << "ab" << 1 << ""
                            << "" << u"\u00E9"_qs << 0 << 0 << u"a\u00E9b"_qs;
    QTest::newRow("preedit is not text") << "ab" << 1 << "" << u"\u3042"_qs << "" << 0 << 0 << "ab";
    QTest::newRow("compose: preedit then commit") << "ab" << 2 << "'"
                                                  << "" << u"\u00E9"_qs << 0 << 0 << u"ab\u00E9"_qs;
    // The commit becomes text and the new preedit is only shown beside it, so the expected text
    // holds the two committed characters alone.
    QTest::newRow("commit with a new preedit")
        << "" << 0 << "" << u"\u304B"_qs << u"\u65E5\u672C"_qs << 0 << 0 << u"\u65E5\u672C"_qs;
    // From the caret at 4, -2 leads to 2, and the two characters there, "cd", give way to X.
    QTest::newRow("commit replacing before the cursor") << "abcd" << 4 << ""
                                                        << ""
                                                        << "X" << -2 << 2 << "abX";
    // From the caret at 1, an offset of 1 leads to 2, so again "cd" is replaced, this time ahead
    // of the caret.
    QTest::newRow("commit replacing after the cursor") << "abcd" << 1 << ""
                                                       << ""
                                                       << "X" << 1 << 2 << "abX";
    QTest::newRow("commit of a surrogate pair")
        << "" << 0 << ""
        << "" << u"\U0001F600"_qs << 0 << 0 << u"\U0001F600"_qs;
    QTest::newRow("preedit cancelled") << "ab" << 1 << u"\u3042"_qs << ""
                                       << "" << 0 << 0 << "ab";
}

void EditingTest::inputMethod() {
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(QString, firstPreedit);
    QFETCH(QString, preedit);
    QFETCH(QString, commit);
    QFETCH(int, replaceFrom);
    QFETCH(int, replaceLength);
    QFETCH(QString, expText);

    // What an input method asks a widget about its state. The answers are taken after the event,
    // so they also show whether a preedit still on display is kept out of the text around the
    // caret.
    const Qt::InputMethodQuery queries[] = {Qt::ImEnabled,          Qt::ImCursorPosition,
                                            Qt::ImAnchorPosition,   Qt::ImSurroundingText,
                                            Qt::ImCurrentSelection, Qt::ImTextBeforeCursor,
                                            Qt::ImTextAfterCursor,  Qt::ImMaximumTextLength};
    QStringList answers[2];
    int side = 0;
    const auto [line, field] = onBoth([&](auto* w) {
        prepare(w, text, cursor, cursor);
        // Gives the preedit a caret at its end with length 1, which makes it visible; a length of
        // 0 would hide it.
        auto preeditEvent = [](const QString& p) {
            return QInputMethodEvent(
                p, {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, int(p.size()), 1)});
        };
        // Composing takes two events: the first shows the preedit and must leave the text as it
        // was, the second replaces the preedit or ends it.
        if (!firstPreedit.isEmpty()) {
            QInputMethodEvent first = preeditEvent(firstPreedit);
            QApplication::sendEvent(w, &first);
            QCOMPARE(w->text(), text);
        }
        QInputMethodEvent event = preeditEvent(preedit);
        event.setCommitString(commit, replaceFrom, replaceLength);
        QApplication::sendEvent(w, &event);
        QStringList& a = answers[side++];
        for (Qt::InputMethodQuery q : queries) {
            a << QString("%1: %2").arg(int(q)).arg(visible(w->inputMethodQuery(q).toString()));
        }
    });
    QCOMPARE(field, line);
    QCOMPARE(visible(field.text), visible(expText));
    QCOMPARE(answers[1], answers[0]);
}

// ---------------------------------------------------------------- drag and drop

void EditingTest::dropText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pos");
    QTest::addColumn<QString>("dropped");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("expText");
    QTest::newRow("into the middle") << "hello world" << 5 << "," << false << "hello, world";
    QTest::newRow("at the start") << "world" << 0 << "hello " << false << "hello world";
    QTest::newRow("beyond the end") << "ab" << 99 << "c" << false << "abc";
    QTest::newRow("line feeds kept") << "ab" << 1 << "x\ny\r\n" << false << "ax\ny\r\nb";
    QTest::newRow("into an empty field") << "" << 0 << "new" << false << "new";
    QTest::newRow("read-only takes nothing") << "ab" << 1 << "x" << true << "ab";
}

void EditingTest::dropText() {
    QFETCH(QString, text);
    QFETCH(int, pos);
    QFETCH(QString, dropped);
    QFETCH(bool, readOnly);
    QFETCH(QString, expText);
    // Needed before the point is worked out, because xFor() reads the text of the QLineEdit.
    line_->setText(text);
    // A `pos` greater than the length stands for a drop in the blank space after the text, three
    // pixels inside the right edge. In an empty field position 0 is not greater than the length,
    // so xFor() gives the x.
    const QPoint at(pos > text.size() ? line_->width() - 3 : xFor(pos), midY());
    bool accepted[2] = {};
    int side = 0;
    const auto [line, field] = onBoth([&](auto* w) {
        prepare(w, text, 0, 0);
        w->setReadOnly(readOnly);
        QMimeData data;
        data.setText(dropped);
        accepted[side++] = dropOn(w, at, &data);
    });
    QCOMPARE(field, line);
    // A read-only field must also refuse the drop itself, since the sender learns from the answer
    // whether its data was taken.
    QCOMPARE(accepted[1], accepted[0]);
    QCOMPARE(visible(field.text), visible(expText));
}

// EditField-only: a file from a file manager brings its local path, where
// QLineEdit would take the URL's text or nothing.
void OwnBehaviourTest::dropFile_data() {
    QTest::addColumn<bool>("withText");
    QTest::newRow("uri list only") << false;
    QTest::newRow("uri list and the URL as text") << true;
}

void OwnBehaviourTest::dropFile() {
    QFETCH(bool, withText);
    field_->setText("ab");
    // The caret is at 0 and the drop goes to 1, so the result shows that the path lands under the
    // pointer and not at the caret.
    field_->setCursorPosition(0);
    QMimeData data;
    // The %20 has to come out as a blank: the local path is "/tmp/a b.pdf".
    data.setUrls({QUrl("file:///tmp/a%20b.pdf")});
    if (withText) {
        // File managers may send the URL as plain text too. The path must win over it, so both
        // rows expect the same result.
        data.setText("file:///tmp/a%20b.pdf");
    }
    // Only there for xFor() to measure on; nothing is dropped on the QLineEdit.
    line_->setText("ab");
    const QPoint at(xFor(1), midY());
    QVERIFY(dropOn(field_, at, &data));
    QCOMPARE(field_->text(), QString("a/tmp/a b.pdfb"));
}

// ---------------------------------------------------------------- look

void EditingTest::look_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<bool>("readOnly");
    // Each look is drawn twice, since the frame, the caret and the colours of a selection depend
    // on the focus. The suffix keeps the names of the rows apart.
    for (bool focused : {false, true}) {
        const char* f = focused ? "focused" : "not focused";
        QTest::addRow("empty, %s", f) << "" << 0 << 0 << focused << false;
        QTest::addRow("short text, %s", f) << "Hello, world" << 5 << 5 << focused << false;
        QTest::addRow("selection, %s", f) << "Hello, world" << 2 << 9 << focused << false;
        QTest::addRow("read-only with a selection, %s", f)
            << "Hello, world" << 0 << 5 << focused << true;
        QTest::addRow("Hebrew, %s", f) << u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"_qs
                                       << 3 << 3 << focused << false;
        QTest::addRow("mixed with a selection, %s", f)
            << u"abc \u05E9\u05DC\u05D5\u05DD def"_qs << 2 << 6 << focused << false;
        // Eleven characters ten times over make 110, far more than 220 pixels can show, so the
        // caret at 110 forces both widgets to scroll to the same offset.
        QTest::addRow("scrolled to the cursor at the end, %s", f)
            << QString("0123456789 ").repeated(10) << 110 << 110 << focused << false;
    }
}

// Pixel for pixel the same as a QLineEdit of the same size, font, palette and
// style.
void EditingTest::look() {
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, cursor);
    QFETCH(bool, focused);
    QFETCH(bool, readOnly);
    QImage shots[2];
    int side = 0;
    onBoth([&](auto* w) {
        w->setReadOnly(readOnly);
        prepare(w, text, anchor, cursor);
        if (focused) {
            // Here the focus is part of what is compared, so an inactive window is a failure and
            // not just a note as in init().
            QVERIFY(host_->isActiveWindow());
            QTRY_VERIFY(w->hasFocus());
        } else {
            // onBoth() has just given the widget the focus, so it has to be taken away again for
            // these rows.
            w->clearFocus();
            QTRY_VERIFY(!w->hasFocus());
        }
        // Both are brought to one pixel format, so that the comparison is about colours and not
        // about how the platform stores them.
        shots[side++] = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    });
    if (shots[1] != shots[0]) {
        const QString dir = QDir::tempPath() + "/tst_editing-look";
        QDir().mkpath(dir);
        // The name of the row contains commas and blanks; every run of characters that are not
        // letters, digits or underscores becomes one underscore, so that it can serve as a file
        // name.
        const QString base =
            dir + "/" + QApplication::style()->name() + "-" +
            QString(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "_");
        shots[0].save(base + "-qlineedit.png");
        shots[1].save(base + "-editfield.png");
        QFAIL(qPrintable("the field looks different from QLineEdit: " + base + "-*.png"));
    }
}

// Uses two new widgets, because those of the fixture have a fixed size and a changed length limit,
// and this test is about what each class says of itself. The font is matched first, as the size
// hints follow it.
void EditingTest::sizeHints() {
    QLineEdit line;
    EditField field;
    line.setFont(field.font());
    QCOMPARE(field.sizeHint(), line.sizeHint());
    QCOMPARE(field.minimumSizeHint(), line.minimumSizeHint());
    QCOMPARE(field.sizePolicy(), line.sizePolicy());
    QCOMPARE(field.focusPolicy(), line.focusPolicy());
    QCOMPARE(field.testAttribute(Qt::WA_InputMethodEnabled),
             line.testAttribute(Qt::WA_InputMethodEnabled));
    QCOMPARE(field.acceptDrops(), line.acceptDrops());
    QCOMPARE(field.cursor().shape(), line.cursor().shape());
}

// ---------------------------------------------------------------- accessibility

namespace {
// Puts everything a reader can ask into a list of lines, so that a difference shows up as the line
// that differs. A missing interface is an answer too and ends the list early.
QStringList accessibleAnswers(QWidget* w) {
    QStringList out;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    if (!a) {
        return {"no interface"};
    }
    out << QString("role %1").arg(int(a->role()));
    out << "value " + visible(a->text(QAccessible::Value));
    out << QString("editable %1").arg(a->state().editable);
    out << QString("focusable %1").arg(a->state().focusable);
    QAccessibleTextInterface* t = a->textInterface();
    if (!t) {
        return out << "no text interface";
    }
    const int n = t->characterCount();
    out << QString("count %1 cursor %2 selections %3")
               .arg(n)
               .arg(t->cursorPosition())
               .arg(t->selectionCount());
    if (t->selectionCount() > 0) {
        // Starts at -1 so that an interface that does not fill in the offsets shows in the output
        // instead of leaving values that look plausible.
        int s = -1;
        int e = -1;
        t->selection(0, &s, &e);
        out << QString("selection %1 %2").arg(s).arg(e);
    }
    out << "all " + visible(t->text(0, n));
    for (QAccessible::TextBoundaryType b : {QAccessible::CharBoundary, QAccessible::WordBoundary}) {
        // QLineEdit's own interface (Qt 6.4) never returns from the word at
        // the offset just past the end: no question a reader needs, so none
        // asked.
        const int last = b == QAccessible::WordBoundary ? n - 1 : n;
        // For an empty text the characters are still asked about at offset 0, while for words the
        // last offset is -1 and the loop does not run.
        for (int offset = 0; offset <= last; ++offset) {
            int s = -1;
            int e = -1;
            const QString at = t->textAtOffset(offset, b, &s, &e);
            QString line = QString("%1@%2 at \"%3\" %4-%5")
                               .arg(int(b))
                               .arg(offset)
                               .arg(visible(at))
                               .arg(s)
                               .arg(e);
            const QString before = t->textBeforeOffset(offset, b, &s, &e);
            line += QString(" before \"%1\" %2-%3").arg(visible(before)).arg(s).arg(e);
            const QString after = t->textAfterOffset(offset, b, &s, &e);
            line += QString(" after \"%1\" %2-%3").arg(visible(after)).arg(s).arg(e);
            out << line;
        }
    }
    return out;
}
} // namespace

void EditingTest::accessibleText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("cursor");
    QTest::newRow("words") << "one two, three" << 4 << 4;
    QTest::newRow("selection") << "one two, three" << 2 << 6;
    QTest::newRow("empty") << "" << 0 << 0;
    QTest::newRow("Hebrew") << u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"_qs << 1 << 1;
    QTest::newRow("emoji") << u"a\U0001F600 b"_qs << 0 << 0;
}

// What a screen reader hears of the field, as it hears it of QLineEdit.
void EditingTest::accessibleText() {
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, cursor);
    // Both widgets are prepared before either is asked, and nothing here waits for the focus, as
    // the answers are read from the interface directly.
    prepare(line_, text, anchor, cursor);
    prepare(field_, text, anchor, cursor);
    const QStringList field = accessibleAnswers(field_);
    QCOMPARE(field, accessibleAnswers(line_));
    QCOMPARE(field.first(), QString("role %1").arg(int(QAccessible::EditableText)));

    // The second half goes the other way: the caret and the selection are set through the
    // interface, and the widgets must then show the same state.
    for (QWidget* w : {static_cast<QWidget*>(line_), static_cast<QWidget*>(field_)}) {
        QAccessibleTextInterface* t = QAccessible::queryAccessibleInterface(w)->textInterface();
        t->setCursorPosition(int(text.size()));
        // There is no first character to select in an empty text.
        if (!text.isEmpty()) {
            t->setSelection(0, 0, 1);
        }
    }
    QCOMPARE(observe(field_), observe(line_));
}

void EditingTest::accessibleEditing_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("arg");
    QTest::addColumn<QString>("expText");
    QTest::newRow("insert") << "hello"
                            << "insert" << 2 << 0 << "XY"
                            << "heXYllo";
    QTest::newRow("insert at the end") << "hello"
                                       << "insert" << 5 << 0 << "!"
                                       << "hello!";
    // The end is exclusive: 1 to 3 covers "el", which leaves "hlo".
    QTest::newRow("delete") << "hello"
                            << "delete" << 1 << 3 << ""
                            << "hlo";
    QTest::newRow("replace") << "hello"
                             << "replace" << 0 << 4 << "J"
                             << "Jo";
    QTest::newRow("replace with a line feed") << "ab"
                                              << "replace" << 1 << 2 << "\n"
                                              << "a\n";
}

void EditingTest::accessibleEditing() {
    QFETCH(QString, text);
    QFETCH(QString, op);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, arg);
    QFETCH(QString, expText);
    const auto [line, field] = onBoth([&](auto* w) {
        prepare(w, text, 0, 0);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        // Without an interface the next line would use a null pointer; the check ends this
        // widget's run instead.
        QVERIFY(a);
        QAccessibleEditableTextInterface* e = a->editableTextInterface();
        QVERIFY(e);
        if (op == "insert") {
            e->insertText(start, arg);
        } else if (op == "delete") {
            e->deleteText(start, end);
        } else {
            e->replaceText(start, end, arg);
        }
    });
    // Compares the texts and not the whole observed state as the other tests do, because the caret
    // and the undo history are expected to differ.
    QCOMPARE(visible(field.text), visible(line.text));
    QCOMPARE(visible(field.text), visible(expText));
    // QLineEdit sets its whole text anew, which forgets the undo history and
    // puts the cursor at the end; the field edits in place, as typing does,
    // so that a screen reader's edit costs what it changes and can be undone.
    QVERIFY(field.undo);
    // The caret ends behind what was put in: inserting "XY" at 2 gives 4, replacing 0 to 4 with
    // "J" gives 1, and deleting from 1 leaves it at 1.
    QCOMPARE(field.cursor, start + static_cast<int>(op == "delete" ? 0 : arg.size()));
}

// ---------------------------------------------------------------- large text

// EditField-only: 100 MB on one line held whole and edited at its end; the
// field shows the start of a new text with the cursor at 0, where QLineEdit
// puts it at the end.
void OwnBehaviourTest::largeText() {
    field_->setText("short");
    QCOMPARE(field_->cursorPosition(), 0);

    // A unit of 61 characters with a tab, a Hebrew word and a line feed, so that the large text
    // mixes directions and control characters instead of being plain ASCII.
    const QString line = QString("Lorem ipsum dolor sit amet, consectetur adipiscing elit\t"
                                 "\u05E9\u05DC\u05D5\u05DD\n");
    // 50,000,000 / 61 gives 819,672 repeats, which is 49,999,992 characters, or about 100 MB at
    // two bytes each. The division rounds down, hence the lower bound in the next check.
    const QString text = line.repeated(50'000'000 / line.size());
    QVERIFY(text.size() >= 49'000'000);
    QElapsedTimer clock;
    clock.start();
    focus(field_);
    field_->setText(text);
    QCOMPARE(field_->cursorPosition(), 0);
    // QVERIFY and not QCOMPARE for texts of this size: it needs only the result of the comparison,
    // where QCOMPARE would format both texts for its message.
    QVERIFY(field_->text() == text);
    QTest::keyClick(field_, Qt::Key_End);
    QCOMPARE(field_->cursorPosition(), text.size());
    QTest::keyClicks(field_, "xy");
    QCOMPARE(field_->text().size(), text.size() + 2);
    // Compares everything before the typed characters through a view, which saves another copy of
    // the whole text. The view points into the temporary string that text() returns, which lives
    // until the end of this expression.
    QVERIFY(QStringView(field_->text()).first(text.size()) == text);
    QVERIFY(field_->text().endsWith("xy"));
    QTest::keyClick(field_, Qt::Key_Backspace);
    QTest::keyClick(field_, Qt::Key_Backspace);
    QVERIFY(field_->text() == text);
    // The caret is at the end after the two Backspaces, so this selects everything, and the
    // selection starts at 0.
    QTest::keyClick(field_, Qt::Key_Home, Qt::ShiftModifier);
    QCOMPARE(field_->selectionStart(), 0);
    QCOMPARE(field_->selectedText().size(), text.size());
    // Draws the field with all of the text selected. The picture is not checked; the call puts the
    // painting into the measured time.
    field_->grab();
    qInfo("100 MB set, edited and drawn in %lld ms", qint64(clock.elapsed()));
}

// The first argument chooses the group: "parity" or "own"; the rest go to
// QtTest, after QApplication has taken its own (-style).
int main(int argc, char** argv) {
    // Comes before the arguments are looked at, because QApplication removes the options it knows,
    // such as -style NAME, from argv and lowers argc. The group is therefore argv[1] even when
    // -style was given before it.
    QApplication app(argc, argv);
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    if (argc < 2 || (qstrcmp(argv[1], "parity") != 0 && qstrcmp(argv[1], "own") != 0)) {
        qCritical("usage: %s parity|own [-style NAME] [QtTest arguments]", argv[0]);
        return 2;
    }
    const bool own = qstrcmp(argv[1], "own") == 0;
    // QtTest expects the program's name first, so it is kept and only the group is left out. For
    // "parity keys" the list becomes the name and "keys", which runs that one function.
    std::vector<char*> rest{argv[0]};
    rest.insert(rest.end(), argv + 2, argv + argc);
    const int n = int(rest.size());
    if (own) {
        OwnBehaviourTest test;
        // qExec() returns 0 when everything passed, and otherwise a number that becomes the exit
        // status of the program.
        return QTest::qExec(&test, n, rest.data());
    }
    EditingTest test;
    return QTest::qExec(&test, n, rest.data());
}
#include "tst_editing.moc"
