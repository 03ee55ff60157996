// Keys, mouse, input methods, drag and drop: the input the field takes.
#include "gui/edit/EditField.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDrag>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include <algorithm>

namespace gui {

namespace {

// Up to this length, input methods get the whole text around the cursor as
// QLineEdit gives it; beyond, a stretch around the cursor, so that no query
// copies megabytes.
constexpr int surroundingTextLimit = 65536;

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
    // Format characters, such as the zero-width joiner, are tested before the modifiers because
    // some keyboard layouts type them with Ctrl held.
    if (c.category() == QChar::Other_Format)
        return true;
    // The modifiers are compared whole, not bit by bit: Ctrl with Alt, which is how AltGr can
    // arrive, passes on to the tests below, so characters typed with it are still accepted.
    if (event->modifiers() == Qt::ControlModifier ||
        event->modifiers() == (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    if (c.isPrint())
        return true;
    if (c.category() == QChar::Other_PrivateUse)
        return true;
    // Half of a surrogate pair is not printable by itself, so a character beyond the basic plane
    // is recognised by its two halves.
    return c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate();
}

// The paths of dropped local files, or nothing when anything else is dropped.
QString localFilePaths(const QMimeData* mime) {
    if (!mime->hasUrls())
        return {};
    QStringList paths;
    for (const QUrl& url : mime->urls()) {
        // One address that is not a local file rejects the whole list, so a mixed drop is not
        // taken as files. Several paths are joined with a space into one string.
        if (!url.isLocalFile())
            return {};
        paths.append(QDir::toNativeSeparators(url.toLocalFile()));
    }
    return paths.join(QLatin1Char(' '));
}

} // namespace

// ---------------------------------------------------------------------------
// Keys

void EditField::processKey(QKeyEvent* event) {
    if (event->key() == Qt::Key_Enter || event->key() == Qt::Key_Return) {
        // An ignored key event goes on to the parent widget, which lets a dialog react to Enter.
        event->ignore();
        return;
    }
    // Bound actions come before typed text. One that run declines because the field is read-only
    // still counts as handled and does not reach the parent.
    if (const std::optional<EditAction> action = editActionFor(event)) {
        run(*action, event);
        event->accept();
        return;
    }
    // Shift and the keypad flag are masked out, so Shift+Backspace deletes as well, while
    // Backspace with Ctrl or Alt does not match here.
    if (!readOnly_ && event->key() == Qt::Key_Backspace &&
        (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == 0) {
        backspace();
        event->accept();
        return;
    }
    if (!readOnly_ && isAcceptableInput(event)) {
        insert(event->text());
        event->accept();
        return;
    }
    event->ignore();
}

// Paste, cut and the deletions test readOnly_ in their own cases, since the moves, selections and
// copy must also work in a read-only field. The event is needed only to tell which key asked for a
// paste.
void EditField::run(EditAction action, const QKeyEvent* event) {
    // Next and previous by the text's direction: Right moves on in
    // left-to-right text and back in right-to-left text.
    const int ahead = view().textDirection() == Qt::LeftToRight ? 1 : -1;
    auto word = [&](int direction, bool mark) {
        direction > 0 ? cursorWordForward(mark) : cursorWordBackward(mark);
    };
    switch (action) {
    case EditAction::Undo:
        undo();
        break;
    case EditAction::Redo:
        redo();
        break;
    case EditAction::SelectAll:
        selectAll();
        break;
    case EditAction::Copy:
        copy();
        break;
    case EditAction::Paste:
        if (!readOnly_) {
            QClipboard::Mode mode = QClipboard::Clipboard;
            // Outside the Windows scheme, Ctrl+Shift+Insert pastes the mouse selection; the other
            // paste bindings use the clipboard.
            if (!isWindowsKeyboardScheme() &&
                event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) &&
                event->key() == Qt::Key_Insert)
                mode = QClipboard::Selection;
            pasteFrom(mode);
        }
        break;
    case EditAction::Cut:
        // Without a selection nothing happens: copy must not touch the clipboard, and del must not
        // remove a character that was not selected.
        if (!readOnly_ && buffer_.hasSelection()) {
            copy();
            del();
        }
        break;
    case EditAction::DeleteEndOfLine:
        if (!readOnly_) {
            // The length is an upper bound, not the exact count: with the cursor at 3 of 10
            // characters it asks for 10 where 7 remain. The text removed is copied first, so it
            // can be pasted back.
            setSelection(buffer_.cursor(), buffer_.size());
            copy();
            del();
        }
        break;
    case EditAction::Home:
        home(false);
        break;
    case EditAction::End:
        end(false);
        break;
    case EditAction::SelectToHome:
        home(true);
        break;
    case EditAction::SelectToEnd:
        end(true);
        break;
    case EditAction::NextChar:
        // Outside the Windows scheme an arrow key collapses the selection to its edge; in the
        // Windows scheme it moves on from the cursor.
        if (buffer_.hasSelection() && !isWindowsKeyboardScheme())
            moveCursor(buffer_.selectionEnd(), false);
        else
            cursorForward(false, ahead);
        break;
    case EditAction::SelectNextChar:
        cursorForward(true, ahead);
        break;
    case EditAction::PreviousChar:
        if (buffer_.hasSelection() && !isWindowsKeyboardScheme())
            moveCursor(buffer_.selectionStart(), false);
        else
            cursorForward(false, -ahead);
        // Steps may be negative: -ahead moves back in left-to-right text and forward in
        // right-to-left text.
        break;
    case EditAction::SelectPreviousChar:
        cursorForward(true, -ahead);
        break;
    case EditAction::NextWord:
        word(ahead, false);
        break;
    case EditAction::PreviousWord:
        word(-ahead, false);
        break;
    case EditAction::SelectNextWord:
        word(ahead, true);
        break;
    case EditAction::SelectPreviousWord:
        word(-ahead, true);
        break;
    case EditAction::Delete:
        if (!readOnly_)
            del();
        break;
    case EditAction::DeleteEndOfWord:
    case EditAction::DeleteStartOfWord:
        if (!readOnly_) {
            // Deleting goes by the order of the text, not by its direction on screen, so this uses
            // 1 and -1 rather than ahead. If the move selected nothing, as at the end of the text,
            // del is skipped.
            word(action == EditAction::DeleteEndOfWord ? 1 : -1, true);
            if (buffer_.hasSelection())
                del();
        }
        break;
    case EditAction::DeleteCompleteLine:
        if (!readOnly_) {
            setSelection(0, buffer_.size());
            copy();
            del();
        }
        break;
    }
}

void EditField::keyPressEvent(QKeyEvent* event) {
    processKey(event);
    // Keys passed on to the parent leave the cursor's blinking alone.
    if (event->isAccepted())
        updateBlinking();
}

// ---------------------------------------------------------------------------
// Mouse

bool EditField::inSelection(int x) const {
    if (!buffer_.hasSelection())
        return false;
    // Asks for the character under x, not the nearest boundary between two. A selection from 2 to
    // 5 covers characters 2, 3 and 4, so position 5 is outside.
    const int pos = xToPos(x, QTextLine::CursorOnCharacter);
    return pos >= buffer_.selectionStart() && pos < buffer_.selectionEnd();
}

void EditField::mousePressEvent(QMouseEvent* e) {
    mousePressPos_ = e->position().toPoint();
    // A right click leaves the cursor and the selection as they are, so that a context menu can
    // act on the selection.
    if (e->button() == Qt::RightButton)
        return;
    // A press soon after a double click, and close to it, is the third click and selects
    // everything.
    if (tripleClickTimer_.isActive() &&
        (e->position().toPoint() - tripleClickPos_).manhattanLength() <
            QApplication::startDragDistance()) {
        selectAll();
        return;
    }
    const bool mark = e->modifiers() & Qt::ShiftModifier;
    const int cursor = xToPos(e->position().toPoint().x());
    // A press inside the selection may begin a drag or be a plain click, so the cursor is not
    // moved yet. While dragTimer_ runs the question is open: mouseMoveEvent turns it into a drag,
    // mouseReleaseEvent into a click.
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
    // Until the pointer has gone far enough for a drag, moves are swallowed; extending the
    // selection here would change the text about to be dragged.
    if (dragTimer_.isActive()) {
        if ((mousePressPos_ - e->position().toPoint()).manhattanLength() >
            QApplication::startDragDistance())
            startDrag();
        return;
    }
    moveCursor(xToPos(e->position().toPoint().x()), true);
}

void EditField::mouseReleaseEvent(QMouseEvent* e) {
    // The button came up before a drag began, so the press was a plain click and the selection
    // goes.
    if (e->button() == Qt::LeftButton && dragTimer_.isActive()) {
        dragTimer_.stop();
        deselect();
        return;
    }
    // Platforms with a separate mouse selection, such as X11, get the selected text there on
    // release and paste it with the middle button. The selection is dropped before that paste, so
    // the text is added and does not replace it.
    if (QGuiApplication::clipboard()->supportsSelection()) {
        if (e->button() == Qt::LeftButton) {
            copyTo(QClipboard::Selection);
        } else if (!readOnly_ && e->button() == Qt::MiddleButton) {
            deselect();
            pasteFrom(QClipboard::Selection);
        }
    }
}

void EditField::selectWordAt(int cursor) {
    // Looking back from one character further on makes a click right before a word find that word,
    // not the one before it. In "foo bar" a click at 4 searches back from 5. At the end of the
    // text there is no further character, so next stays at the end.
    int next = cursor + 1;
    if (next > buffer_.size())
        --next;
    const int start = buffer_.previousWord(next);
    moveCursor(start, false);
    int end = buffer_.nextWord(start);
    const QString& text = buffer_.text();
    // Takes off the spaces between this word and the next: if nextWord goes from 0 to 4 in "foo
    // bar", the end comes back to 3. It stops at the clicked position, so a click among spaces
    // does not lose them all.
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
        // The composed text is committed through the same path as an event from the input method,
        // whose empty preedit also clears preedit_; hence the copy taken above. The reset then
        // makes the input method drop its own composition, which would otherwise go on.
        QInputMethodEvent commit(QString(), {});
        commit.setCommitString(committed);
        inputMethodEvent(&commit);
        QGuiApplication::inputMethod()->reset();
        // The position was measured while the composition was still shown, so it may lie beyond
        // the end of the text now.
        position = std::min(position, buffer_.size());
    }
    selectWordAt(position);
    tripleClickTimer_.start(QApplication::doubleClickInterval(), this);
    tripleClickPos_ = e->position().toPoint();
}

void EditField::startDrag() {
    // Stopped first, so that later mouse moves do not start a second drag.
    dragTimer_.stop();
    auto* data = new QMimeData;
    data->setText(buffer_.selectedText());
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction);
    // After a move to another target the dragged text is deleted here. A drop on this field is
    // left to dropEvent, which selects the dropped text; deleting the selection now would remove
    // just that.
    if (action == Qt::MoveAction && !readOnly_ && drag->target() != this)
        deleteSelected();
}

// Input methods

void EditField::inputMethodEvent(QInputMethodEvent* event) {
    if (readOnly_) {
        event->ignore();
        return;
    }
    const State before = state();
    // An event that only moves the cursor or sets a selection brings no input, and must not delete
    // what is selected.
    const bool isGettingInput = !event->commitString().isEmpty() ||
                                event->preeditString() != preedit_ ||
                                event->replacementLength() > 0;
    if (isGettingInput)
        buffer_.removeSelection();

    // Where the cursor belongs when nothing is committed, worked out before the replacement moves
    // it. With the cursor at 10, a replacement start of -3 and length 3, c is 7; with length 5 it
    // is still 7, since only the three characters before the cursor shift it.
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
    // Selections are applied after the commit because their positions refer to the resulting text.
    // The cursor goes to the far end: start 2 and length 3 put it at 5, while start 5 and length
    // -3 put it at 2 with the anchor at 5.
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
    // The composition is kept beside the buffer and handed to the view, so it does not become part
    // of text() until it is committed. Its cursor stands at its end unless an attribute places it,
    // and an attribute of length 0 hides it.
    preedit_ = event->preeditString();
    int preeditCursor = static_cast<int>(preedit_.size());
    hideCursor_ = false;
    QList<QTextLayout::FormatRange> preeditFormats;
    for (const QInputMethodEvent::Attribute& a : event->attributes()) {
        if (a.type == QInputMethodEvent::Cursor) {
            preeditCursor = a.start;
            hideCursor_ = !a.length;
        } else if (a.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat f = qvariant_cast<QTextFormat>(a.value).toCharFormat();
            if (f.isValid())
                preeditFormats.append({a.start, a.length, f});
        }
    }
    view_.setPreedit(preedit_, preeditCursor, preeditFormats);
    // Called once with the state from before the whole event, so that the removal, the replacement
    // and the commit are reported as one edit.
    finishChange(before, true);
    // A change of the composition alone leaves the buffer untouched but still has to be painted.
    update();
    updateMicroFocus();
}

QVariant EditField::inputMethodQuery(Qt::InputMethodQuery query) const {
    return inputMethodQuery(query, QVariant());
}

QVariant EditField::inputMethodQuery(Qt::InputMethodQuery query, QVariant argument) const {
    // Around the cursor of a long text, the stretch that input methods get.
    const int n = buffer_.size();
    // With a million characters and the cursor at 500000 the stretch is [467232, 532768). Near the
    // start it begins at 0 and still takes 65536 characters; at the very end it holds only the
    // 32768 before the cursor.
    const int from =
        n <= surroundingTextLimit ? 0 : std::max(0, buffer_.cursor() - surroundingTextLimit / 2);
    const int to = n <= surroundingTextLimit ? n : std::min(n, from + surroundingTextLimit);
    switch (query) {
    case Qt::ImCursorRectangle:
        return cursorRect();
    case Qt::ImAnchorRectangle: {
        const int anchor = buffer_.anchor();
        const QRect r = characterRect(anchor);
        // An anchor outside the stretch laid out has no rectangle, so the cursor's stands in for
        // it.
        return r.isEmpty() ? cursorRect() : QRect(r.left(), r.top(), 1, r.height());
    }
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition: {
        const QPointF pt = argument.toPointF();
        // A query without a point arrives as a null one and asks for the cursor; otherwise the
        // position under the point is wanted. Both are counted from the start of the stretch, to
        // agree with the surrounding text.
        if (!pt.isNull())
            return xToPos(qRound(pt.x()), QTextLine::CursorBetweenCharacters) - from;
        return buffer_.cursor() - from;
    }
    case Qt::ImSurroundingText:
        // Returning the whole string shares its data, so a short text is not copied either.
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
        // This and the text after the cursor join at the cursor and together make up the same
        // stretch as the surrounding text.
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
    // Entering is judged by the same rules as moving, as a drag refused on entry would not be
    // offered for a drop.
    dragMoveEvent(event);
}

void EditField::dragMoveEvent(QDragMoveEvent* event) {
    const QMimeData* mime = event->mimeData();
    if (!readOnly_ &&
        (mime->hasFormat(QStringLiteral("text/plain")) || !localFilePaths(mime).isEmpty())) {
        event->acceptProposedAction();
        // The cursor follows the pointer to show where the text would go in. When dropped files
        // are to replace everything there is no such place, so the cursor stays.
        if (!(fileDropReplaces_ && !localFilePaths(mime).isEmpty()))
            moveCursor(xToPos(event->position().toPoint().x()), false);
        cursorVisible_ = true;
        update();
    }
}

// Takes away the cursor that dragMoveEvent showed for the drop.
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
    // Replacing the whole text needs neither a drop position nor a selection, so this ends before
    // the insertion below.
    if (!paths.isEmpty() && fileDropReplaces_) {
        event->acceptProposedAction();
        setText(paths);
        return;
    }
    if (event->source() == this && event->dropAction() == Qt::CopyAction)
        deselect();
    const int cursorPos = xToPos(event->position().toPoint().x());
    const int selStart = cursorPos;
    const int oldSelStart = buffer_.selectionStart();
    const int oldSelEnd = buffer_.selectionEnd();
    // The cursor is placed before insert, which puts the text in there.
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
            // A copy leaves the new text selected: three characters dropped at 4 select [4, 7).
            setSelection(selStart, length);
        }
    }
}

} // namespace gui
