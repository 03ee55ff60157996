#pragma once
// What the editing tests share: a QLineEdit and an edit field driven by the
// same actions, and the state a user can observe of either. Everything here
// is a template over the widget's class, so that it is written against the
// QLineEdit interface the field keeps and never against a common base.

#include <QtTest>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>

#include <memory>

namespace editing {

// A string as a failure message should show it: controls, surrogates and
// anything outside printable ASCII spelled out.
inline QString visible(const QString& s) {
    QString out;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u < 0x7f && u != u'\\') {
            out += c;
        } else {
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}

// The editing state a user can see or reach: text, caret, selection, and
// whether Undo and Redo would do anything.
struct Observed {
    QString text;
    int cursor = 0;
    int selectionStart = -1;
    QString selected;
    bool undo = false;
    bool redo = false;
    bool operator==(const Observed&) const = default;
};

inline QString describe(const Observed& o) {
    return QStringLiteral("text \"%1\" cursor %2 selection %3 \"%4\" undo %5 redo %6")
        .arg(visible(o.text))
        .arg(o.cursor)
        .arg(o.selectionStart)
        .arg(visible(o.selected))
        .arg(o.undo)
        .arg(o.redo);
}

inline char* toString(const Observed& o) {
    return qstrdup(describe(o).toUtf8().constData());
}

template <class W> Observed observe(const W* w) {
    return {w->text(),         w->cursorPosition(),  w->selectionStart(),
            w->selectedText(), w->isUndoAvailable(), w->isRedoAvailable()};
}

// A fresh text with the caret at `cursor` and, where `anchor` differs, the
// stretch between the two selected, the caret at `cursor`.
template <class W> void prepare(W* w, const QString& text, int anchor, int cursor) {
    w->setText(text);
    if (anchor == cursor) {
        w->setCursorPosition(cursor);
    } else {
        w->setSelection(anchor, cursor - anchor);
    }
}

// Plays a script of keys on `w`: each entry is a key with modifiers as
// QKeySequence spells it ("Ctrl+Shift+Left"), or, after a leading quote, text
// typed one character (one code point) per key press.
inline void play(QWidget* w, const QStringList& script) {
    for (const QString& step : script) {
        if (step.startsWith(u'\'')) {
            const QString typed = step.mid(1);
            for (qsizetype i = 0; i < typed.size(); ++i) {
                const char16_t u = typed.at(i).unicode();
                if (u >= 0x20 && u < 0x7f) {
                    QTest::keyClick(w, char(u));
                    continue;
                }
                qsizetype n = 1;
                if (typed.at(i).isHighSurrogate() && i + 1 < typed.size() &&
                    typed.at(i + 1).isLowSurrogate()) {
                    n = 2;
                }
                QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, typed.mid(i, n),
                                    Qt::NoModifier);
                i += n - 1;
            }
        } else {
            const QKeySequence seq = QKeySequence::fromString(step, QKeySequence::PortableText);
            QVERIFY2(seq.count() == 1, qPrintable("no single key: " + step));
            const QKeyCombination k = seq[0];
            QTest::keyClick(w, k.key(), k.keyboardModifiers());
        }
    }
}

// A double click as the window system delivers it: press, release, double
// click, release. (QTest's own double click on a widget is the one double-click
// event and leaves the button down.)
inline void doubleClick(QWidget* w, QPoint at) {
    QTest::mousePress(w, Qt::LeftButton, {}, at);
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
    QTest::mouseDClick(w, Qt::LeftButton, {}, at);
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
}

inline QClipboard* clipboard() {
    return QGuiApplication::clipboard();
}

// The entries of a menu, one line each: the text with its shortcut, marked
// where disabled or checkable; separators as "--"; submenus indented.
inline QStringList describe(const QMenu* menu, const QString& indent = {}) {
    QStringList out;
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            out << indent + "--";
            continue;
        }
        QString line = indent + a->text();
        if (!a->isEnabled()) {
            line += " [disabled]";
        }
        if (a->isCheckable()) {
            line += a->isChecked() ? " [checked]" : " [unchecked]";
        }
        out << line;
        if (a->menu()) {
            out << describe(a->menu(), indent + "  ");
        }
    }
    return out;
}

// A script's steps as written in a table row.
inline QStringList steps(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* s : list) {
        out << QString::fromUtf8(s);
    }
    return out;
}

// A drop from outside, as the window system delivers it: enter, move, drop.
// Returns whether the drop was accepted.
inline bool dropOn(QWidget* w, const QPoint& at, QMimeData* data) {
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    if (!enter.isAccepted()) {
        return false;
    }
    QDragMoveEvent move(at, actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    QDropEvent drop(at, actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &drop);
    return drop.isAccepted();
}

} // namespace editing
