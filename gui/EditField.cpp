#include "gui/EditField.h"

#include <QApplication>
#include <QFocusEvent>

#include <limits>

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
    case Qt::OtherFocusReason:
        return true;
    default:
        return false;
    }
}

} // namespace

EditField::EditField(QWidget* parent) : QLineEdit(parent) {
    // QLineEdit cuts text silently at 32767 characters by default.
    setMaxLength(std::numeric_limits<int>::max());
    // A field may hold megabytes of extracted text, which Qt would shape
    // afresh on every paint and keystroke. Plain text in these fonts needs
    // no shaping; Qt still shapes the scripts that do.
    QFont unshaped;
    unshaped.setStyleStrategy(QFont::PreferNoShaping);
    setFont(unshaped);
}

void EditField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (!isMoveWithinWindow(event->reason()))
        return;
    // Qt has already made the new control the focus widget when the old one
    // hears of the move, and before the new one gets any event of its own.
    const QWidget* next = QApplication::focusWidget();
    if (next && next != this && next->window() == window())
        emit exited();
}

} // namespace gui
