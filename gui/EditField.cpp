/*
 * A single-line text field that follows QLineEdit's behaviour but lays out only a stretch of a
 * long text around the cursor. The text, cursor and selection live in a buffer; finishChange
 * compares its state before and after a change and sends the signals, accessibility events and
 * repaints that the difference calls for. The buffer also lists its edits, and applyChanges
 * carries the laid-out stretch through them before the layout is used. Positions in the text are
 * absolute, while those given to the layout count from windowStart_. Painting settles the
 * horizontal scrolling, by which mouse points are then mapped to positions.
 */
#include "gui/EditField.h"

#include "gui/EditFieldAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDrag>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionFrame>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <limits>

namespace gui {

namespace {

// QLineEdit's own margins between the style's contents rectangle and the text.
constexpr int horizontalMargin = 2;
constexpr int verticalMargin = 1;

// Up to this length, input methods get the whole text around the cursor as
// QLineEdit gives it; beyond, a stretch around the cursor, so that no query
// copies megabytes.
constexpr int surroundingTextLimit = 65536;

// Focus moves that the user or the program makes within the window. The
// window losing activation or a popup (a context menu, say) taking the focus
// for a moment is no leaving of the field.
bool isMoveWithinWindow(Qt::FocusReason reason) {
    switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::MouseFocusReason:
    case Qt::ShortcutFocusReason:
    case Qt::OtherFocusReason:
        return true;
    default:
        return false;
    }
}

// What follows a tab in a menu caption is drawn as its shortcut. It is only shown, not bound to
// anything, and it is left out where the application or the platform hides shortcuts in context
// menus.
QString accelerator(QKeySequence::StandardKey key) {
    if (QCoreApplication::testAttribute(Qt::AA_DontShowShortcutsInContextMenus) ||
        !QGuiApplication::styleHints()->showShortcutsInContextMenus())
        return {};
    return QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::NativeText);
}

void setActionIcon(QAction* action, const QString& name) {
    const QIcon icon = QIcon::fromTheme(name);
    if (!icon.isNull())
        action->setIcon(icon);
}

// Looks the caption up in QLineEdit's translation context, so that Qt's own translations serve
// where they are loaded. Without one the source text comes back as it is.
QString lineEditText(const char* source) {
    return QCoreApplication::translate("QLineEdit", source);
}

// The platform theme's keyboard scheme shows in its bindings: only the
// Windows scheme redoes with Ctrl+Y. QLineEdit reads the scheme itself; it
// decides what an arrow key does to a selection.
bool isWindowsKeyboardScheme() {
    return QKeySequence::keyBindings(QKeySequence::Redo)
        .contains(QKeySequence(Qt::CTRL | Qt::Key_Y));
}

// What a typed key adds to the text, by the rules of Qt's own input controls.
bool isAcceptableInput(const QKeyEvent* event) {
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    // Format characters, such as the zero width joiner, are not printable. They are accepted ahead
    // of the modifier test, so holding Ctrl does not shut them out.
    if (c.category() == QChar::Other_Format)
        return true;
    // Only Ctrl alone and Ctrl+Shift are refused. Ctrl+Alt passes, because some keyboards report
    // AltGr that way and type ordinary characters with it.
    if (event->modifiers() == Qt::ControlModifier ||
        event->modifiers() == (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    if (c.isPrint())
        return true;
    if (c.category() == QChar::Other_PrivateUse)
        return true;
    // isPrint looks at a single code unit, so a character outside the basic plane, which comes as
    // a surrogate pair, needs a test of its own.
    return c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate();
}

// The paths of dropped local files, or nothing when anything else is dropped.
QString localFilePaths(const QMimeData* mime) {
    if (!mime->hasUrls())
        return {};
    QStringList paths;
    for (const QUrl& url : mime->urls()) {
        // One address that is not a local file empties the whole result; dropEvent then falls back
        // to the plain text of the drop.
        if (!url.isLocalFile())
            return {};
        paths.append(QDir::toNativeSeparators(url.toLocalFile()));
    }
    return paths.join(QLatin1Char(' '));
}

bool isStrongLeftToRight(QChar::Direction d) {
    return d == QChar::DirL;
}

// Arabic letters have a direction class of their own, DirAL, apart from the DirR of Hebrew, and
// both run right to left.
bool isStrongRightToLeft(QChar::Direction d) {
    return d == QChar::DirR || d == QChar::DirAL;
}

// The index of the first strong character in [from, to), or -1.
int firstStrongIn(const QString& text, int from, int to) {
    for (int i = from; i < to; ++i) {
        char32_t u = text[i].unicode();
        // A pair that the end of the range cuts in two is read as a lone surrogate, so nothing at
        // or beyond the end is looked at.
        if (QChar::isHighSurrogate(u) && i + 1 < to && text[i + 1].isLowSurrogate())
            u = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
        const QChar::Direction d = QChar::direction(u);
        if (isStrongLeftToRight(d) || isStrongRightToLeft(d))
            return i;
        // The low half of the pair has been read already.
        if (u > 0xffff)
            ++i;
    }
    return -1;
}

} // namespace

EditField::EditField(QWidget* parent) : QWidget(parent), layout_(std::make_unique<QTextLayout>()) {
    installEditFieldAccessibility();
    setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed, QSizePolicy::LineEdit));
    setBackgroundRole(QPalette::Base);
    // When the widget falls behind a held key, several characters may come in one event.
    // isAcceptableInput judges by the first of them and processKey inserts the whole string.
    setAttribute(Qt::WA_KeyCompression);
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

// The field sets no limit of its own; input methods are given this value when they ask for one.
int EditField::maxLength() const {
    return std::numeric_limits<int>::max();
}

// Without a selection the answer is -1, not 0, so it must be tested before it is used as a length.
int EditField::selectionLength() const {
    return buffer_.hasSelection() ? buffer_.selectionEnd() - buffer_.selectionStart() : -1;
}

// A snapshot for finishChange. The revision number stands for the text, so noticing a change needs
// neither a copy nor a comparison of a long string.
EditField::State EditField::state() const {
    return {buffer_.revision(), buffer_.cursor(), buffer_.selectionStart(), buffer_.selectionEnd()};
}

// Reports a change in a fixed order: text, selection, cursor. With edited set, the change counts
// as the user's, so textEdited is sent ahead of textChanged and modified_ becomes true; otherwise
// modified_ is cleared. The layout is given up before the first signal, so a slot that asks for a
// position gets one from the new text.
void EditField::finishChange(const State& before, bool edited) {
    // Taken once, ahead of all signals, so the cursor signal at the end still tells of this change
    // even if a slot has moved the cursor meanwhile.
    const State after = state();
    const bool textChange = after.revision != before.revision;
    const bool selectionChange =
        after.selStart != before.selStart || after.selEnd != before.selEnd || selectionTold_;
    // Used up before any signal goes out; otherwise a change made by a slot would report the
    // forced selection a second time.
    selectionTold_ = false;
    const bool cursorChange = after.cursor != before.cursor;
    if (textChange) {
        invalidateLayout();
        const QString& now = buffer_.text();
        if (QAccessible::isActive()) {
            QAccessibleTextUpdateEvent ev(this, 0, QString(), QString());
            QAccessible::updateAccessibility(&ev);
        }
        modified_ = edited;
        if (edited)
            emit textEdited(now);
        emit textChanged(now);
    }
    if (selectionChange) {
        // During a composition the cursor's visibility is left alone. Otherwise the style decides
        // over a selection, and without one the cursor shows if the field has the focus.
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

// Copying a QString only shares its data, so going through the moving overload costs no second
// copy of the characters.
void EditField::setText(const QString& text) {
    setText(QString(text));
}

void EditField::setText(QString&& text) {
    const State before = state();
    preedit_.clear();
    preeditCursor_ = -1;
    // A new text shows from its beginning, so that the first words of a
    // result are what the user sees.
    buffer_.setText(std::move(text), 0);
    // Edits recorded against the old text would mislead applyChanges, so they are dropped, and the
    // stretch and the direction are reset by hand instead. A firstStrong_ of -2 means that the
    // first strong character has yet to be looked for.
    buffer_.forgetChanges();
    firstStrong_ = -2;
    // The scrolling stays as painted until the next paint, as in QLineEdit:
    // a click before then means what the user saw.
    windowStart_ = windowEnd_ = 0;
    layoutValid_ = false;
    // The input method may still hold a composition that belonged to the old text. The field has
    // dropped its side of it above, and this makes the input method do the same.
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

// With mark set the selection is extended to the new position, as the selecting keys and a mouse
// drag need. The home, end, character and word moves all end here.
void EditField::moveCursor(int pos, bool mark) {
    change([&] { buffer_.moveCursor(pos, mark); });
}

void EditField::setCursorPosition(int pos) {
    // A position out of range is ignored, not moved to the nearest valid one. The size itself is
    // valid: it is the place after the last character.
    if (pos < 0 || pos > buffer_.size())
        return;
    change([&] { buffer_.moveCursor(pos, false); });
}

// Only the start is checked here. The length goes to the buffer as it is, and processKey passes
// one that can reach past the end when it removes the rest of the line.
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
    // sendEvent delivers at once, so readOnly_ and the attributes are set first and a handler of
    // the event finds the new state.
    QEvent event(QEvent::ReadOnlyChange);
    QCoreApplication::sendEvent(this, &event);
    updateBlinking();
    update();
    if (QAccessible::isActive()) {
        QAccessible::State changed;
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

void EditField::deleteSelected() {
    if (readOnly_ || !buffer_.hasSelection())
        return;
    change([&] {
        buffer_.removeSelection();
        // Closes the undo step, so that what is typed next is not undone together with this
        // removal.
        buffer_.separate();
    });
}

void EditField::home(bool mark) {
    moveCursor(0, mark);
}

void EditField::end(bool mark) {
    moveCursor(buffer_.size(), mark);
}

// The target is worked out in full and reached in a single move, so several steps give one cursor
// signal. Negative steps walk backward, which cursorBackward relies on.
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
    QString t = buffer_.selectedText();
    // The clipboard gets characters of its own: sharing the field's would
    // make the next keystroke copy the whole text.
    if (t.isSharedWith(buffer_.text()))
        t = QString(t.constData(), t.size());
    // Without a selection the clipboard keeps what it holds.
    if (!t.isEmpty())
        QGuiApplication::clipboard()->setText(t, static_cast<QClipboard::Mode>(mode));
}

void EditField::copy() const {
    copyTo(QClipboard::Clipboard);
}

void EditField::cut() {
    if (buffer_.hasSelection()) {
        copy();
        del();
    }
}

void EditField::pasteFrom(int mode) {
    const QString clip = QGuiApplication::clipboard()->text(static_cast<QClipboard::Mode>(mode));
    // An empty clipboard matters only when something is selected, since a paste takes the place of
    // the selection.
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

// Only the laid-out copy of the text changes, because relayout puts the visible signs in. The
// buffer, the cursor positions and what is copied stay the same.
void EditField::setShowControlCharacters(bool on) {
    if (showControls_ == on)
        return;
    showControls_ = on;
    invalidateLayout();
    update();
}

// ---------------------------------------------------------------------------
// The laid-out stretch

namespace {

// The characters of one view: how many the line holds at the font's average
// width, never fewer than a few dozen.
int viewChars(int lineWidth, int average) {
    // A line of 300 pixels at 7 a character gives 300 / 7 + 1 = 43 characters; one of 100 pixels
    // gives 15 and is raised to 32. The inner limit prevents a division by zero.
    return std::max(32, lineWidth / std::max(1, average) + 1);
}

// A text up to this length is laid out whole, as QLineEdit lays it out, so
// that every glyph sits on the same fraction of a pixel as there.
constexpr int wholeTextLength = 4096;

} // namespace

int EditField::averageCharWidth() const {
    return std::max(1, fontMetrics().averageCharWidth());
}

void EditField::invalidateLayout() {
    layoutValid_ = false;
}

// The first strong character gives the direction, and its index is remembered so that a long text
// is not searched at each call: -2 means not known, -1 means there is none. A text without one,
// such as digits only, runs left to right, while an empty text follows the widget.
Qt::LayoutDirection EditField::textDirection() const {
    const QString& text = buffer_.text();
    if (text.isEmpty())
        return layoutDirection();
    // Must come before firstStrong_ is read, since pending edits can move the character or take it
    // away.
    applyChanges();
    if (firstStrong_ == -2)
        firstStrong_ = firstStrongIn(text, 0, buffer_.size());
    if (firstStrong_ < 0)
        return Qt::LeftToRight;
    char32_t u = text[firstStrong_].unicode();
    if (QChar::isHighSurrogate(u) && firstStrong_ + 1 < buffer_.size())
        u = QChar::surrogateToUcs4(text[firstStrong_].unicode(), text[firstStrong_ + 1].unicode());
    return isStrongRightToLeft(QChar::direction(u)) ? Qt::RightToLeft : Qt::LeftToRight;
}

// Carries the laid-out stretch, and the first strong character that gives
// the text its direction, through the edits since the last look.
void EditField::applyChanges() const {
    // The list is emptied at the end, so an edit is applied only once. The casts are needed
    // because const methods, painting helpers among them, bring these cached values up to date.
    auto& changes = const_cast<EditBuffer&>(buffer_).changesSince();
    if (changes.empty())
        return;
    const QString& text = buffer_.text();
    for (const EditBuffer::Change& c : changes) {
        // With the stretch at [100, 200), replacing 5 characters at 20 by 8 gives delta 3 and
        // removedEnd 25: the stretch slides to [103, 203) and its layout stays valid. Removing 10
        // characters at 195 gives removedEnd 205, so the stretch becomes [100, 195) and must be
        // laid out again.
        const int delta = c.inserted - c.removed;
        const int removedEnd = c.at + c.removed;
        // A removal that ends exactly at the start of the stretch lies before it, but a pure
        // insertion at that point is taken into the stretch.
        if (removedEnd < windowStart_ || (removedEnd == windowStart_ && c.removed > 0)) {
            windowStart_ += delta;
            windowEnd_ += delta;
        } else if (c.at <= windowEnd_) {
            windowStart_ = std::min(windowStart_, c.at);
            windowEnd_ = windowEnd_ >= removedEnd ? windowEnd_ + delta : c.at + c.inserted;
            layoutValid_ = false;
        }
        if (firstStrong_ >= 0 && c.at > firstStrong_) {
            // Unaffected.
        } else if (firstStrong_ >= 0 && removedEnd <= firstStrong_) {
            // Only inserted characters can put a strong one ahead of the known one. If they hold
            // none, the known one has merely moved by delta.
            const int found = firstStrongIn(text, c.at, c.at + c.inserted);
            firstStrong_ = found >= 0 ? found : firstStrong_ + delta;
        } else if (firstStrong_ == -1) {
            firstStrong_ = firstStrongIn(text, c.at, c.at + c.inserted);
        } else {
            // Either the edit took the strong character itself away, or it was not known before;
            // textDirection then searches the text again.
            firstStrong_ = -2;
        }
    }
    const_cast<EditBuffer&>(buffer_).forgetChanges();
    // Keeps 0 <= windowStart_ <= windowEnd_ <= size, on which the conversions between text
    // positions and layout indexes depend.
    windowStart_ = std::clamp(windowStart_, 0, buffer_.size());
    windowEnd_ = std::clamp(windowEnd_, windowStart_, buffer_.size());
}

// Lays out the text in [from, to) from a copy in which each replaced character gives way to
// exactly one other. That keeps a layout index plus windowStart_ equal to the text position, so a
// replacement of another length here would shift the cursor, the selection and mouse clicks.
void EditField::relayout(int from, int to) const {
    const QString& text = buffer_.text();
    windowStart_ = from;
    windowEnd_ = to;
    QString shown = text.mid(from, to - from);
    QList<QTextLayout::FormatRange> formats;
    if (showControls_) {
        QTextCharFormat dimmed;
        dimmed.setForeground(palette().brush(QPalette::PlaceholderText));
        for (int i = 0; i < shown.size(); ++i) {
            const char16_t u = shown[i].unicode();
            if (u < 0x20 || u == 0x7f) {
                // Control characters show as Unicode's control pictures, which start at U+2400 in
                // the same order: a tab, 9, becomes U+2409. Delete lies outside that row and has
                // U+2421.
                shown[i] = QChar(u == 0x7f ? char16_t(0x2421) : char16_t(0x2400 + u));
                // A control character right after the last dimmed one lengthens its range, so a
                // long run of them costs one format instead of one for each.
                if (!formats.isEmpty() && formats.last().start + formats.last().length == i)
                    ++formats.last().length;
                else
                    formats.append({i, 1, dimmed});
            } else if (EditBuffer::isBlank(shown[i])) {
                shown[i] = u' ';
            }
        }
    } else {
        for (QChar& c : shown) {
            if (EditBuffer::isBlank(c))
                c = u' ';
        }
    }
    layout_ = std::make_unique<QTextLayout>(shown, font());
    layout_->setCacheEnabled(true);
    QTextOption option;
    option.setTextDirection(textDirection());
    // Makes naturalTextWidth count the spaces at the end. updateScroll takes the used width from
    // it, and would otherwise stop short of a cursor that stands after trailing spaces.
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout_->setTextOption(option);
    const int cursor = buffer_.cursor();
    // A composition is not part of the buffer; it exists only in the layout, at the cursor. Its
    // formats count from its own start and are moved to match: with the stretch starting at 100
    // and the cursor at 120, a format at 0 goes to layout index 20.
    if (!preedit_.isEmpty() && cursor >= from && cursor <= to) {
        layout_->setPreeditArea(cursor - from, preedit_);
        for (QTextLayout::FormatRange f : preeditFormats_) {
            f.start += cursor - from;
            formats.append(f);
        }
    }
    layout_->setFormats(formats);
    layout_->beginLayout();
    // The one line is given no width, so it is not wrapped, and the other methods can work with
    // lineAt(0) alone.
    layout_->createLine();
    layout_->endLayout();
    layoutValid_ = true;
}

void EditField::ensureLayout() const {
    // The order matters: applying the edits moves the stretch and may be what makes the layout
    // invalid.
    applyChanges();
    if (!layoutValid_)
        relayout(windowStart_, windowEnd_);
}

int EditField::charsPerView() const {
    return viewChars(lineRect().width(), averageCharWidth());
}

// Where a laid-out stretch may start or end near `pos`: off the middle of
// any grapheme cluster.
int EditField::startNear(int pos) const {
    // With a cluster from 10 to 12, position 11 goes on to 12 and back to 10, and position 10 also
    // ends at 10. The start thus moves outward and takes in the whole cluster.
    return buffer_.previousCharacter(buffer_.nextCharacter(std::clamp(pos, 0, buffer_.size())));
}

int EditField::endNear(int pos) const {
    // The mirror of startNear: in the same cluster, 11 goes back to 10 and on to 12, so the end
    // also moves outward.
    return buffer_.nextCharacter(buffer_.previousCharacter(std::clamp(pos, 0, buffer_.size())));
}

// Takes a view's worth more characters into [from, to) on the visual left or
// right, which in right-to-left text is the logical end or start.
void EditField::grow(bool visualLeft, int& from, int& to) const {
    const bool rtl = textDirection() == Qt::RightToLeft;
    // Both helpers clamp their argument to the text, so growing past either end simply stops
    // there.
    if (visualLeft != rtl)
        from = startNear(from - charsPerView());
    else
        to = endNear(to + charsPerView());
}

// Lays out [from, to) and says how far the cursor moved in layout x, so that
// the caller can keep it where it was on the screen.
int EditField::relayoutHoldingCursor(int from, int to) const {
    const int cursor = buffer_.cursor();
    // Has to be measured before relayout replaces the layout it is read from.
    const qreal before = xOf(cursor);
    relayout(from, to);
    // If 300 pixels of text are added on the left, a cursor at 50 lands at 350 and the result is
    // 300. Adding that to hscroll_ leaves the cursor at the same place on the screen.
    return qRound(xOf(cursor) - before);
}

// A position outside the stretch is taken as its nearest edge. A laid-out line must exist already,
// as nothing is laid out here.
qreal EditField::xOf(int pos) const {
    return layout_->lineAt(0).cursorToX(std::clamp(pos, windowStart_, windowEnd_) - windowStart_);
}

// Lays out a stretch around `pos` afresh, and marks the view as lying on the
// side it came from, so that the scrolling rules bring `pos` in from that
// side as QLineEdit does.
void EditField::rewindowAround(int pos) const {
    const int chars = charsPerView();
    // Read before relayout, which overwrites windowEnd_ with the new stretch.
    const bool forward = pos >= windowEnd_;
    const int from = startNear(pos - chars);
    const int to = endNear(pos + chars);
    // The outer min and max keep the position itself inside the stretch, wherever the cluster
    // boundaries fall.
    relayout(std::min(from, pos), std::max(to, pos));
    const bool rtl = textDirection() == Qt::RightToLeft;
    // Not a real scroll but a mark far off to one side. INT_MIN / 4 leaves the cursor beyond the
    // right edge of the view and INT_MAX / 4 beyond the left, and updateScroll pulls the view back
    // from there. A quarter of the range leaves room to add and subtract widths without overflow.
    hscroll_ = (forward != rtl) ? INT_MIN / 4 : INT_MAX / 4;
}

// QLineEdit's horizontal scrolling, applied to the laid-out stretch: the
// cursor stays in view, a text that fits is aligned, and the end of the text
// never leaves space unused. The stretch then grows or shrinks so that it
// covers the view and a margin, and no more.
void EditField::updateScroll() const {
    applyChanges();
    const int width = lineRect().width();
    const int average = averageCharWidth();
    const int cursor = buffer_.cursor();
    const int n = buffer_.size();
    if (n <= wholeTextLength) {
        if (windowStart_ != 0 || windowEnd_ != n)
            relayout(0, n);
    } else if (cursor < windowStart_ || cursor > windowEnd_ || windowTooWide()) {
        rewindowAround(cursor);
    }
    const bool rtl = textDirection() == Qt::RightToLeft;
    const int margin = 4 * average;
    // A round settles the scroll for the present stretch and then widens or trims it, which can
    // call for another round. The limit makes the loop end even if the two should keep undoing
    // each other.
    for (int round = 0; round < 12; ++round) {
        ensureLayout();
        const QTextLine line = layout_->lineAt(0);
        const int cix = qRound(line.cursorToX(displayCursor()));
        const int widthUsed = qRound(line.naturalTextWidth()) + 1;
        // Whether the visual edges of the stretch are also ends of the whole text. Only there may
        // the view be aligned or stopped; elsewhere more text follows and the stretch can grow.
        const bool leftEnd = rtl ? windowEnd_ == n : windowStart_ == 0;
        const bool rightEnd = rtl ? windowStart_ == 0 : windowEnd_ == n;
        // With a width of 200, a text 120 wide gets scroll 0, or 120 - 200 + 1 = -79 when it runs
        // right to left, which sets it against the right edge. In a longer text, a cursor at 350
        // with scroll 0 gives 350 - 200 + 1 = 151 and so stands in the last pixel column.
        if (leftEnd && rightEnd && widthUsed <= width) {
            hscroll_ = rtl ? widthUsed - width + 1 : 0;
        } else if (cix - hscroll_ >= width) {
            hscroll_ = cix - width + 1;
        } else if (cix - hscroll_ < 0 && (!rightEnd || hscroll_ < widthUsed)) {
            hscroll_ = cix;
        } else if (rightEnd && widthUsed - hscroll_ < width) {
            // The end of the text would leave unused room on the right. With 500 pixels used, a
            // width of 200 and scroll 400, the view goes back to 301.
            hscroll_ = widthUsed - width + 1;
        } else if (leftEnd) {
            // A negative scroll is wrong only at the real left end. Elsewhere it is kept, and
            // makes needLeft true below.
            hscroll_ = std::max(0, hscroll_);
        }
        if (leftEnd && rightEnd)
            return;

        // Grow towards a side the view nearly reaches, or shrink a side far
        // out of view; the cursor keeps its place on the screen.
        int from = windowStart_;
        int to = windowEnd_;
        const bool needLeft = !leftEnd && hscroll_ - margin < 0;
        // With a margin of 28, a width of 200 and scroll 100, the view and its margin reach to
        // 328; a stretch 320 pixels wide is too short and grows.
        const bool needRight = !rightEnd && hscroll_ + width + margin > widthUsed;
        if (needLeft)
            grow(true, from, to);
        if (needRight)
            grow(false, from, to);
        if (!needLeft && !needRight) {
            // A side is cut only when more than a whole view and two margins lie beyond what is
            // needed, so that small cursor moves do not cause a new layout each time.
            const int slack = width + 2 * margin;
            auto cutAt = [&](int x) {
                return windowStart_ + line.xToCursor(x, QTextLine::CursorBetweenCharacters);
            };
            if (hscroll_ - margin > slack) {
                // In right-to-left text the visual left is the logical end, so the other bound is
                // cut. The min and max with the cursor keep it in the stretch, as
                // relayoutHoldingCursor measures its place before and after.
                const int at = cutAt(hscroll_ - margin);
                if (rtl)
                    to = std::max(cursor, endNear(at));
                else
                    from = std::min(cursor, startNear(at));
            }
            if (widthUsed - (hscroll_ + width + margin) > slack) {
                const int at = cutAt(hscroll_ + width + margin);
                if (rtl)
                    from = std::min(cursor, startNear(at));
                else
                    to = std::max(cursor, endNear(at));
            }
        }
        if ((from == windowStart_ && to == windowEnd_) || from > to)
            return;
        // A scroll this far out is a mark left by rewindowAround, not a place on the screen, so
        // there is nothing to hold and the shift is not added.
        const bool marked = hscroll_ <= INT_MIN / 8 || hscroll_ >= INT_MAX / 8;
        const int shift = relayoutHoldingCursor(from, to);
        if (!marked)
            hscroll_ += shift;
    }
}

bool EditField::windowTooWide() const {
    // Edits can widen the stretch without limit in applyChanges. At 43 characters a view, 8 * 43 +
    // 512 = 856 are tolerated before a new stretch is chosen around the cursor.
    return windowEnd_ - windowStart_ > 8 * charsPerView() + 512;
}

// Gives the cursor as a layout index, with the place inside a composition added. A cursor at 120
// in a stretch starting at 100, 3 characters into the composition, gives 23.
int EditField::displayCursor() const {
    int c = std::clamp(buffer_.cursor(), windowStart_, windowEnd_) - windowStart_;
    if (preeditCursor_ != -1 && !preedit_.isEmpty())
        c += preeditCursor_;
    return c;
}

QRect EditField::contentsRectForText() const {
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    return style()->subElementRect(QStyle::SE_LineEditContents, &opt, this);
}

QRect EditField::lineRect() const {
    const QRect r = contentsRectForText();
    const QFontMetrics fm = fontMetrics();
    // Centres the line vertically, with an odd pixel going above it: contents 21 high and a font
    // 16 high give (21 - 16 + 1) / 2 = 3 above and 2 below.
    const int vscroll = r.y() + (r.height() - fm.height() + 1) / 2;
    return QRect(r.x() + horizontalMargin, vscroll, r.width() - 2 * horizontalMargin, fm.height());
}

// Lays out more of the text until it reaches the layout x given, as far as
// the text goes, so that a point beyond the view (a drag past the edge) maps
// to the character there, as in a layout of the whole text.
void EditField::coverLayoutX(int x) const {
    const int n = buffer_.size();
    const bool rtl = textDirection() == Qt::RightToLeft;
    for (int round = 0; round < 16; ++round) {
        const int width = qRound(layout_->lineAt(0).naturalTextWidth());
        const bool leftEnd = rtl ? windowEnd_ == n : windowStart_ == 0;
        const bool rightEnd = rtl ? windowStart_ == 0 : windowEnd_ == n;
        const bool growLeft = x < 0 && !leftEnd;
        const bool growRight = x > width && !rightEnd;
        if (!growLeft && !growRight)
            return;
        int from = windowStart_;
        int to = windowEnd_;
        grow(growLeft, from, to);
        const int shift = relayoutHoldingCursor(from, to);
        hscroll_ += shift;
        x += shift;
    }
}

// Where QLineEdit maps points: with the scrolling of the last paint, as the
// user saw it, laid out afresh if the text changed since.
void EditField::ensureViewLaidOut() const {
    applyChanges();
    const int n = buffer_.size();
    const int cursor = buffer_.cursor();
    // Before the first paint there is no scrolling that the user could have seen, so it is worked
    // out now.
    if (!painted_) {
        updateScroll();
    } else if (n <= wholeTextLength) {
        if (windowStart_ != 0 || windowEnd_ != n)
            relayout(0, n);
        else
            ensureLayout();
    } else if (cursor < windowStart_ || cursor > windowEnd_ || windowStart_ == windowEnd_ ||
               windowTooWide()) {
        // An edit as wide as a paste of the whole text: the stretch is
        // chosen afresh, never laid out whole.
        updateScroll();
    } else {
        ensureLayout();
    }
}

int EditField::xToPos(int x, QTextLine::CursorPosition betweenOrOn) const {
    ensureViewLaidOut();
    const QRect r = contentsRectForText();
    // From widget to layout coordinates, undoing the shift that painting applies. With the
    // contents at 4 and scroll 151, a click at 30 becomes 30 - (4 - 151 + 2) = 175.
    x -= r.x() - hscroll_ + horizontalMargin;
    const int pos = windowStart_ + layout_->lineAt(0).xToCursor(x, betweenOrOn);
    return std::clamp(pos, windowStart_, windowEnd_);
}

int EditField::cursorPositionAt(const QPoint& pos) {
    return xToPos(pos.x());
}

// Gives the area to repaint for the cursor in layout coordinates, a few pixels wider than the
// cursor itself: one 1 pixel wide at 40 covers 35 to 44. The layout must be ready, which
// cursorRect sees to first.
QRect EditField::cursorRectInLine() const {
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    const int width = style()->pixelMetric(QStyle::PM_TextCursorWidth, &opt, this);
    const QTextLine line = layout_->lineAt(0);
    const int cix = qRound(line.cursorToX(displayCursor()));
    return QRect(cix - 5, 0, width + 9, qRound(line.height()) + 1);
}

QRect EditField::cursorRect() const {
    ensureViewLaidOut();
    const QRect r = contentsRectForText();
    return cursorRectInLine().translated(r.x() - hscroll_ + horizontalMargin, lineRect().y());
}

// Empty for a position outside the stretch or at the end of the text; the anchor query then uses
// the cursor's rectangle. Unlike the mapping of mouse points, this settles the scrolling first.
QRect EditField::characterRect(int pos) const {
    updateScroll();
    if (pos < windowStart_ || pos >= windowEnd_)
        return {};
    const QRect r = contentsRectForText();
    const QTextLine line = layout_->lineAt(0);
    const qreal x1 = line.cursorToX(pos - windowStart_);
    // In right-to-left text this edge lies to the left of the first, hence the min and the abs
    // below. A character without width still gets one pixel.
    const qreal x2 = line.cursorToX(buffer_.nextCharacter(pos) - windowStart_);
    const int left = qRound(std::min(x1, x2)) + r.x() - hscroll_ + horizontalMargin;
    return QRect(left, lineRect().y(), std::max(1, qRound(std::abs(x2 - x1))),
                 qRound(line.height()));
}

void EditField::setCursorVisible(bool visible) {
    if (cursorVisible_ == visible)
        return;
    cursorVisible_ = visible;
    update(cursorRect());
}

// Restarts the blinking with the cursor shown, so that it stays solid while the user types. The
// flash time covers one full turn, on and off: 1000 ms toggles every 500. Below 2 no timer runs
// and the cursor stays on.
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
    const QPalette pal = palette();
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &p, this);
    const QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    p.setClipRect(r);

    // Must come before the line and the drawing origin are taken, since it may replace the layout
    // and change the scroll.
    updateScroll();
    painted_ = true;
    const QFontMetrics fm = fontMetrics();
    const QRect line = lineRect();
    const QTextLine textLine = layout_->lineAt(0);
    // The layout draws from the top of its line, which a taller fallback font can raise above the
    // main font's. With ascents of 14 and 12 the line is drawn 2 pixels higher, which keeps the
    // baseline where it was.
    const QPoint topLeft =
        line.topLeft() - QPoint(hscroll_, qRound(textLine.ascent()) - fm.ascent());
    p.setPen(pal.text().color());

    QList<QTextLayout::FormatRange> selections;
    if (buffer_.hasSelection()) {
        // Only the part inside the stretch exists in the layout. A selection from 50 to 300 over a
        // stretch from 100 to 200 becomes start 0 and length 100.
        const int from = std::max(buffer_.selectionStart(), windowStart_);
        const int to = std::min(buffer_.selectionEnd(), windowEnd_);
        if (from < to) {
            QTextLayout::FormatRange o;
            o.start = from - windowStart_;
            o.length = to - from;
            // The composition takes up layout indexes at the cursor, so a selection that begins
            // there or later is drawn that much further on.
            if (!preedit_.isEmpty() && buffer_.cursor() >= windowStart_ && buffer_.cursor() <= from)
                o.start += static_cast<int>(preedit_.size());
            o.format.setBackground(pal.brush(QPalette::Highlight));
            o.format.setForeground(pal.brush(QPalette::HighlightedText));
            selections.append(o);
        }
    }
    layout_->draw(&p, topLeft, selections, r);

    if (cursorVisible_ && !readOnly_ && blinkOn_ && !hideCursor_) {
        const int width = style()->pixelMetric(QStyle::PM_TextCursorWidth, &panel, this);
        layout_->drawCursor(&p, topLeft, displayCursor(), width);
    }
}

// ---------------------------------------------------------------------------
// Keys

bool EditField::isHandledShortcut(QKeyEvent* ke) const {
    // Answers ShortcutOverride in event. Accepting that makes the key arrive here as an ordinary
    // key press instead of triggering a shortcut of the window. A read-only field claims no key.
    if (readOnly_)
        return false;
    if (ke == QKeySequence::Copy || ke == QKeySequence::MoveToNextWord ||
        ke == QKeySequence::MoveToPreviousWord || ke == QKeySequence::MoveToStartOfLine ||
        ke == QKeySequence::MoveToEndOfLine || ke == QKeySequence::MoveToStartOfBlock ||
        ke == QKeySequence::MoveToEndOfBlock || ke == QKeySequence::MoveToStartOfDocument ||
        ke == QKeySequence::MoveToEndOfDocument || ke == QKeySequence::SelectStartOfLine ||
        ke == QKeySequence::SelectEndOfLine || ke == QKeySequence::SelectStartOfBlock ||
        ke == QKeySequence::SelectEndOfBlock || ke == QKeySequence::SelectStartOfDocument ||
        ke == QKeySequence::SelectAll || ke == QKeySequence::SelectEndOfDocument ||
        ke == QKeySequence::Paste || ke == QKeySequence::Cut || ke == QKeySequence::Redo ||
        ke == QKeySequence::Undo || ke == QKeySequence::DeleteCompleteLine)
        return true;
    if (ke->modifiers() == Qt::NoModifier || ke->modifiers() == Qt::ShiftModifier ||
        ke->modifiers() == Qt::KeypadModifier) {
        // Qt's codes for keys that do not print start at Key_Escape, so everything below it is a
        // key for typing. The few editing keys above it are listed one by one.
        if (ke->key() < Qt::Key_Escape)
            return true;
        switch (ke->key()) {
        case Qt::Key_Delete:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Backspace:
        case Qt::Key_Left:
        case Qt::Key_Right:
            return true;
        default:
            break;
        }
    }
    return false;
}

void EditField::processKey(QKeyEvent* event) {
    // Left unaccepted so that the parent can act on them, as a dialog does with its default
    // button.
    if (event->key() == Qt::Key_Enter || event->key() == Qt::Key_Return) {
        event->ignore();
        return;
    }
    // The arrow keys follow what the user sees: in right-to-left text, a step to the right is a
    // step back in the text.
    const bool ltr = textDirection() == Qt::LeftToRight;
    bool unknown = false;
    if (event == QKeySequence::Undo) {
        undo();
    } else if (event == QKeySequence::Redo ||
               (event->key() == Qt::Key_Y && event->modifiers() == Qt::ControlModifier)) {
        // Ctrl+Y redoes on every desktop, as users of the original expect.
        redo();
    } else if (event == QKeySequence::SelectAll) {
        selectAll();
    } else if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::Paste) {
        if (!readOnly_) {
            QClipboard::Mode mode = QClipboard::Clipboard;
            // Outside the Windows scheme, Ctrl+Shift+Insert pastes the mouse selection instead of
            // the clipboard.
            if (!isWindowsKeyboardScheme() &&
                event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) &&
                event->key() == Qt::Key_Insert)
                mode = QClipboard::Selection;
            pasteFrom(mode);
        }
    } else if (event == QKeySequence::Cut) {
        if (!readOnly_ && buffer_.hasSelection()) {
            copy();
            del();
        }
    } else if (event == QKeySequence::DeleteEndOfLine) {
        if (!readOnly_) {
            // Selecting the rest of the line first lets copy and del both work on it, so the
            // removed text also goes to the clipboard.
            setSelection(buffer_.cursor(), buffer_.size());
            copy();
            del();
        }
    } else if (event == QKeySequence::MoveToStartOfLine ||
               event == QKeySequence::MoveToStartOfBlock) {
        home(false);
    } else if (event == QKeySequence::MoveToEndOfLine || event == QKeySequence::MoveToEndOfBlock) {
        end(false);
    } else if (event == QKeySequence::SelectStartOfLine ||
               event == QKeySequence::SelectStartOfBlock) {
        home(true);
    } else if (event == QKeySequence::SelectEndOfLine || event == QKeySequence::SelectEndOfBlock) {
        end(true);
    } else if (event == QKeySequence::MoveToNextChar) {
        // A plain arrow key on a selection goes to the selection's edge. In the Windows scheme it
        // steps on from the cursor instead.
        if (buffer_.hasSelection() && !isWindowsKeyboardScheme())
            moveCursor(buffer_.selectionEnd(), false);
        else
            cursorForward(false, ltr ? 1 : -1);
    } else if (event == QKeySequence::SelectNextChar) {
        cursorForward(true, ltr ? 1 : -1);
    } else if (event == QKeySequence::MoveToPreviousChar) {
        if (buffer_.hasSelection() && !isWindowsKeyboardScheme())
            moveCursor(buffer_.selectionStart(), false);
        else
            cursorForward(false, ltr ? -1 : 1);
    } else if (event == QKeySequence::SelectPreviousChar) {
        cursorForward(true, ltr ? -1 : 1);
    } else if (event == QKeySequence::MoveToNextWord) {
        ltr ? cursorWordForward(false) : cursorWordBackward(false);
    } else if (event == QKeySequence::MoveToPreviousWord) {
        ltr ? cursorWordBackward(false) : cursorWordForward(false);
    } else if (event == QKeySequence::SelectNextWord) {
        ltr ? cursorWordForward(true) : cursorWordBackward(true);
    } else if (event == QKeySequence::SelectPreviousWord) {
        ltr ? cursorWordBackward(true) : cursorWordForward(true);
    } else if (event == QKeySequence::Delete) {
        if (!readOnly_)
            del();
    } else if (event == QKeySequence::DeleteEndOfWord) {
        if (!readOnly_) {
            cursorWordForward(true);
            if (buffer_.hasSelection())
                del();
        }
    } else if (event == QKeySequence::DeleteStartOfWord) {
        if (!readOnly_) {
            cursorWordBackward(true);
            // At the start of the text nothing gets selected, and del would then take the
            // character after the cursor instead.
            if (buffer_.hasSelection())
                del();
        }
    } else if (event == QKeySequence::DeleteCompleteLine) {
        if (!readOnly_) {
            setSelection(0, buffer_.size());
            copy();
            del();
        }
    } else {
        unknown = true;
    }

    // Backspace has no branch of its own above. Shift and the keypad flag make no difference to
    // it; with any other modifier the key stays unknown.
    if (unknown && !readOnly_ && event->key() == Qt::Key_Backspace &&
        (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == 0) {
        backspace();
        unknown = false;
    }
    if (unknown && !readOnly_ && isAcceptableInput(event)) {
        insert(event->text());
        event->accept();
        return;
    }
    // An ignored key goes on to the parent widget.
    if (unknown)
        event->ignore();
    else
        event->accept();
}

void EditField::keyPressEvent(QKeyEvent* event) {
    processKey(event);
    if (event->isAccepted())
        updateBlinking();
}

// ---------------------------------------------------------------------------
// Mouse

bool EditField::inSelection(int x) const {
    if (!buffer_.hasSelection())
        return false;
    // Asks for the character under the point, not the nearest gap between two. In the right half
    // of the last selected character the nearest gap would be the selection's end, and the point
    // would count as outside.
    const int pos = xToPos(x, QTextLine::CursorOnCharacter);
    return pos >= buffer_.selectionStart() && pos < buffer_.selectionEnd();
}

void EditField::mousePressEvent(QMouseEvent* e) {
    mousePressPos_ = e->position().toPoint();
    if (e->button() == Qt::RightButton)
        return;
    // A press soon after a double click and close to it is the third click. Both the time and the
    // place were noted by mouseDoubleClickEvent.
    if (tripleClickTimer_.isActive() &&
        (e->position().toPoint() - tripleClickPos_).manhattanLength() <
            QApplication::startDragDistance()) {
        selectAll();
        return;
    }
    const bool mark = e->modifiers() & Qt::ShiftModifier;
    const int cursor = xToPos(e->position().toPoint().x());
    // A press on the selection may be the start of a drag, so the selection is kept for now.
    // Moving far enough or holding until the timer fires starts the drag; letting go before that
    // drops the selection in mouseReleaseEvent.
    if (!mark && e->button() == Qt::LeftButton && inSelection(e->position().toPoint().x())) {
        if (!dragTimer_.isActive())
            dragTimer_.start(QApplication::startDragTime(), this);
    } else {
        moveCursor(cursor, mark);
    }
}

void EditField::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton))
        return;
    if (dragTimer_.isActive()) {
        if ((mousePressPos_ - e->position().toPoint()).manhattanLength() >
            QApplication::startDragDistance())
            startDrag();
        return;
    }
    moveCursor(xToPos(e->position().toPoint().x()), true);
}

void EditField::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && dragTimer_.isActive()) {
        dragTimer_.stop();
        deselect();
        return;
    }
    if (QGuiApplication::clipboard()->supportsSelection()) {
        if (e->button() == Qt::LeftButton) {
            copyTo(QClipboard::Selection);
        } else if (!readOnly_ && e->button() == Qt::MiddleButton) {
            // A middle press with Shift held extends the selection, and the paste would then
            // replace it.
            deselect();
            pasteFrom(QClipboard::Selection);
        }
    }
}

// Looks back from one place further on, so that a position at the first letter of a word finds
// that word and not the one before. In "one two", position 1 gives start 0 and end 4, and the
// blank is trimmed to leave 3. Trimming stops at the given position.
void EditField::selectWordAt(int cursor) {
    int next = cursor + 1;
    if (next > buffer_.size())
        --next;
    const int start = buffer_.previousWord(next);
    moveCursor(start, false);
    int end = buffer_.nextWord(start);
    const QString& text = buffer_.text();
    while (end > cursor && text[end - 1].isSpace())
        --end;
    moveCursor(end, true);
}

void EditField::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    int position = xToPos(e->position().toPoint().x());
    if (!preedit_.isEmpty()) {
        // A double click ends the composition, as it does in QLineEdit.
        const QString committed = preedit_;
        QInputMethodEvent commit(QString(), {});
        commit.setCommitString(committed);
        // The field's own handler is called directly, so the text, the signals and preedit_ are
        // settled before the input method is told to drop its composition.
        inputMethodEvent(&commit);
        QGuiApplication::inputMethod()->reset();
        // The point was mapped before the commit, which can remove a selection and leave the text
        // shorter than that position.
        position = std::min(position, buffer_.size());
    }
    selectWordAt(position);
    tripleClickTimer_.start(QApplication::doubleClickInterval(), this);
    tripleClickPos_ = e->position().toPoint();
}

void EditField::startDrag() {
    dragTimer_.stop();
    auto* data = new QMimeData;
    data->setText(buffer_.selectedText());
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction);
    // A move to another target takes the text out of this field, and a copy leaves it. A drop on
    // this same field is left to dropEvent.
    if (action == Qt::MoveAction && !readOnly_ && drag->target() != this)
        deleteSelected();
}

// ---------------------------------------------------------------------------
// Focus, timers, other events

void EditField::focusInEvent(QFocusEvent* event) {
    // Arriving by keyboard selects the whole text, ready to be typed over, unless a selection is
    // there already. A mouse click sets the cursor itself and gets no such selection.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
        event->reason() == Qt::ShortcutFocusReason) {
        if (!buffer_.hasSelection())
            selectAll();
    }
    startCursor();
    update();
}

void EditField::focusOutEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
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
    // Leaving counts only when the focus goes to another widget of the same window, not when no
    // widget has it.
    if (next && next != this && next->window() == window())
        emit exited();
}

void EditField::timerEvent(QTimerEvent* event) {
    if (event->timerId() == blinkTimer_.timerId()) {
        blinkOn_ = !blinkOn_;
        update(cursorRect());
    } else if (event->timerId() == tripleClickTimer_.timerId()) {
        // The timer would fire again and again; its first tick ends the time in which a third
        // click counts.
        tripleClickTimer_.stop();
    } else if (event->timerId() == dragTimer_.timerId()) {
        // The button was held on the selection long enough, so the drag starts without any
        // movement.
        startDrag();
    } else {
        QWidget::timerEvent(event);
    }
}

bool EditField::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::ShortcutOverride:
        if (isHandledShortcut(static_cast<QKeyEvent*>(e)))
            e->accept();
        break;
    case QEvent::KeyRelease:
        updateBlinking();
        break;
    case QEvent::WindowActivate:
        // Put off until the event loop runs again, when it is settled which widget gets the focus.
        // Losing the active window leaves the selection in place, so a field that does not get the
        // focus back drops it here. Passing this as context cancels the call if the field is gone
        // by then.
        QTimer::singleShot(0, this, [this] {
            if (!hasFocus() && buffer_.hasSelection())
                deselect();
        });
        break;
    case QEvent::ContextMenu:
        // During a composition the request is swallowed, and no menu opens.
        if (!preedit_.isEmpty())
            return true;
        break;
    case QEvent::Show:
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
        // The font, the dimmed colour of control characters and the text direction are built into
        // the layout, so it has to be made anew.
        invalidateLayout();
        update();
        break;
    case QEvent::ActivationChange:
        // Activating or leaving the window changes the look only if the palette has different
        // colours for the two states.
        if (!palette().isEqual(QPalette::Active, QPalette::Inactive))
            update();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

QSize EditField::sizeHint() const {
    // The style may still have to set the font, so this comes before anything is measured.
    ensurePolished();
    const QFontMetrics fm(font());
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    const QMargins m = contentsMargins();
    // The height allows for a small icon even where the font is lower. A font 15 high and a 16
    // pixel icon give max(15, max(14, 14)) + 2 = 17 before the margins and the style's frame are
    // added.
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
    const int w = fm.maxWidth() + 2 * horizontalMargin + m.left() + m.right();
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &opt, QSize(w, h), this);
}

// ---------------------------------------------------------------------------
// Context menu

QMenu* EditField::createStandardContextMenu() {
    auto* popup = new QMenu(this);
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
    // Set before the connection is made, so that building the menu does not call
    // setShowControlCharacters.
    action->setChecked(showControls_);
    connect(action, &QAction::toggled, this, &EditField::setShowControlCharacters);
    return popup;
}

void EditField::contextMenuEvent(QContextMenuEvent* event) {
    if (QMenu* menu = createStandardContextMenu()) {
        // popup returns at once, while the menu is still open, so the menu has to delete itself
        // when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }
}

// ---------------------------------------------------------------------------
// Input methods

void EditField::inputMethodEvent(QInputMethodEvent* event) {
    if (readOnly_) {
        event->ignore();
        return;
    }
    // The buffer is changed in several steps below, and finishChange reports them all as one
    // change against this snapshot.
    const State before = state();
    // Committed text, a changed composition or a replacement acts like typing and takes the place
    // of the selection. An event with none of these leaves the selection alone.
    const bool isGettingInput = !event->commitString().isEmpty() ||
                                event->preeditString() != preedit_ ||
                                event->replacementLength() > 0;
    if (isGettingInput)
        buffer_.removeSelection();

    // Where the cursor goes when nothing is committed. With the cursor at 10, a replacement start
    // of -3 and length 2, characters 7 and 8 go and the cursor belongs at 10 - min(3, 2) = 8.
    int c = buffer_.cursor();
    if (event->replacementStart() <= 0)
        c += static_cast<int>(event->commitString().size()) -
             std::min(-event->replacementStart(), event->replacementLength());
    const int replaceAt = std::max(0, buffer_.cursor() + event->replacementStart());
    if (event->replacementLength() > 0) {
        buffer_.setSelection(replaceAt,
                             std::min(event->replacementLength(), buffer_.size() - replaceAt));
        buffer_.removeSelection();
    } else if (replaceAt != buffer_.cursor()) {
        buffer_.setSelection(std::min(replaceAt, buffer_.size()), 0);
    }
    if (!event->commitString().isEmpty()) {
        buffer_.insert(event->commitString());
    } else {
        buffer_.setSelection(std::clamp(c, 0, buffer_.size()), 0);
    }
    // These positions count in the text as it is after the commit, so they are applied only now. A
    // length of 0 just places the cursor.
    for (const QInputMethodEvent::Attribute& a : event->attributes()) {
        if (a.type == QInputMethodEvent::Selection) {
            const int cursor = std::clamp(a.start + a.length, 0, buffer_.size());
            if (a.length) {
                const int start = std::clamp(a.start, 0, buffer_.size());
                buffer_.setSelection(start, cursor - start);
            } else {
                buffer_.setSelection(cursor, 0);
            }
        }
    }
    preedit_ = event->preeditString();
    // Without a Cursor attribute the cursor stands at the end of the composition. One with length
    // 0 asks for the cursor to be hidden.
    preeditCursor_ = static_cast<int>(preedit_.size());
    hideCursor_ = false;
    preeditFormats_.clear();
    for (const QInputMethodEvent::Attribute& a : event->attributes()) {
        if (a.type == QInputMethodEvent::Cursor) {
            preeditCursor_ = a.start;
            hideCursor_ = !a.length;
        } else if (a.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat f = qvariant_cast<QTextFormat>(a.value).toCharFormat();
            if (f.isValid())
                preeditFormats_.append({a.start, a.length, f});
        }
    }
    // A new composition changes what is shown but not the buffer, so finishChange may find no
    // difference. The layout, the repaint and the input method update are therefore asked for
    // separately.
    invalidateLayout();
    finishChange(before, true);
    update();
    updateMicroFocus();
}

QVariant EditField::inputMethodQuery(Qt::InputMethodQuery query) const {
    return inputMethodQuery(query, QVariant());
}

QVariant EditField::inputMethodQuery(Qt::InputMethodQuery query, QVariant argument) const {
    // Around the cursor of a long text, the stretch that input methods get.
    const int n = buffer_.size();
    // With 200000 characters and the cursor at 100000, the stretch runs from 67232 to 132768. The
    // positions reported below count from its start, so that they match the surrounding text: the
    // cursor is given as 32768.
    const int from =
        n <= surroundingTextLimit ? 0 : std::max(0, buffer_.cursor() - surroundingTextLimit / 2);
    const int to = n <= surroundingTextLimit ? n : std::min(n, from + surroundingTextLimit);
    switch (query) {
    case Qt::ImCursorRectangle:
        return cursorRect();
    case Qt::ImAnchorRectangle: {
        const int anchor = buffer_.anchor();
        const QRect r = characterRect(anchor);
        return r.isEmpty() ? cursorRect() : QRect(r.left(), r.top(), 1, r.height());
    }
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition: {
        // A point asks which position lies there. A null point, which is also what an absent
        // argument converts to, asks for the cursor.
        const QPointF pt = argument.toPointF();
        if (!pt.isNull())
            return xToPos(qRound(pt.x()), QTextLine::CursorBetweenCharacters) - from;
        return buffer_.cursor() - from;
    }
    case Qt::ImSurroundingText:
        return from == 0 && to == n ? buffer_.text() : buffer_.text().mid(from, to - from);
    case Qt::ImCurrentSelection:
        return buffer_.selectedText();
    case Qt::ImMaximumTextLength:
        return maxLength();
    case Qt::ImAnchorPosition:
        return buffer_.anchor() - from;
    case Qt::ImReadOnly:
        return readOnly_;
    case Qt::ImEnabled:
        return isEnabled() && testAttribute(Qt::WA_InputMethodEnabled);
    case Qt::ImTextBeforeCursor:
        return buffer_.text().mid(from, buffer_.cursor() - from);
    case Qt::ImTextAfterCursor:
        return buffer_.text().mid(buffer_.cursor(), to - buffer_.cursor());
    default:
        return QWidget::inputMethodQuery(query);
    }
}

// ---------------------------------------------------------------------------
// Drag and drop

void EditField::dragEnterEvent(QDragEnterEvent* event) {
    dragMoveEvent(event);
}

void EditField::dragMoveEvent(QDragMoveEvent* event) {
    const QMimeData* mime = event->mimeData();
    if (!readOnly_ &&
        (mime->hasFormat(QStringLiteral("text/plain")) || !localFilePaths(mime).isEmpty())) {
        event->acceptProposedAction();
        // The cursor shows where the dropped text would go in. Files that are to replace the whole
        // text have no such place, so it stays where it is.
        if (!(fileDropReplaces_ && !localFilePaths(mime).isEmpty()))
            moveCursor(xToPos(event->position().toPoint().x()), false);
        cursorVisible_ = true;
        update();
    }
}

void EditField::dragLeaveEvent(QDragLeaveEvent*) {
    if (cursorVisible_) {
        cursorVisible_ = false;
        update();
    }
}

void EditField::dropEvent(QDropEvent* event) {
    const QMimeData* mime = event->mimeData();
    const QString paths = localFilePaths(mime);
    // A file from a file manager comes as its path, not as a file:// address.
    const QString str = paths.isEmpty() ? mime->text() : paths;
    if (str.isNull() || readOnly_) {
        event->ignore();
        update();
        return;
    }
    if (!paths.isEmpty() && fileDropReplaces_) {
        event->acceptProposedAction();
        // Goes in as a new text, not as an edit: the view starts at its beginning, and textEdited
        // is not sent.
        setText(paths);
        return;
    }
    if (event->source() == this && event->dropAction() == Qt::CopyAction)
        deselect();
    const int cursorPos = xToPos(event->position().toPoint().x());
    const int selStart = cursorPos;
    // Read before moveCursor below gives up the selection.
    const int oldSelStart = buffer_.selectionStart();
    const int oldSelEnd = buffer_.selectionEnd();
    moveCursor(cursorPos, false);
    cursorVisible_ = false;
    event->acceptProposedAction();
    insert(str);
    if (event->source() == this) {
        const int length = static_cast<int>(str.size());
        if (event->dropAction() == Qt::MoveAction) {
            if (selStart > oldSelStart && selStart <= oldSelEnd)
                setSelection(oldSelStart, length);
            else if (selStart > oldSelEnd)
                setSelection(selStart - length, length);
            else
                setSelection(selStart, length);
        } else {
            setSelection(selStart, length);
        }
    }
}

} // namespace gui
