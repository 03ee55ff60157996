#pragma once

#include <QString>

#include <vector>

namespace gui {

// The text of a single-line field with its cursor, selection and undo
// history, edited as QLineEdit edits its own. Every operation costs time in
// the size of what it changes, never in the size of the whole text: the
// history keeps each replaced stretch once, as one string, where QLineEdit
// keeps one record per character.
class EditBuffer {
public:
    EditBuffer() = default;
    // Observers watch one buffer; a copy would tell them of another's edits.
    EditBuffer(const EditBuffer&) = delete;
    EditBuffer& operator=(const EditBuffer&) = delete;

    const QString& text() const { return text_; }
    int size() const { return static_cast<int>(text_.size()); }

    int cursor() const { return cursor_; }
    int selectionStart() const { return hasSelection() ? selStart_ : -1; }
    int selectionEnd() const { return hasSelection() ? selEnd_ : -1; }
    bool hasSelection() const { return selStart_ < selEnd_; }
    bool allSelected() const { return !text_.isEmpty() && selStart_ == 0 && selEnd_ == size(); }
    QString selectedText() const;
    // The end of the selection that stays put while the cursor moves.
    int anchor() const;

    // Boundaries of what the user sees as one character, and of words as
    // Ctrl+Left/Right moves over them.
    int nextCharacter(int pos) const;
    int previousCharacter(int pos) const;
    int nextWord(int pos) const;
    int previousWord(int pos) const;

    // Replaces the text; no undo, nothing selected.
    void setText(QString text, int cursor);
    void moveCursor(int pos, bool mark);
    void setSelection(int start, int length);
    void selectAll();
    void deselect();

    void insert(const QString& s);
    void backspace();
    void del();
    void removeSelection();
    // Empties the field as an edit that can be undone.
    void clear();
    // Ends the current group of edits, so that the next one undoes apart.
    void separate() { separator_ = true; }

    bool canUndo() const { return undoState_ > 0; }
    bool canRedo() const { return undoState_ < history_.size(); }
    void undo();
    void redo();

    // How many characters of replaced and typed text undo keeps at most,
    // beyond the newest group of edits.
    void setHistoryLimit(qsizetype characters) { historyLimit_ = characters; }

    // Counts every change of the text, so that the field can tell whether an
    // edit changed it.
    quint64 revision() const { return revision_; }

    // Told of each change of the text as it happens, so that a view keeps
    // what it laid out of the rest.
    class Observer {
    public:
        // From `at`, `removed` characters were replaced by `inserted` ones.
        virtual void replaced(int at, int removed, int inserted) = 0;
        // The whole text was set anew.
        virtual void reset() = 0;

    protected:
        ~Observer() = default;
    };
    void addObserver(Observer* observer);
    void removeObserver(Observer* observer);

    // Classes of characters as a line edit's layout sees them: controls are
    // shown, and moved over, as blanks.
    static bool isBlank(QChar c);
    static bool isWordSeparator(QChar c);

private:
    enum class Kind { Separator, Insert, Remove, Delete, RemoveSelection, SetSelection };
    struct Step {
        Kind kind;
        int pos;
        QString chars;
        int selStart;
        int selEnd;
    };

    void addStep(Step step);
    void ensureRoom(int growth);
    void trimHistory();
    void touchPages() const;
    void replace(int at, int removed, const QString& inserted);
    void internalInsert(const QString& s);
    void internalRemove(int at, int count, Kind kind);
    static bool breaksUndo(Kind done, Kind next);
    static bool breaksRedo(Kind done, Kind next);

    QString text_;
    int cursor_ = 0;
    int selStart_ = 0;
    int selEnd_ = 0;
    std::vector<Step> history_;
    std::size_t undoState_ = 0;
    qsizetype historyChars_ = 0;
    qsizetype historyLimit_ = qsizetype(32) << 20;
    bool separator_ = false;
    quint64 revision_ = 0;
    std::vector<Observer*> observers_;
};

} // namespace gui
