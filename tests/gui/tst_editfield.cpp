// The edit field's exit event: when it comes, when it does not, and that it
// comes before the control taking the focus hears of anything; and that the
// field holds text of any length.
#include "gui/edit/EditBuffer.h"
#include "gui/edit/EditField.h"

#include <QtTest>

#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

using gui::EditField;

namespace {

// Notes the events of a control, in the order they arrive.
class EventLog : public QObject {
public:
    QStringList* log;
    QString name;
    EventLog(QStringList* l, QString n) : log(l), name(std::move(n)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusIn)
            log->append(name + " focus in");
        else if (event->type() == QEvent::MouseButtonPress)
            log->append(name + " press");
        else if (event->type() == QEvent::FocusOut)
            log->append(name + " focus out");
        return false;
    }
};

} // namespace

class EditFieldTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void exitedOnMove_data();
    void exitedOnMove();
    void clickOnButton();
    void notExited_data();
    void notExited();
    void noLengthLimit();
    void scrollsAsQLineEdit_data();
    void scrollsAsQLineEdit();
    void holdsAnyCharacter_data();
    void holdsAnyCharacter();
    void controlMarks_data();
    void controlMarks();
    void marksKeepPositions();
    void undoHistoryIsBounded();

private:
    void focusField();

    std::unique_ptr<QWidget> window_;
    QLineEdit* before_ = nullptr;
    EditField* field_ = nullptr;
    QPushButton* after_ = nullptr;
    QStringList log_;
};

void EditFieldTest::init() {
    log_.clear();
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    before_ = new QLineEdit;
    before_->setObjectName("before");
    field_ = new EditField;
    field_->setObjectName("field");
    after_ = new QPushButton("after");
    after_->setObjectName("after");
    layout->addWidget(before_);
    layout->addWidget(field_);
    layout->addWidget(after_);
    connect(field_, &EditField::exited, this, [this] {
        // The control taking the focus is already known, and nothing else.
        QWidget* focus = QApplication::focusWidget();
        log_.append("exited to " + (focus ? focus->objectName() : QString("nothing")));
    });
    connect(after_, &QPushButton::clicked, this, [this] { log_.append("after clicked"); });
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void EditFieldTest::cleanup() {
    window_.reset();
}

void EditFieldTest::focusField() {
    field_->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(field_->hasFocus());
    log_.clear();
}

void EditFieldTest::exitedOnMove_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("target");

    QTest::newRow("Tab") << "tab"
                         << "after";
    QTest::newRow("Shift+Tab") << "backtab"
                               << "before";
    QTest::newRow("focus set by the program") << "program"
                                              << "before";
    QTest::newRow("click into another field") << "click"
                                              << "before";
}

void EditFieldTest::exitedOnMove() {
    QFETCH(QString, how);
    QFETCH(QString, target);
    focusField();
    if (how == "tab")
        QTest::keyClick(field_, Qt::Key_Tab);
    else if (how == "backtab")
        QTest::keyClick(field_, Qt::Key_Backtab, Qt::ShiftModifier);
    else if (how == "program")
        before_->setFocus();
    else
        QTest::mouseClick(before_, Qt::LeftButton);
    QCOMPARE(log_, QStringList{"exited to " + target});
    QCOMPARE(QApplication::focusWidget()->objectName(), target);
}

void EditFieldTest::clickOnButton() {
    EventLog events(&log_, "after");
    after_->installEventFilter(&events);
    focusField();
    QTest::mouseClick(after_, Qt::LeftButton);
    QCOMPARE(log_,
             (QStringList{"exited to after", "after focus in", "after press", "after clicked"}));
}

void EditFieldTest::notExited_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("another window activated") << "window";
    QTest::newRow("popup menu") << "popup";
    QTest::newRow("window closed") << "close";
}

void EditFieldTest::notExited() {
    QFETCH(QString, how);
    focusField();
    if (how == "window") {
        QWidget other;
        other.setObjectName("other");
        auto* edit = new QLineEdit(&other);
        edit->setObjectName("otherEdit");
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTRY_VERIFY(edit->hasFocus());
    } else if (how == "popup") {
        // The field hears of the popup as a focus loss of its own.
        QStringList events;
        EventLog fieldEvents(&events, "field");
        field_->installEventFilter(&fieldEvents);
        QMenu menu;
        menu.addAction("item");
        menu.popup(window_->mapToGlobal(QPoint(10, 10)));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        QTRY_COMPARE(events, QStringList{"field focus out"});
        menu.close();
    } else {
        window_->close();
    }
    QTest::qWait(20);
    QCOMPARE(log_, QStringList());
}

void EditFieldTest::noLengthLimit() {
    QCOMPARE(field_->maxLength(), std::numeric_limits<int>::max());
    QString text;
    text.reserve(200000);
    for (int i = 0; i < 200000; ++i)
        text.append(QChar(u'a' + i % 26));
    field_->setText(text);
    QCOMPARE(field_->text().size(), text.size());
    QCOMPARE(field_->text(), text);
    field_->end(false);
    field_->insert("!");
    QCOMPARE(field_->text(), text + "!");
}

namespace {

// Types characters that QTest's key tables do not know.
void typeText(QWidget* w, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

QString repeatedWords(const QStringList& words, int length) {
    QString text;
    for (int i = 0; text.size() < length; ++i) {
        text += words[i % words.size()];
        text += u' ';
    }
    return text;
}

} // namespace

// A text far longer than the field, scrolled by keys: the field lays out only
// a stretch of it, and must still show exactly what QLineEdit shows.
void EditFieldTest::scrollsAsQLineEdit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("keys");

    const QString latin = repeatedWords({"alpha", "beta", "gamma", "delta", "epsilon"}, 20000);
    const QString hebrew = repeatedWords({"שלום", "עולם", "ספר", "מילה"}, 20000);
    const QString mixed = repeatedWords({"page", "42", "שלום", "Grüße", "x\u0301"}, 20000);
    // Tabs are left out: they stop at multiples of a distance from the start
    // of the laid-out stretch, which in a long text is not the start of the text.
    const QString lines = QString("line one\nline two\r\n\fpage two ").repeated(700);
    for (const auto& [name, text] :
         {std::pair{"latin", latin}, {"hebrew", hebrew}, {"mixed", mixed}, {"controls", lines}}) {
        const QByteArray n(name);
        QTest::newRow(n + ": End") << text << "End";
        QTest::newRow(n + ": End, Home") << text << "End Home";
        QTest::newRow(n + ": End, then left by words") << text << "End WordLeft*40";
        QTest::newRow(n + ": right by words past the view") << text << "WordRight*30";
        QTest::newRow(n + ": right, then back") << text << "WordRight*30 WordLeft*35";
        QTest::newRow(n + ": End, erase and type") << text << "End Backspace*30 Type*12";
        QTest::newRow(n + ": select to the end, delete") << text << "WordRight*20 ShiftEnd Delete";
        QTest::newRow(n + ": Home, type") << text << "Type*20";
    }
}

void EditFieldTest::scrollsAsQLineEdit() {
    QFETCH(QString, text);
    QFETCH(QString, keys);
    window_.reset();
    QWidget window;
    auto* ours = new EditField(&window);
    auto* theirs = new QLineEdit(&window);
    theirs->setMaxLength(std::numeric_limits<int>::max());
    theirs->setFont(ours->font());
    ours->setGeometry(0, 0, 300, 21);
    theirs->setGeometry(0, 30, 300, 21);
    // Neither takes the focus, so that both draw the same frame and no cursor.
    ours->setFocusPolicy(Qt::NoFocus);
    theirs->setFocusPolicy(Qt::NoFocus);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ours->setText(text);
    theirs->setText(text);
    theirs->setCursorPosition(0);
    int step = 0;
    // The same stretch in view and the cursor in the same place. Glyphs may
    // sit a fraction of a pixel apart, since where a long text starts to be
    // laid out shifts them by less than a pixel.
    auto compare = [&] {
        QCOMPARE(ours->cursorPosition(), theirs->cursorPosition());
        QCOMPARE(ours->text(), theirs->text());
        const QString where = QString("after step %1 of '%2', cursor %3")
                                  .arg(step)
                                  .arg(keys)
                                  .arg(theirs->cursorPosition());
        theirs->grab();
        ours->grab();
        const int dx = ours->inputMethodQuery(Qt::ImCursorRectangle).toRect().x() -
                       theirs->inputMethodQuery(Qt::ImCursorRectangle).toRect().x();
        QVERIFY2(std::abs(dx) <= 2, qPrintable(where + QString(": cursor %1 px apart").arg(dx)));
        // Where runs of both directions meet, one point of the screen is two
        // places in the text, and either answer is right.
        const bool bidi = std::any_of(text.begin(), text.end(),
                                      [](QChar c) { return c.direction() == QChar::DirR; });
        for (int x = 4; x < 300 && !bidi; x += 37) {
            const int a = ours->cursorPositionAt(QPoint(x, 10));
            const int b = theirs->cursorPositionAt(QPoint(x, 10));
            // One character apart at most; "x" with its combining accent is two.
            QVERIFY2(std::abs(a - b) <= 2,
                     qPrintable(where + QString(": at x %1, %2 against %3").arg(x).arg(a).arg(b)));
        }
    };
    compare();
    if (QTest::currentTestFailed())
        return;
    for (const QString& key : keys.split(' ')) {
        const QStringList parts = key.split('*');
        const int times = parts.size() > 1 ? parts[1].toInt() : 1;
        for (int i = 0; i < times; ++i) {
            ++step;
            for (QWidget* w : {static_cast<QWidget*>(ours), static_cast<QWidget*>(theirs)}) {
                if (parts[0] == "End")
                    QTest::keyClick(w, Qt::Key_End);
                else if (parts[0] == "Home")
                    QTest::keyClick(w, Qt::Key_Home);
                else if (parts[0] == "WordLeft")
                    QTest::keyClick(w, Qt::Key_Left, Qt::ControlModifier);
                else if (parts[0] == "WordRight")
                    QTest::keyClick(w, Qt::Key_Right, Qt::ControlModifier);
                else if (parts[0] == "ShiftEnd")
                    QTest::keyClick(w, Qt::Key_End, Qt::ShiftModifier);
                else if (parts[0] == "Backspace")
                    QTest::keyClick(w, Qt::Key_Backspace);
                else if (parts[0] == "Delete")
                    QTest::keyClick(w, Qt::Key_Delete);
                else if (parts[0] == "Type")
                    typeText(w, text.isRightToLeft() ? QString("אב") : QString("wx"));
            }
            compare();
            if (QTest::currentTestFailed())
                return;
        }
    }
}

// Whatever the library returned is held, shown, edited and copied as it is.
void EditFieldTest::holdsAnyCharacter_data() {
    QTest::addColumn<QString>("text");
    const QChar nul(u'\0');
    QTest::newRow("NUL characters") << QString("a") + nul + "b" + nul + nul + "c";
    QTest::newRow("lone surrogates") << QString("x") + QChar(0xd800) + "y" + QChar(0xdc00) + "z";
    QTest::newRow("C0 controls and DEL") << QString("\x01\x02\r\n\f\t\x1b\x7f end");
    QTest::newRow("right-to-left marks")
        << QString::fromUtf8("abc \u200f\u202e שלום \u202c\u200e def");
    QTest::newRow("one long line") << QString("word ").repeated(400000);
}

void EditFieldTest::holdsAnyCharacter() {
    QFETCH(QString, text);
    for (bool pictures : {false, true}) {
        field_->setShowControlCharacters(pictures);
        field_->setText(text);
        QCOMPARE(field_->text(), text);
        QVERIFY(!field_->grab().isNull());
        field_->selectAll();
        field_->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        field_->end(false);
        QTest::keyClicks(field_, "!");
        field_->grab();
        QCOMPARE(field_->text(), text + "!");
        QTest::keyClick(field_, Qt::Key_Backspace);
        QCOMPARE(field_->text(), text);
        // A cursor that walks the whole short text steps over every
        // character and never lands inside a surrogate pair.
        if (text.size() < 100) {
            field_->home(false);
            int previous = -1;
            while (field_->cursorPosition() != previous) {
                previous = field_->cursorPosition();
                QTest::keyClick(field_, Qt::Key_Right);
                field_->grab();
            }
            QCOMPARE(field_->cursorPosition(), text.size());
        }
    }
}

namespace {

// What the mark of the character at `pos` inks: the columns of the grabbed
// field, in device pixels, where its cell differs from the background, and
// how many of its pixels are dark.
struct Ink {
    int columns = 0;
    int darkPixels = 0;
};

Ink markInk(EditField* field, int pos) {
    const QImage image = field->grab().toImage();
    const qreal dpr = image.devicePixelRatio();
    const QRect cell = field->characterRect(pos);
    const QRect device(qRound(cell.x() * dpr), qRound(cell.y() * dpr), qRound(cell.width() * dpr),
                       qRound(cell.height() * dpr));
    const QRgb base = field->palette().color(QPalette::Base).rgb();
    Ink ink;
    for (int x = device.left(); x <= device.right(); ++x) {
        bool inked = false;
        for (int y = device.top(); y <= device.bottom(); ++y) {
            const QRgb p = image.pixel(x, y);
            inked = inked || p != base;
            if (qGray(p) < 128)
                ++ink.darkPixels;
        }
        ink.columns += inked;
    }
    return ink;
}

} // namespace

void EditFieldTest::controlMarks_data() {
    QTest::addColumn<QChar>("control");
    for (const auto& [name, c] : {std::pair{"LF", u'\n'},
                                  {"CR", u'\r'},
                                  {"FF", u'\f'},
                                  {"TAB", u'\t'},
                                  {"NUL", u'\0'},
                                  {"ESC", char16_t(0x1b)},
                                  {"DEL", char16_t(0x7f)},
                                  {"C1 control", char16_t(0x85)}})
        QTest::newRow(name) << QChar(c);
}

// At the smallest size a field is set in, 8 points at 96 dpi, a mark is wide
// enough to read its name, and it scales with the screen: the program runs
// again with QT_SCALE_FACTOR=2. A page break is marked more strongly than a
// line break.
void EditFieldTest::controlMarks() {
    QFETCH(QChar, control);
    const qreal scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                            ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                            : 1.0;
    QCOMPARE(field_->devicePixelRatioF(), scale);
    QFont font = field_->font();
    font.setPointSize(8);
    field_->setFont(font);
    field_->setShowControlCharacters(true);
    field_->setText(QString("a") + control + "b");
    const QRect cell = field_->characterRect(1);
    QVERIFY2(cell.width() >= 12, qPrintable(QString("%1 px").arg(cell.width())));
    const Ink ink = markInk(field_, 1);
    QVERIFY2(ink.columns >= qRound(10 * scale),
             qPrintable(QString("%1 device px inked").arg(ink.columns)));

    field_->setText(QString("a\nb"));
    const Ink lineBreak = markInk(field_, 1);
    field_->setText(QString("a\fb"));
    const Ink pageBreak = markInk(field_, 1);
    QVERIFY2(
        pageBreak.darkPixels > 2 * lineBreak.darkPixels,
        qPrintable(QString("%1 against %2").arg(pageBreak.darkPixels).arg(lineBreak.darkPixels)));
}

// With the marks on, the cursor stops where it stops without them: a mark is
// one character to the keys, and a click on its left or right half puts the
// cursor before or after it.
void EditFieldTest::marksKeepPositions() {
    const QString text = QString("ab\ncd\r\n\fef\tgh\x1bij\x7f k") + QChar(0x85) + "l ok";
    field_->setText(text);
    focusField();
    auto walk = [&] {
        QList<int> stops;
        for (auto key : {Qt::Key_Right, Qt::Key_Left}) {
            for (auto modifier : {Qt::NoModifier, Qt::ControlModifier}) {
                key == Qt::Key_Right ? field_->home(false) : field_->end(false);
                for (int i = 0; i < text.size(); ++i) {
                    QTest::keyClick(field_, key, modifier);
                    stops << field_->cursorPosition();
                }
            }
        }
        QTest::keyClick(field_, Qt::Key_Home);
        QTest::keyClick(field_, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(field_, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(field_, Qt::Key_Right, Qt::ShiftModifier);
        stops << field_->selectionStart() << field_->selectionLength();
        return stops;
    };
    field_->setShowControlCharacters(false);
    const QList<int> plain = walk();
    field_->setShowControlCharacters(true);
    QCOMPARE(walk(), plain);
    QCOMPARE(field_->text(), text);

    field_->grab();
    for (int pos = 0; pos < text.size(); ++pos) {
        if (text[pos].category() != QChar::Other_Control)
            continue;
        const QRect cell = field_->characterRect(pos);
        const int y = cell.center().y();
        QCOMPARE(field_->cursorPositionAt(QPoint(cell.left() + cell.width() / 4, y)), pos);
        QCOMPARE(field_->cursorPositionAt(QPoint(cell.right() - cell.width() / 4, y)), pos + 1);
    }
}

// Undo keeps what it replaced once, as one string, and forgets the oldest
// groups of edits beyond its limit, never the newest one.
void EditFieldTest::undoHistoryIsBounded() {
    gui::EditBuffer buffer;
    buffer.setHistoryLimit(10);
    buffer.setText(QString(), 0);
    for (const char* typed : {"abcdefgh", "ijklmnop", "q"}) {
        buffer.insert(QString::fromLatin1(typed));
        buffer.separate();
    }
    for (const char* expected : {"abcdefghijklmnop", "abcdefgh"}) {
        QVERIFY(buffer.canUndo());
        buffer.undo();
        QCOMPARE(buffer.text(), QString(expected));
    }
    QVERIFY(!buffer.canUndo());

    // A replaced text larger than the limit can still be had back.
    buffer.setHistoryLimit(4);
    buffer.setText("0123456789", 0);
    buffer.selectAll();
    buffer.insert("x");
    buffer.undo();
    QCOMPARE(buffer.text(), QString("0123456789"));
    QVERIFY(buffer.canRedo());
    buffer.redo();
    QCOMPARE(buffer.text(), QString("x"));
}

QTEST_MAIN(EditFieldTest)
#include "tst_editfield.moc"
