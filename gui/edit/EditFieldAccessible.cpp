/*
 * Presents an EditField to Qt's accessibility layer as editable text: a factory, registered once,
 * wraps a field when Qt asks for its interface. The wrapper keeps no state of its own and forwards
 * reads, cursor moves, selections and edits to the field, converting between start/end pairs and
 * start/length, and between screen and widget coordinates. Questions about the text before, at or
 * after an offset meet in local, which runs Qt's default boundary rules on the whole text or, when
 * that is long, on a Stretch cut around the offset, and then shifts the results back.
 */
#include "gui/edit/EditFieldAccessible.h"

#include "gui/edit/EditField.h"

#include <QAccessibleWidget>

#include <algorithm>

namespace gui {

namespace {

// Word and sentence boundaries are found in this much text around an offset,
// so that a screen reader's question about one word never copies the whole
// of a long text.
constexpr int boundaryReach = 4096;

// A stretch of the field's text, handed to Qt's own boundary rules.
class Stretch : public QAccessibleTextInterface {
public:
    explicit Stretch(QString text) : text_(std::move(text)) {}
    // The boundary rules need real answers from text and characterCount; the other overrides are
    // there because the interface is abstract. The cursor is reported as 0, so an offset that
    // means the cursor must be resolved before a Stretch is asked.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override { return text_.mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(text_.size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

private:
    QString text_;
};

class EditFieldAccessible : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
public:
    explicit EditFieldAccessible(EditField* field)
        : QAccessibleWidget(field, QAccessible::EditableText) {}

    EditField* field() const { return static_cast<EditField*>(widget()); }

    // An empty value, like any other kind of text, falls back to what QAccessibleWidget reports.
    QString text(QAccessible::Text t) const override {
        QString str;
        if (t == QAccessible::Value)
            str = field()->text();
        if (str.isEmpty())
            str = QAccessibleWidget::text(t);
        return str;
    }

    void setText(QAccessible::Text t, const QString& text) override {
        if (t != QAccessible::Value) {
            QAccessibleWidget::setText(t, text);
            return;
        }
        field()->setText(text);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (field()->isReadOnly())
            s.readOnly = true;
        else
            s.editable = true;
        s.selectableText = true;
        return s;
    }

    // The casts matter: each base interface sits at its own address within the object, and the
    // caller gets a bare void pointer that it reads as the interface asked for.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // Both ends are set to 0 first, so that a caller asking for a selection that does not exist
    // still reads defined values.
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index != 0 || !field()->hasSelectedText())
            return;
        *start = field()->selectionStart();
        *end = field()->selectionEnd();
    }
    int selectionCount() const override { return field()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index == 0)
            field()->deselect();
    }
    void setSelection(int index, int start, int end) override {
        if (index == 0)
            field()->setSelection(start, end - start);
    }
    int cursorPosition() const override { return field()->cursorPosition(); }
    void setCursorPosition(int position) override { field()->setCursorPosition(position); }
    QString text(int start, int end) const override {
        // QString::mid takes a count of -1 as "up to the end", so without this test text(5, 4)
        // would return everything from 5 on.
        if (start > end)
            return {};
        return field()->textRange(start, end - start);
    }
    int characterCount() const override { return field()->textLength(); }
    QRect characterRect(int offset) const override {
        const QRect r = field()->characterRect(offset);
        // An offset outside the stretch laid out has no rectangle; it is returned as empty before
        // mapping, so that it gets no screen position.
        if (r.isEmpty())
            return {};
        return QRect(field()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        return field()->cursorPositionAt(field()->mapFromGlobal(point));
    }
    // The start is set last, so the cursor ends up at startIndex.
    void scrollToSubstring(int startIndex, int endIndex) override {
        field()->setCursorPosition(endIndex);
        field()->setCursorPosition(startIndex);
    }
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                             int* end) const override {
        return local(offset, type, start, end, Side::Before);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                            int* end) const override {
        return local(offset, type, start, end, Side::After);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                         int* end) const override {
        return local(offset, type, start, end, Side::At);
    }

    // Edits through the accessibility interface are edits like typed ones:
    // they can be undone, and they cost what they change.
    void deleteText(int start, int end) override {
        // An empty or reversed range stops here, so del does not run without a selection to
        // delete.
        if (field()->isReadOnly() || start >= end)
            return;
        field()->setSelection(start, end - start);
        field()->del();
    }
    void insertText(int offset, const QString& text) override {
        if (field()->isReadOnly())
            return;
        field()->setCursorPosition(offset);
        field()->insert(text);
    }
    void replaceText(int start, int end, const QString& text) override {
        if (field()->isReadOnly())
            return;
        field()->setSelection(start, end - start);
        field()->insert(text);
    }

private:
    enum class Side { Before, At, After };

    // Qt's own boundary rules, run on the given text without calling back
    // into this class.
    static QString boundary(const QAccessibleTextInterface& text, Side side, int offset,
                            QAccessible::TextBoundaryType type, int* start, int* end) {
        // The qualified names switch off virtual dispatch. A plain call on an EditFieldAccessible
        // would enter its own override, then local, then this method again without end.
        switch (side) {
        case Side::Before:
            return text.QAccessibleTextInterface::textBeforeOffset(offset, type, start, end);
        case Side::At:
            return text.QAccessibleTextInterface::textAtOffset(offset, type, start, end);
        case Side::After:
            break;
        }
        return text.QAccessibleTextInterface::textAfterOffset(offset, type, start, end);
    }

    QString local(int offset, QAccessible::TextBoundaryType type, int* start, int* end,
                  Side side) const {
        const int n = characterCount();
        // An offset of -2 stands for the cursor and -1, below, for the end of the text.
        if (offset == -2)
            offset = cursorPosition();
        // Lines and paragraphs can run on for the whole text, so a cut could give a wrong answer;
        // those types get all of it.
        const bool bounded = type == QAccessible::CharBoundary ||
                             type == QAccessible::WordBoundary ||
                             type == QAccessible::SentenceBoundary;
        if (!bounded || n <= 2 * boundaryReach)
            return boundary(*this, side, offset, type, start, end);
        if (offset == -1)
            offset = n;
        // With 100000 characters and offset 50000 the stretch is [45904, 54096), and the rules are
        // asked about offset 4096 in it. A start of 4100 found there becomes 50004 below.
        const int from = std::max(0, offset - boundaryReach);
        const int to = std::min(n, offset + boundaryReach);
        const Stretch stretch(field()->textRange(from, to - from));
        const QString result = boundary(stretch, side, offset - from, type, start, end);
        // A negative result means that nothing was found and must stay negative, so it is not
        // shifted.
        if (*start >= 0)
            *start += from;
        if (*end >= 0)
            *end += from;
        return result;
    }
};

// Qt asks once for each class of the object, its own first; any field, of
// whatever subclass, is answered at the first question.
QAccessibleInterface* editFieldFactory(const QString&, QObject* object) {
    // The cast succeeds for subclasses too and gives null for other objects, and a null answer
    // lets Qt try its other factories.
    if (auto* field = qobject_cast<EditField*>(object))
        return new EditFieldAccessible(field);
    return nullptr;
}

} // namespace

void installEditFieldAccessibility() {
    // A function-local static is initialised once, even with several threads calling, so repeated
    // calls do not register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(editFieldFactory);
        return true;
    }();
    (void)installed;
}

} // namespace gui
