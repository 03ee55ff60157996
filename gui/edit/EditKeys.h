#pragma once

#include <optional>

class QKeyEvent;

namespace gui {

// What a key does in an edit field, as in QLineEdit.
enum class EditAction {
    Undo,
    Redo,
    SelectAll,
    Copy,
    Paste,
    Cut,
    DeleteEndOfLine,
    Home,
    End,
    SelectToHome,
    SelectToEnd,
    NextChar,
    SelectNextChar,
    PreviousChar,
    SelectPreviousChar,
    NextWord,
    PreviousWord,
    SelectNextWord,
    SelectPreviousWord,
    Delete,
    DeleteEndOfWord,
    DeleteStartOfWord,
    DeleteCompleteLine,
};

// The editing action a key sequence is bound to on this platform, if any.
// "Next" and "previous" are logical here, before the text's direction turns
// them into right or left.
std::optional<EditAction> editActionFor(const QKeyEvent* event);

// Whether an editable field takes the key before a shortcut of the window
// does, as QLineEdit takes it.
bool overridesShortcut(const QKeyEvent* event);

} // namespace gui
