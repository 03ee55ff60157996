#pragma once

#include "gui/edit/EditBuffer.h"
#include "gui/edit/EditKeys.h"
#include "gui/edit/TextView.h"

#include <QBasicTimer>
#include <QPoint>
#include <QTextLayout>
#include <QWidget>

class QMenu;
class QMimeData;
class QStyleOptionFrame;

namespace gui {

// A single-line edit field with an exit event and no length limit of its
// own, that looks and edits as QLineEdit does. It holds its text in one
// QString and lays out only the stretch it shows, so that a field holding
// the hundred megabytes a library returned answers a key, a click or the
// blinking cursor as fast as one holding a word.
class EditField : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged USER true)
    Q_PROPERTY(int cursorPosition READ cursorPosition WRITE setCursorPosition)
    Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)
    Q_PROPERTY(QString selectedText READ selectedText)
    Q_PROPERTY(bool hasSelectedText READ hasSelectedText)
    Q_PROPERTY(bool modified READ isModified WRITE setModified DESIGNABLE false)
    Q_PROPERTY(int maxLength READ maxLength)
    Q_PROPERTY(bool undoAvailable READ isUndoAvailable)
    Q_PROPERTY(bool redoAvailable READ isRedoAvailable)
    Q_PROPERTY(bool showControlCharacters READ showControlCharacters WRITE setShowControlCharacters)
    Q_PROPERTY(bool fileDropReplacesText READ fileDropReplacesText WRITE setFileDropReplacesText)

public:
    explicit EditField(QWidget* parent = nullptr);
    ~EditField() override;

    QString text() const { return buffer_.text(); }
    // Takes over a text that nobody else holds, such as a library's result
    // just converted, without copying it.
    void setText(QString&& text);
    int cursorPosition() const { return buffer_.cursor(); }
    void setCursorPosition(int pos);
    QString selectedText() const { return buffer_.selectedText(); }
    bool hasSelectedText() const { return buffer_.hasSelection(); }
    int selectionStart() const { return buffer_.selectionStart(); }
    int selectionEnd() const { return buffer_.selectionEnd(); }
    int selectionLength() const;
    void setSelection(int start, int length);
    void deselect();
    bool isReadOnly() const { return readOnly_; }
    // Whether the user has edited the text since it was last set.
    bool isModified() const { return modified_; }
    void setModified(bool modified) { modified_ = modified; }
    void setReadOnly(bool readOnly);
    // The field takes text of any length.
    int maxLength() const;
    bool isUndoAvailable() const { return !readOnly_ && buffer_.canUndo(); }
    bool isRedoAvailable() const { return !readOnly_ && buffer_.canRedo(); }

    void insert(const QString& text);
    void backspace();
    void del();
    void home(bool mark);
    void end(bool mark);
    void cursorForward(bool mark, int steps = 1);
    void cursorBackward(bool mark, int steps = 1);
    void cursorWordForward(bool mark);
    void cursorWordBackward(bool mark);
    int cursorPositionAt(const QPoint& pos);
    QRect cursorRect() const;

    // Draws line feeds, tabs and the other controls as marks of their names,
    // so that the lines and pages of a returned text show.
    bool showControlCharacters() const { return view_.showControls(); }
    void setShowControlCharacters(bool on);

    // A file dropped on the field replaces its text with the file's path,
    // as choosing a file does, instead of being inserted.
    bool fileDropReplacesText() const { return fileDropReplaces_; }
    void setFileDropReplacesText(bool on) { fileDropReplaces_ = on; }

    QMenu* createStandardContextMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    Q_INVOKABLE QVariant inputMethodQuery(Qt::InputMethodQuery query, QVariant argument) const;

    // The characters [from, from + count) without copying the rest.
    QString textRange(int from, int count) const { return buffer_.text().mid(from, count); }
    int textLength() const { return buffer_.size(); }
    // Where a character boundary is drawn, in widget coordinates, when it
    // lies in the stretch laid out; an empty rectangle otherwise.
    QRect characterRect(int pos) const;

public slots:
    void setText(const QString& text);
    void clear();
    void selectAll();
    void undo();
    void redo();
    void cut();
    void copy() const;
    void paste();

signals:
    void textChanged(const QString& text);
    void textEdited(const QString& text);
    void cursorPositionChanged(int oldPos, int newPos);
    void selectionChanged();
    // The focus moved from this field to another control of the same window.
    // Not emitted on window deactivation or for popups.
    void exited();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    virtual void initStyleOption(QStyleOptionFrame* option) const;

private:
    struct State {
        quint64 revision;
        int cursor;
        int selStart;
        int selEnd;
    };
    State state() const;
    // Emits what an edit changed, as QLineEdit does once an edit is done.
    void finishChange(const State& before, bool edited);
    // Runs one edit of the buffer and tells what it changed.
    template <class Edit> void change(Edit&& edit, bool edited = true) {
        const State before = state();
        edit();
        finishChange(before, edited);
    }
    void moveCursor(int pos, bool mark);
    void processKey(QKeyEvent* event);
    void run(EditAction action, const QKeyEvent* event);
    void copyTo(int mode) const;
    void pasteFrom(int mode);
    void deleteSelected();
    void selectWordAt(int pos);
    void startDrag();
    bool inSelection(int x) const;

    // The line and the stretch of text laid out in it.
    QRect contentsRectForText() const;
    QRect lineRect() const;
    TextView& view() const;
    int xToPos(int x,
               QTextLine::CursorPosition betweenOrOn = QTextLine::CursorBetweenCharacters) const;
    void setCursorVisible(bool visible);
    bool cursorShownInSelection() const;
    void startCursor();
    void updateBlinking();

    EditBuffer buffer_;
    bool readOnly_ = false;
    bool modified_ = false;
    bool fileDropReplaces_ = false;
    bool selectionTold_ = false;

    // What shows of the text: a cache, laid out when a query or a paint
    // needs it, hence changed from const queries as QLineEdit's own is.
    mutable TextView view_{buffer_};

    // The input method's text in composition, shown at the cursor.
    QString preedit_;
    bool hideCursor_ = false;

    bool cursorVisible_ = false;
    // Off until the field first had the focus, as in QLineEdit, which then
    // shows a selection's cursor even after the focus has gone.
    bool blinkOn_ = false;
    QBasicTimer blinkTimer_;
    QBasicTimer tripleClickTimer_;
    QBasicTimer dragTimer_;
    QPoint tripleClickPos_;
    QPoint mousePressPos_;
};

} // namespace gui
