#include "gui/edit/EditBuffer.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstring>

namespace gui {

namespace {

// A grapheme cluster longer than this is cut for the purpose of moving the
// cursor; real scripts stay far below it, and a local stretch keeps a
// cursor step from looking at the whole text.
constexpr int clusterReach = 64;

// Room kept for growth, in characters: enough for any typing, little
// against the text itself.
constexpr qsizetype growthSlack = 1 << 16;

// The stretch as the layout sees it: a line edit shows controls as blanks,
// so a CR LF pair is two characters to step over, not one cluster.
QString layoutStretch(const QString& text, int from, int to) {
    QString s = text.mid(from, to - from);
    for (QChar& c : s) {
        if (EditBuffer::isBlank(c))
            c = u' ';
    }
    return s;
}

} // namespace

bool EditBuffer::isBlank(QChar c) {
    const char16_t u = c.unicode();
    return (u < 0x20 && u != u'\t') || u == QChar::LineSeparator ||
           u == QChar::ParagraphSeparator || u == QChar::ObjectReplacementCharacter;
}

bool EditBuffer::isWordSeparator(QChar c) {
    switch (c.unicode()) {
    case '.':
    case ',':
    case '?':
    case '!':
    case '@':
    case '#':
    case '$':
    case ':':
    case ';':
    case '-':
    case '<':
    case '>':
    case '[':
    case ']':
    case '(':
    case ')':
    case '{':
    case '}':
    case '=':
    case '/':
    case '+':
    case '%':
    case '&':
    case '^':
    case '*':
    case '\'':
    case '"':
    case '`':
    case '~':
    case '|':
    case '\\':
        return true;
    default:
        return false;
    }
}

namespace {

bool isWhite(QChar c) {
    return EditBuffer::isBlank(c) || c.isSpace();
}

} // namespace

QString EditBuffer::selectedText() const {
    return hasSelection() ? text_.mid(selStart_, selEnd_ - selStart_) : QString();
}

int EditBuffer::anchor() const {
    if (!hasSelection())
        return cursor_;
    return cursor_ == selStart_ ? selEnd_ : selStart_;
}

int EditBuffer::nextCharacter(int pos) const {
    const int n = size();
    if (pos >= n)
        return n;
    for (int reach = clusterReach;; reach *= 4) {
        const int from = std::max(0, pos - clusterReach);
        const int to = std::min(n, pos + reach);
        const QString s = layoutStretch(text_, from, to);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
        finder.setPosition(pos - from);
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return to;
        if (from + next < to || to == n || reach >= 4096)
            return from + static_cast<int>(next);
    }
}

int EditBuffer::previousCharacter(int pos) const {
    if (pos <= 0)
        return 0;
    for (int reach = clusterReach;; reach *= 4) {
        const int from = std::max(0, pos - reach);
        const QString s = layoutStretch(text_, from, std::min(size(), pos + 1));
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
        finder.setPosition(pos - from);
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous < 0)
            return from;
        if (previous > 0 || from == 0 || reach >= 4096)
            return from + static_cast<int>(previous);
    }
}

// Word steps as QTextLayout takes them for a line edit: over a run of
// separators or of word characters, then over the blanks after it.
int EditBuffer::nextWord(int pos) const {
    const int n = size();
    if (pos < 0 || pos >= n)
        return pos;
    if (isWordSeparator(text_[pos])) {
        ++pos;
        while (pos < n && isWordSeparator(text_[pos]))
            ++pos;
    } else {
        while (pos < n && !isWhite(text_[pos]) && !isWordSeparator(text_[pos]))
            ++pos;
    }
    while (pos < n && isWhite(text_[pos]))
        ++pos;
    return pos;
}

int EditBuffer::previousWord(int pos) const {
    if (pos <= 0 || pos > size())
        return pos;
    while (pos > 0 && isWhite(text_[pos - 1]))
        --pos;
    if (pos > 0 && isWordSeparator(text_[pos - 1])) {
        --pos;
        while (pos > 0 && isWordSeparator(text_[pos - 1]))
            --pos;
    } else {
        while (pos > 0 && !isWhite(text_[pos - 1]) && !isWordSeparator(text_[pos - 1]))
            --pos;
    }
    return pos;
}

// The text owns its characters alone and has room to grow by a little, so
// that a typed character is a move of the text after it, never a copy of the
// whole text into a new block; only operations on the whole text (setting,
// pasting or undoing it whole) pay for that copy, once.
void EditBuffer::ensureRoom(int growth) {
    const qsizetype needed = text_.size() + std::max(growth, 0);
    if (text_.isDetached() && text_.capacity() >= needed)
        return;
    const qsizetype slack = std::clamp<qsizetype>(needed / 16, 16, growthSlack);
    text_.reserve(needed + slack);
}

// On virtual machines a page that was only written so far can cost a great
// deal the first time it is read. A large text is read once, a character a
// page, while it is set, so that this falls on setting it (which touches the
// whole text anyway) and not on the first keystroke that moves it.
void EditBuffer::touchPages() const {
    constexpr qsizetype charsPerPage = 4096 / sizeof(QChar);
    if (text_.size() < 64 * charsPerPage)
        return;
    const volatile char16_t* p = reinterpret_cast<const char16_t*>(text_.constData());
    char16_t sink = 0;
    for (qsizetype i = 0; i < text_.size(); i += charsPerPage)
        sink = static_cast<char16_t>(sink ^ p[i]);
    (void)sink;
}

void EditBuffer::replace(int at, int removed, const QString& inserted) {
    if (removed == 0 && inserted.isEmpty())
        return;
    if (removed == size() && at == 0) {
        text_ = inserted;
        ensureRoom(16);
        touchPages();
    } else {
        // In place, by hand: QString would move a text that grows at its
        // front into a new block twice its size.
        const qsizetype oldSize = text_.size();
        const qsizetype added = inserted.size();
        const qsizetype newSize = oldSize - removed + added;
        const qsizetype tail = oldSize - at - removed;
        ensureRoom(static_cast<int>(added) - removed);
        if (newSize > oldSize)
            text_.resize(newSize);
        QChar* d = text_.data();
        std::memmove(d + at + added, d + at + removed,
                     static_cast<std::size_t>(tail) * sizeof(QChar));
        std::memcpy(d + at, inserted.constData(), static_cast<std::size_t>(added) * sizeof(QChar));
        if (newSize < oldSize)
            text_.resize(newSize);
    }
    ++revision_;
    for (Observer* o : observers_)
        o->replaced(at, removed, static_cast<int>(inserted.size()));
}

void EditBuffer::addObserver(Observer* observer) {
    observers_.push_back(observer);
}

void EditBuffer::removeObserver(Observer* observer) {
    std::erase(observers_, observer);
}

void EditBuffer::setText(QString text, int cursor) {
    const bool same = text == text_;
    text_ = std::move(text);
    // Room for typing now, while the text is being set anyway.
    ensureRoom(16);
    touchPages();
    if (!same)
        ++revision_;
    history_.clear();
    historyChars_ = 0;
    undoState_ = 0;
    separator_ = false;
    selStart_ = selEnd_ = 0;
    cursor_ = std::clamp(cursor, 0, size());
    for (Observer* o : observers_)
        o->reset();
}

void EditBuffer::moveCursor(int pos, bool mark) {
    pos = std::clamp(pos, 0, size());
    if (pos != cursor_)
        separate();
    if (mark) {
        const int a = anchor();
        selStart_ = std::min(a, pos);
        selEnd_ = std::max(a, pos);
    } else {
        selStart_ = selEnd_ = 0;
    }
    cursor_ = pos;
}

void EditBuffer::setSelection(int start, int length) {
    if (start < 0 || start > size())
        return;
    if (length > 0) {
        selStart_ = start;
        selEnd_ = std::min(start + length, size());
        cursor_ = selEnd_;
    } else if (length < 0) {
        selStart_ = std::max(start + length, 0);
        selEnd_ = start;
        cursor_ = selStart_;
    } else {
        selStart_ = selEnd_ = 0;
        cursor_ = start;
    }
}

void EditBuffer::selectAll() {
    selStart_ = selEnd_ = cursor_ = 0;
    moveCursor(size(), true);
}

void EditBuffer::deselect() {
    selStart_ = selEnd_ = 0;
}

void EditBuffer::addStep(Step step) {
    for (std::size_t i = undoState_; i < history_.size(); ++i)
        historyChars_ -= history_[i].chars.size();
    history_.erase(history_.begin() + static_cast<std::ptrdiff_t>(undoState_), history_.end());
    historyChars_ += step.chars.size();
    if (separator_ && undoState_ > 0 && history_.back().kind != Kind::Separator) {
        // A line edit records the cursor of a group's start after the first
        // character typed, and redo puts it back there.
        const int at = step.kind == Kind::Insert ? cursor_ + 1 : cursor_;
        history_.push_back({Kind::Separator, at, {}, selStart_, selEnd_});
    }
    separator_ = false;
    // Runs of the same edit, one character after the other, share one step:
    // undo takes them back together anyway.
    if (!history_.empty()) {
        Step& last = history_.back();
        if (last.kind == step.kind) {
            const int lastLength = static_cast<int>(last.chars.size());
            if (step.kind == Kind::Insert && last.pos + lastLength == step.pos) {
                last.chars += step.chars;
                undoState_ = history_.size();
                return;
            }
            if (step.kind == Kind::Remove && step.pos + step.chars.size() == last.pos) {
                last.chars.prepend(step.chars);
                last.pos = step.pos;
                undoState_ = history_.size();
                return;
            }
            if (step.kind == Kind::Delete && step.pos == last.pos) {
                last.chars += step.chars;
                undoState_ = history_.size();
                return;
            }
        }
    }
    history_.push_back(std::move(step));
    undoState_ = history_.size();
    trimHistory();
}

// The oldest groups of edits go once the history holds more characters than
// its limit; the newest group stays whole, however large, so that a replaced
// text can always be had back once.
void EditBuffer::trimHistory() {
    while (historyChars_ > historyLimit_) {
        const auto done = history_.begin() + static_cast<std::ptrdiff_t>(undoState_);
        const auto next = std::find_if(history_.begin() + 1, done,
                                       [](const Step& s) { return s.kind == Kind::Separator; });
        if (next == done)
            return;
        // The separator goes too: nothing is left before it to undo.
        const auto end = next + 1;
        for (auto i = history_.begin(); i != end; ++i)
            historyChars_ -= i->chars.size();
        undoState_ -= static_cast<std::size_t>(end - history_.begin());
        history_.erase(history_.begin(), end);
    }
}

void EditBuffer::internalInsert(const QString& s) {
    if (s.isEmpty())
        return;
    if (hasSelection())
        addStep({Kind::SetSelection, cursor_, {}, selStart_, selEnd_});
    addStep({Kind::Insert, cursor_, s, -1, -1});
    replace(cursor_, 0, s);
    cursor_ += static_cast<int>(s.size());
}

void EditBuffer::internalRemove(int at, int count, Kind kind) {
    if (count <= 0)
        return;
    addStep({kind, at, text_.mid(at, count), -1, -1});
    replace(at, count, {});
}

void EditBuffer::removeSelection() {
    if (!hasSelection())
        return;
    separate();
    addStep({Kind::SetSelection, cursor_, {}, selStart_, selEnd_});
    internalRemove(selStart_, selEnd_ - selStart_, Kind::RemoveSelection);
    cursor_ = selStart_;
    selStart_ = selEnd_ = 0;
}

void EditBuffer::insert(const QString& s) {
    removeSelection();
    internalInsert(s);
}

void EditBuffer::backspace() {
    if (hasSelection()) {
        removeSelection();
        return;
    }
    if (cursor_ == 0)
        return;
    // One code point back, as a line edit takes it: a surrogate pair goes
    // whole, a combining mark goes on its own.
    int from = cursor_ - 1;
    if (QChar::isLowSurrogate(text_[from].unicode()) && from > 0 &&
        QChar::isHighSurrogate(text_[from - 1].unicode()))
        --from;
    // Recorded character by character from the end, as the run grows backwards.
    for (int i = cursor_ - 1; i >= from; --i) {
        internalRemove(i, 1, Kind::Remove);
    }
    cursor_ = from;
}

void EditBuffer::del() {
    if (hasSelection()) {
        removeSelection();
        return;
    }
    const int n = nextCharacter(cursor_) - cursor_;
    internalRemove(cursor_, n, Kind::Delete);
}

void EditBuffer::clear() {
    selStart_ = 0;
    selEnd_ = size();
    removeSelection();
    separate();
}

// Undo stops where the kind of edit changes, so typing and then erasing are
// taken back one after the other; a selection's removal goes with what was
// typed over it.
bool EditBuffer::breaksUndo(Kind done, Kind next) {
    return next != done && next < Kind::RemoveSelection &&
           (done < Kind::RemoveSelection || next == Kind::Separator);
}

bool EditBuffer::breaksRedo(Kind done, Kind next) {
    return next != done && done < Kind::RemoveSelection && next != Kind::Separator &&
           (next < Kind::RemoveSelection || done == Kind::Separator);
}

void EditBuffer::undo() {
    if (!canUndo())
        return;
    selStart_ = selEnd_ = 0;
    while (undoState_ > 0) {
        const Step& step = history_[--undoState_];
        const int length = static_cast<int>(step.chars.size());
        switch (step.kind) {
        case Kind::Insert:
            replace(step.pos, length, {});
            cursor_ = step.pos;
            break;
        case Kind::SetSelection:
            selStart_ = step.selStart;
            selEnd_ = step.selEnd;
            cursor_ = step.pos;
            break;
        case Kind::Remove:
        case Kind::RemoveSelection:
            replace(step.pos, 0, step.chars);
            cursor_ = step.pos + length;
            break;
        case Kind::Delete:
            replace(step.pos, 0, step.chars);
            cursor_ = step.pos;
            break;
        case Kind::Separator:
            continue;
        }
        if (undoState_ > 0 && breaksUndo(step.kind, history_[undoState_ - 1].kind))
            break;
    }
    separate();
}

void EditBuffer::redo() {
    if (!canRedo())
        return;
    selStart_ = selEnd_ = 0;
    while (undoState_ < history_.size()) {
        const Step& step = history_[undoState_++];
        const int length = static_cast<int>(step.chars.size());
        switch (step.kind) {
        case Kind::Insert:
            replace(step.pos, 0, step.chars);
            cursor_ = step.pos + length;
            break;
        case Kind::SetSelection:
        case Kind::Separator:
            selStart_ = std::max(step.selStart, 0);
            selEnd_ = std::max(step.selEnd, 0);
            cursor_ = step.pos;
            break;
        case Kind::Remove:
        case Kind::Delete:
        case Kind::RemoveSelection:
            replace(step.pos, length, {});
            selStart_ = selEnd_ = 0;
            cursor_ = step.pos;
            break;
        }
        if (undoState_ < history_.size() && breaksRedo(step.kind, history_[undoState_].kind))
            break;
    }
}

} // namespace gui
