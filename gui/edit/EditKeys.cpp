/*
 * Translates key events into editing commands and decides which keys a field claims ahead of
 * window shortcuts. The two questions are answered separately: one walks an ordered table of
 * bindings to an action, the other checks a list of standard keys and then falls back on the key's
 * modifiers and code. A key can therefore be claimed without having an action, as plain letters or
 * the move to the start of the document are. Nothing is kept between calls; both tables are
 * constant.
 */
#include "gui/edit/EditKeys.h"

#include <QKeyEvent>
#include <QKeySequence>

#include <array>
#include <utility>
#include <variant>

namespace gui {

namespace {

using Key = QKeySequence::StandardKey;

// A platform's binding, or one key combination on every platform.
using Trigger = std::variant<Key, QKeyCombination>;

// First match wins: on some platforms one key sequence is bound to more
// than one of these.
const std::array<std::pair<Trigger, EditAction>, 28> bindings = {{
    {QKeySequence::Undo, EditAction::Undo},
    {QKeySequence::Redo, EditAction::Redo},
    // Ctrl+Y redoes on every desktop, as users of the original expect.
    {Qt::CTRL | Qt::Key_Y, EditAction::Redo},
    {QKeySequence::SelectAll, EditAction::SelectAll},
    {QKeySequence::Copy, EditAction::Copy},
    {QKeySequence::Paste, EditAction::Paste},
    {QKeySequence::Cut, EditAction::Cut},
    {QKeySequence::DeleteEndOfLine, EditAction::DeleteEndOfLine},
    {QKeySequence::MoveToStartOfLine, EditAction::Home},
    {QKeySequence::MoveToStartOfBlock, EditAction::Home},
    {QKeySequence::MoveToEndOfLine, EditAction::End},
    {QKeySequence::MoveToEndOfBlock, EditAction::End},
    {QKeySequence::SelectStartOfLine, EditAction::SelectToHome},
    {QKeySequence::SelectStartOfBlock, EditAction::SelectToHome},
    {QKeySequence::SelectEndOfLine, EditAction::SelectToEnd},
    {QKeySequence::SelectEndOfBlock, EditAction::SelectToEnd},
    {QKeySequence::MoveToNextChar, EditAction::NextChar},
    {QKeySequence::SelectNextChar, EditAction::SelectNextChar},
    {QKeySequence::MoveToPreviousChar, EditAction::PreviousChar},
    {QKeySequence::SelectPreviousChar, EditAction::SelectPreviousChar},
    {QKeySequence::MoveToNextWord, EditAction::NextWord},
    {QKeySequence::MoveToPreviousWord, EditAction::PreviousWord},
    {QKeySequence::SelectNextWord, EditAction::SelectNextWord},
    {QKeySequence::SelectPreviousWord, EditAction::SelectPreviousWord},
    {QKeySequence::Delete, EditAction::Delete},
    {QKeySequence::DeleteEndOfWord, EditAction::DeleteEndOfWord},
    {QKeySequence::DeleteStartOfWord, EditAction::DeleteStartOfWord},
    {QKeySequence::DeleteCompleteLine, EditAction::DeleteCompleteLine},
}};

// The standard keys an editable field takes over from the window's shortcuts.
constexpr std::array<Key, 21> overridden = {
    QKeySequence::Copy,
    QKeySequence::MoveToNextWord,
    QKeySequence::MoveToPreviousWord,
    QKeySequence::MoveToStartOfLine,
    QKeySequence::MoveToEndOfLine,
    QKeySequence::MoveToStartOfBlock,
    QKeySequence::MoveToEndOfBlock,
    QKeySequence::MoveToStartOfDocument,
    QKeySequence::MoveToEndOfDocument,
    QKeySequence::SelectStartOfLine,
    QKeySequence::SelectEndOfLine,
    QKeySequence::SelectStartOfBlock,
    QKeySequence::SelectEndOfBlock,
    QKeySequence::SelectStartOfDocument,
    QKeySequence::SelectAll,
    QKeySequence::SelectEndOfDocument,
    QKeySequence::Paste,
    QKeySequence::Cut,
    QKeySequence::Redo,
    QKeySequence::Undo,
    QKeySequence::DeleteCompleteLine,
};

// A standard key is resolved by Qt to the platform's own sequences, while a fixed combination must
// equal the event's key and modifiers exactly, so Ctrl+Shift+Y does not match the Ctrl+Y entry.
bool matches(const QKeyEvent* event, const Trigger& trigger) {
    if (const Key* key = std::get_if<Key>(&trigger))
        return event->matches(*key);
    // The variant has two alternatives, so once the first is ruled out this get cannot throw.
    return event->keyCombination() == std::get<QKeyCombination>(trigger);
}

} // namespace

std::optional<EditAction> editActionFor(const QKeyEvent* event) {
    // Table order decides between entries that match the same event, so moving an entry can change
    // what a key does.
    for (const auto& [trigger, action] : bindings) {
        if (matches(event, trigger))
            return action;
    }
    return std::nullopt;
}

bool overridesShortcut(const QKeyEvent* event) {
    for (Key key : overridden) {
        if (event->matches(key))
            return true;
    }
    const Qt::KeyboardModifiers m = event->modifiers();
    // The whole modifier set is compared, not single bits: Shift+A goes on to the tests below, but
    // Ctrl+B, or Shift together with the keypad flag, is left to the window.
    if (m != Qt::NoModifier && m != Qt::ShiftModifier && m != Qt::KeypadModifier)
        return false;
    // Qt gives printable keys their Unicode values, below Key_Escape at 0x01000000. Shift+A has
    // key 0x41 and is claimed as typing.
    if (event->key() < Qt::Key_Escape)
        return true;
    switch (event->key()) {
    case Qt::Key_Delete:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Backspace:
    case Qt::Key_Left:
    case Qt::Key_Right:
        return true;
    // Other special keys, such as Tab, Return, Escape and the function keys, stay available as
    // shortcuts.
    default:
        return false;
    }
}

} // namespace gui
