/*
 * A Qt widget that shows and edits one line of text in the manner of a line edit. The buffer holds
 * the text, cursor, selection and undo history, the view lays the text out, and the field ties
 * both to style, focus, timers, clipboard and accessibility. Slots change the buffer, then
 * finishChange() compares the state from before with the one after to decide which signals and
 * repaints follow. Geometry and painting go through view(), which first hands over the current
 * font, width and direction. Whether the cursor is drawn depends on focus, selection, composition
 * and the blink timer together.
 */
#include "gui/edit/EditField.h"

#include "gui/edit/EditFieldAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionFrame>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <optional>

namespace gui {

namespace {

// Focus moves that the user or the program makes within the window. The
// window losing activation or a popup (a context menu, say) taking the focus
// for a moment is no leaving of the field.
bool isMoveWithinWindow(Qt::FocusReason reason) {
    switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::MouseFocusReason:
    case Qt::ShortcutFocusReason:
    // setFocus() called without a reason reports this one, so moves made by the program count too.
    case Qt::OtherFocusReason:
        return true;
    default:
        return false;
    }
}

// A menu shows what follows a tab in an action's text in its shortcut column. The result is only
// text to append to a label: it binds no key, and it is empty where the application or platform
// hides shortcuts in context menus.
QString accelerator(QKeySequence::StandardKey key) {
    if (QCoreApplication::testAttribute(Qt::AA_DontShowShortcutsInContextMenus) ||
        !QGuiApplication::styleHints()->showShortcutsInContextMenus())
        return {};
    return QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::NativeText);
}

// A theme without this icon leaves the action as it is, with its text alone.
void setActionIcon(QAction* action, const QString& name) {
    const QIcon icon = QIcon::fromTheme(name);
    if (!icon.isNull())
        action->setIcon(icon);
}

// Looks the label up in QLineEdit's translation context, so that Qt's own translations serve this
// menu as well.
QString lineEditText(const char* source) {
    return QCoreApplication::translate("QLineEdit", source);
}

// QLineEdit's own margins between the style's contents rectangle and the text.
constexpr int horizontalMargin = 2;
constexpr int verticalMargin = 1;

} // namespace

EditField::EditField(QWidget* parent) : QWidget(parent) {
    installEditFieldAccessibility();
    setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed, QSizePolicy::LineEdit));
    setBackgroundRole(QPalette::Base);
    setAttribute(Qt::WA_KeyCompression);
    // Move events then arrive with no button held down too.
    setMouseTracking(true);
    setAcceptDrops(true);
    setAttribute(Qt::WA_MacShowFocusRect);
    // Plain text in these fonts needs no shaping; Qt still shapes the
    // scripts that do.
    QFont unshaped;
    unshaped.setStyleStrategy(QFont::PreferNoShaping);
    setFont(unshaped);
}

EditField::~EditField() = default;

int EditField::maxLength() const {
    return std::numeric_limits<int>::max();
}

// Gives -1, not 0, when nothing is selected, in line with the buffer's selectionStart() and
// selectionEnd().
int EditField::selectionLength() const {
    return buffer_.hasSelection() ? buffer_.selectionEnd() - buffer_.selectionStart() : -1;
}

EditField::State EditField::state() const {
    return {buffer_.revision(), buffer_.cursor(), buffer_.selectionStart(), buffer_.selectionEnd()};
}

// Reports the difference between two states, in a fixed order: text, then selection, then cursor.
// The state after is taken once, before the first signal, so the flags and the cursor positions
// sent stay those of this change even if a slot changes the field again. Where nothing differs,
// nothing is emitted or repainted.
void EditField::finishChange(const State& before, bool edited) {
    const State after = state();
    const bool textChange = after.revision != before.revision;
    const bool selectionChange =
        after.selStart != before.selStart || after.selEnd != before.selEnd || selectionTold_;
    // Reset before any signal goes out, so that a change made by a slot does not report a
    // selection on the strength of this flag.
    selectionTold_ = false;
    const bool cursorChange = after.cursor != before.cursor;
    if (textChange) {
        const QString& now = buffer_.text();
        if (QAccessible::isActive()) {
            // Position 0 and two empty strings: the event says that the text changed, without
            // carrying the old or new characters.
            QAccessibleTextUpdateEvent ev(this, 0, QString(), QString());
            QAccessible::updateAccessibility(&ev);
        }
        // Only a real change of the text touches the flag: an edit sets it, a text set by
        // setText() clears it. It is set before the signals, so slots already see the new value.
        modified_ = edited;
        if (edited)
            emit textEdited(now);
        emit textChanged(now);
    }
    if (selectionChange) {
        // During a composition the cursor's visibility is left as it is. Otherwise a selection
        // leaves the choice to the style, and without one the cursor shows exactly when the field
        // has the focus.
        if (preedit_.isEmpty()) {
            setCursorVisible(buffer_.hasSelection() ? cursorShownInSelection() : hasFocus());
        }
        emit selectionChanged();
        if (QAccessible::isActive()) {
            QAccessibleTextSelectionEvent ev(this, buffer_.selectionStart(),
                                             buffer_.selectionEnd());
            ev.setCursorPosition(buffer_.cursor());
            QAccessible::updateAccessibility(&ev);
        }
    }
    if (cursorChange) {
        emit cursorPositionChanged(before.cursor, after.cursor);
        if (QAccessible::isActive()) {
            QAccessibleTextCursorEvent ev(this, after.cursor);
            QAccessible::updateAccessibility(&ev);
        }
    }
    if (textChange || selectionChange || cursorChange) {
        update();
        updateMicroFocus();
    }
}

void EditField::setText(const QString& text) {
    // The temporary copy selects the overload for rvalues instead of calling this one again. It
    // shares the characters, so nothing is duplicated at this point.
    setText(QString(text));
}

// The composition must be dropped from both the field and the view before finishChange() runs,
// since that leaves the cursor's visibility alone while preedit_ is not empty. Passing false there
// means textChanged() is emitted but textEdited() is not.
void EditField::setText(QString&& text) {
    const State before = state();
    preedit_.clear();
    view_.setPreedit({}, 0, {});
    // A new text shows from its beginning, so that the first words of a
    // result are what the user sees.
    buffer_.setText(std::move(text), 0);
    if (hasFocus())
        QGuiApplication::inputMethod()->reset();
    finishChange(before, false);
}

void EditField::clear() {
    if (hasFocus())
        QGuiApplication::inputMethod()->reset();
    // Clearing selects the whole text and removes it, and tells of that
    // selection as QLineEdit does.
    selectionTold_ = buffer_.size() > 0;
    change([&] { buffer_.clear(); }, false);
}

void EditField::moveCursor(int pos, bool mark) {
    change([&] { buffer_.moveCursor(pos, mark); });
}

// A position outside the text is ignored here, while moveCursor() has the buffer clamp it: in a
// text of 3 characters, setCursorPosition(5) does nothing and moveCursor(5, false) goes to 3.
void EditField::setCursorPosition(int pos) {
    if (pos < 0 || pos > buffer_.size())
        return;
    change([&] { buffer_.moveCursor(pos, false); });
}

// The cursor ends where the selection was drawn to, and a negative length selects backwards: start
// 5 with length -2 selects 3 to 5 and puts the cursor at 3. An end beyond the text is cut to it.
void EditField::setSelection(int start, int length) {
    if (start < 0 || start > buffer_.size())
        return;
    change([&] { buffer_.setSelection(start, length); });
}

void EditField::selectAll() {
    change([&] { buffer_.selectAll(); });
}

void EditField::deselect() {
    change([&] { buffer_.deselect(); });
}

void EditField::setReadOnly(bool readOnly) {
    if (readOnly_ == readOnly)
        return;
    readOnly_ = readOnly;
    setAttribute(Qt::WA_MacShowFocusRect, !readOnly);
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
    setCursor(readOnly ? Qt::ArrowCursor : Qt::IBeamCursor);
    QEvent event(QEvent::ReadOnlyChange);
    QCoreApplication::sendEvent(this, &event);
    // Has to follow the assignment of readOnly_, which decides there whether the blink timer runs.
    updateBlinking();
    update();
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        // The bits set here name which states changed, not their new values, so this is true when
        // the field becomes editable as well.
        changed.readOnly = true;
        QAccessibleStateChangeEvent ev(this, changed);
        QAccessible::updateAccessibility(&ev);
    }
}

void EditField::insert(const QString& text) {
    change([&] { buffer_.insert(text); });
}

void EditField::backspace() {
    change([&] { buffer_.backspace(); });
}

void EditField::del() {
    change([&] { buffer_.del(); });
}

// The buffer already starts a new undo group before it removes a selection; the call to separate()
// afterwards also keeps what is typed next out of this one.
void EditField::deleteSelected() {
    if (readOnly_ || !buffer_.hasSelection())
        return;
    change([&] {
        buffer_.removeSelection();
        buffer_.separate();
    });
}

void EditField::home(bool mark) {
    moveCursor(0, mark);
}

void EditField::end(bool mark) {
    moveCursor(buffer_.size(), mark);
}

// Steps go by what the user sees as one character: over a surrogate pair followed by a letter, two
// steps from 0 reach 2, then 3. A negative count goes backwards, and both directions stop at the
// ends of the text. The cursor itself moves once, after the loops, so listeners hear of one move
// however many steps were taken.
void EditField::cursorForward(bool mark, int steps) {
    int c = buffer_.cursor();
    for (; steps > 0; --steps)
        c = buffer_.nextCharacter(c);
    for (; steps < 0; ++steps)
        c = buffer_.previousCharacter(c);
    moveCursor(c, mark);
}

void EditField::cursorBackward(bool mark, int steps) {
    cursorForward(mark, -steps);
}

// In "foo, bar" the steps from 0 stop at 3, before the comma, then at 5, past the comma and the
// blank, then at the end, 8. The way back from 8 stops at 5, 3 and 0.
void EditField::cursorWordForward(bool mark) {
    moveCursor(buffer_.nextWord(buffer_.cursor()), mark);
}

void EditField::cursorWordBackward(bool mark) {
    moveCursor(buffer_.previousWord(buffer_.cursor()), mark);
}

void EditField::undo() {
    if (readOnly_)
        return;
    change([&] { buffer_.undo(); });
}

void EditField::redo() {
    if (readOnly_)
        return;
    change([&] { buffer_.redo(); });
}

void EditField::copyTo(int mode) const {
    // With the whole text selected this shares the buffer's own characters; a shorter selection is
    // a copy already.
    QString t = buffer_.selectedText();
    // The clipboard gets characters of its own: sharing the field's would
    // make the next keystroke copy the whole text.
    if (t.isSharedWith(buffer_.text()))
        t = QString(t.constData(), t.size());
    // With nothing selected the clipboard keeps what it holds.
    if (!t.isEmpty())
        QGuiApplication::clipboard()->setText(t, static_cast<QClipboard::Mode>(mode));
}

void EditField::copy() const {
    copyTo(QClipboard::Clipboard);
}

// Copying comes first, as del() takes the selection away. The test matters as well: without a
// selection del() would erase the character after the cursor.
void EditField::cut() {
    if (buffer_.hasSelection()) {
        copy();
        del();
    }
}

// An empty clipboard still replaces a selection, which then is simply removed; with neither text
// nor selection nothing happens.
void EditField::pasteFrom(int mode) {
    const QString clip = QGuiApplication::clipboard()->text(static_cast<QClipboard::Mode>(mode));
    if (!clip.isEmpty() || buffer_.hasSelection()) {
        // A paste undoes on its own, apart from what was typed around it.
        change([&] {
            buffer_.separate();
            buffer_.insert(clip);
            buffer_.separate();
        });
    }
}

void EditField::paste() {
    if (!readOnly_)
        pasteFrom(QClipboard::Clipboard);
}

void EditField::setShowControlCharacters(bool on) {
    if (view_.showControls() == on)
        return;
    view_.setShowControls(on);
    update();
}

// ---------------------------------------------------------------------------
// The line

QRect EditField::contentsRectForText() const {
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    return style()->subElementRect(QStyle::SE_LineEditContents, &opt, this);
}

// The text line centred in the style's contents rectangle. The added 1 puts an odd spare pixel
// above the text: a height of 20 with a font height of 15 gives (20 - 15 + 1) / 2 = 3 pixels above
// and 2 below.
QRect EditField::lineRect() const {
    const QRect r = contentsRectForText();
    const QFontMetrics fm = fontMetrics();
    const int vscroll = r.y() + (r.height() - fm.height() + 1) / 2;
    return QRect(r.x() + horizontalMargin, vscroll, r.width() - 2 * horizontalMargin, fm.height());
}

// The view, told of what of the widget it lays out with.
TextView& EditField::view() const {
    // Handed over on each call, so code that measures or draws should come through here; view_ is
    // used directly only where the layout's inputs do not matter.
    view_.setFont(font());
    view_.setWidth(lineRect().width());
    view_.setDefaultDirection(layoutDirection());
    return view_;
}

int EditField::xToPos(int x, QTextLine::CursorPosition betweenOrOn) const {
    return view().positionAt(x - lineRect().x(), betweenOrOn);
}

int EditField::cursorPositionAt(const QPoint& pos) {
    return xToPos(pos.x());
}

QRect EditField::cursorRect() const {
    TextView& v = view();
    v.layOutAsShown();
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    const int width = style()->pixelMetric(QStyle::PM_TextCursorWidth, &opt, this);
    const QRect line = lineRect();
    // Wider than the cursor, since this is also the area repainted when it blinks or hides. With
    // the cursor at x 40 and 1 pixel wide, it covers 35 to 44: five pixels to the left and four to
    // the right.
    return QRect(line.x() + v.cursorX() - 5, line.y(), width + 9, v.lineHeight() + 1);
}

// The view answers in coordinates of the line, moved here to those of the widget. Without a span
// for the position the result is a null rectangle.
QRect EditField::characterRect(int pos) const {
    const std::optional<QRect> span = view().characterSpan(pos);
    return span ? span->translated(lineRect().topLeft()) : QRect();
}

void EditField::setCursorVisible(bool visible) {
    if (cursorVisible_ == visible)
        return;
    cursorVisible_ = visible;
    update(cursorRect());
}

// Restarts the blinking from its visible phase. The style hint gives the time of a whole cycle, so
// 1000 ms means a toggle every 500 ms. Below 2 the timer stays off and the cursor is steady, since
// blinkOn_ is left true.
void EditField::updateBlinking() {
    blinkTimer_.stop();
    if (hasFocus() && !readOnly_) {
        const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
        if (flashTime >= 2)
            blinkTimer_.start(flashTime / 2, this);
    }
    blinkOn_ = true;
    update(cursorRect());
}

bool EditField::cursorShownInSelection() const {
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    return style()->styleHint(QStyle::SH_BlinkCursorWhenTextSelected, &opt, this);
}

// The focused field's cursor starts blinking; the style says whether it shows
// over a selection, and a composition in progress hides it.
void EditField::startCursor() {
    updateBlinking();
    if ((!buffer_.hasSelection() && preedit_.isEmpty()) || cursorShownInSelection())
        setCursorVisible(true);
}

// Painting, cursor width, size hints and the text's rectangle all start from this option, so that
// the style answers each of them for the same frame and state.
void EditField::initStyleOption(QStyleOptionFrame* option) const {
    option->initFrom(this);
    option->rect = contentsRect();
    option->lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, option, this);
    option->midLineWidth = 0;
    option->state |= QStyle::State_Sunken;
    if (readOnly_)
        option->state |= QStyle::State_ReadOnly;
    option->features = QStyleOptionFrame::None;
}

void EditField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &p, this);
    const QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    // Set after the panel is drawn, so that the frame is painted whole while long text stays
    // inside the contents rectangle.
    p.setClipRect(r);
    const QPalette pal = palette();
    p.setPen(pal.text().color());
    const QPoint line = lineRect().topLeft();
    TextView& v = view();
    v.draw(&p, line, pal, r);
    // Visibility and blink phase are separate: cursorVisible_ follows focus and selection, while
    // blinkOn_ flips with the timer.
    if (cursorVisible_ && !readOnly_ && blinkOn_ && !hideCursor_) {
        const int width = style()->pixelMetric(QStyle::PM_TextCursorWidth, &panel, this);
        v.drawCursor(&p, line, width);
    }
}

// ---------------------------------------------------------------------------
// Focus, timers, other events

void EditField::focusInEvent(QFocusEvent* event) {
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
        event->reason() == Qt::ShortcutFocusReason) {
        // Entering by keyboard selects everything, ready to be typed over, but a selection already
        // there is kept. A mouse click does not select all.
        if (!buffer_.hasSelection())
            selectAll();
    }
    startCursor();
    update();
}

void EditField::focusOutEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    // The selection survives a switch to another window or an open popup, so a context menu can
    // still act on it.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        deselect();
    setCursorVisible(false);
    updateBlinking();
    QWidget::focusOutEvent(event);
    if (!isMoveWithinWindow(reason))
        return;
    // Qt has already made the new control the focus widget when the old one
    // hears of the move, and before the new one gets any event of its own.
    const QWidget* next = QApplication::focusWidget();
    // Clearing the focus, or moving it to another window, does not count as leaving.
    if (next && next != this && next->window() == window())
        emit exited();
}

void EditField::timerEvent(QTimerEvent* event) {
    if (event->timerId() == blinkTimer_.timerId()) {
        blinkOn_ = !blinkOn_;
        update(cursorRect());
    } else if (event->timerId() == tripleClickTimer_.timerId()) {
        // A basic timer repeats until stopped; stopping it at its first tick makes it a single
        // waiting period.
        tripleClickTimer_.stop();
    } else if (event->timerId() == dragTimer_.timerId()) {
        startDrag();
    } else {
        QWidget::timerEvent(event);
    }
}

bool EditField::event(QEvent* e) {
    switch (e->type()) {
    // Accepting this event makes Qt deliver the key to the field as an ordinary key press instead
    // of triggering a shortcut elsewhere.
    case QEvent::ShortcutOverride:
        if (!readOnly_ && overridesShortcut(static_cast<QKeyEvent*>(e)))
            e->accept();
        break;
    case QEvent::KeyRelease:
        // Starts the blink cycle anew, so the cursor is solid right after a key is let go.
        updateBlinking();
        break;
    case QEvent::WindowActivate:
        // Put off until control returns to the event loop, so that the focus is tested after the
        // activation has been handled. With the field as context, the call is dropped if the field
        // is destroyed first.
        QTimer::singleShot(0, this, [this] {
            if (!hasFocus() && buffer_.hasSelection())
                deselect();
        });
        break;
    case QEvent::ContextMenu:
        // Swallows the request while text is being composed, so no menu opens over the
        // composition.
        if (!preedit_.isEmpty())
            return true;
        break;
    case QEvent::Show:
        // A field can hold the focus before it is shown; its cursor starts here.
        if (hasFocus())
            startCursor();
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

void EditField::changeEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::LayoutDirectionChange:
        view_.invalidate();
        update();
        break;
    case QEvent::ActivationChange:
        // Gaining or losing activation needs a repaint only where the palette has different
        // colours for the two.
        if (!palette().isEqual(QPalette::Active, QPalette::Inactive))
            update();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

QSize EditField::sizeHint() const {
    ensurePolished();
    const QFontMetrics fm(font());
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    const QMargins m = contentsMargins();
    // The height allows for a small icon even with a small font: a font height of 13 and an icon
    // size of 16 give max(13, max(14, 14)) = 14, plus 2 for the margins, before the contents
    // margins and the style's frame.
    const int h = std::max(fm.height(), std::max(14, iconSize - 2)) + 2 * verticalMargin + m.top() +
                  m.bottom();
    const int w =
        fm.horizontalAdvance(QLatin1Char('x')) * 17 + 2 * horizontalMargin + m.left() + m.right();
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &opt, QSize(w, h), this);
}

QSize EditField::minimumSizeHint() const {
    ensurePolished();
    const QFontMetrics fm = fontMetrics();
    const QMargins m = contentsMargins();
    const int h = fm.height() + std::max(2 * verticalMargin, fm.leading()) + m.top() + m.bottom();
    // Room for one character, the widest of the font.
    const int w = fm.maxWidth() + 2 * horizontalMargin + m.left() + m.right();
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &opt, QSize(w, h), this);
}

// ---------------------------------------------------------------------------
// Context menu

QMenu* EditField::createStandardContextMenu() {
    auto* popup = new QMenu(this);
    // The name QLineEdit gives its own menu, so that a style sheet or lookup by that name finds
    // this one too.
    popup->setObjectName(QStringLiteral("qt_edit_menu"));
    QAction* action = nullptr;
    if (!readOnly_) {
        action = popup->addAction(lineEditText("&Undo") + accelerator(QKeySequence::Undo));
        action->setEnabled(isUndoAvailable());
        setActionIcon(action, QStringLiteral("edit-undo"));
        connect(action, &QAction::triggered, this, &EditField::undo);

        action = popup->addAction(lineEditText("&Redo") + accelerator(QKeySequence::Redo));
        action->setEnabled(isRedoAvailable());
        setActionIcon(action, QStringLiteral("edit-redo"));
        connect(action, &QAction::triggered, this, &EditField::redo);

        popup->addSeparator();

        action = popup->addAction(lineEditText("Cu&t") + accelerator(QKeySequence::Cut));
        action->setEnabled(buffer_.hasSelection());
        setActionIcon(action, QStringLiteral("edit-cut"));
        connect(action, &QAction::triggered, this, &EditField::cut);
    }

    action = popup->addAction(lineEditText("&Copy") + accelerator(QKeySequence::Copy));
    action->setEnabled(buffer_.hasSelection());
    setActionIcon(action, QStringLiteral("edit-copy"));
    connect(action, &QAction::triggered, this, &EditField::copy);

    if (!readOnly_) {
        action = popup->addAction(lineEditText("&Paste") + accelerator(QKeySequence::Paste));
        action->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
        setActionIcon(action, QStringLiteral("edit-paste"));
        connect(action, &QAction::triggered, this, &EditField::paste);

        action = popup->addAction(lineEditText("Delete"));
        action->setEnabled(!buffer_.text().isEmpty() && buffer_.hasSelection());
        setActionIcon(action, QStringLiteral("edit-delete"));
        connect(action, &QAction::triggered, this, &EditField::deleteSelected);
    }

    if (!popup->isEmpty())
        popup->addSeparator();

    action = popup->addAction(lineEditText("Select All") + accelerator(QKeySequence::SelectAll));
    action->setEnabled(!buffer_.text().isEmpty() && !buffer_.allSelected());
    setActionIcon(action, QStringLiteral("edit-select-all"));
    connect(action, &QAction::triggered, this, &EditField::selectAll);

    popup->addSeparator();
    action = popup->addAction(tr("Show Control Characters"));
    action->setObjectName(QStringLiteral("showControlCharacters"));
    action->setCheckable(true);
    // Set before the connection is made, so that showing the current state does not call the slot.
    action->setChecked(view_.showControls());
    connect(action, &QAction::toggled, this, &EditField::setShowControlCharacters);
    return popup;
}

void EditField::contextMenuEvent(QContextMenuEvent* event) {
    if (QMenu* menu = createStandardContextMenu()) {
        // popup() returns while the menu is still open, so the menu has to delete itself when it
        // closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }
}

// ---------------------------------------------------------------------------

} // namespace gui
