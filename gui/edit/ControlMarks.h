#pragma once

#include <QFont>
#include <QString>
#include <QTextCharFormat>

#include <array>

class QPainter;
class QPalette;
class QRectF;

namespace gui {

// Control characters drawn as marks a user can read: the control's short
// name (LF, CR, FF, TAB, ESC, ...) or, for those without one, its code (x85),
// in small capitals inside a rounded, dimmed box, as code editors draw them. A
// form feed, a page break, is filled, so that it stands out from a line
// break. Each mark takes the place of one character.
class ControlMarks {
public:
    // The characters that get a mark: the C0 controls with tab, DEL and the
    // C1 controls.
    static bool isMarked(QChar c);
    // The name drawn: capitals, drawn smaller than the text's own.
    static QString name(char16_t control);

    // The field's font, which the marks take their size from.
    void setFont(const QFont& font);
    // The whole width a mark takes in the line, its gaps to its neighbours
    // included.
    qreal width(char16_t control) const;
    // Widens the blank that holds a mark's place in the laid-out text to the
    // mark's width.
    QTextCharFormat cellFormat(char16_t control) const;
    // Draws the mark in the cell its blank was laid out in.
    void draw(QPainter* painter, const QRectF& cell, char16_t control, const QPalette& palette,
              bool selected) const;

private:
    // The controls in one row: C0, then DEL and C1.
    static constexpr int controlCount = 0x20 + 0x21;
    static int indexOf(char16_t control);

    QFont markFont_;
    std::array<qreal, controlCount> widths_{};
    qreal space_ = 0;
    qreal padding_ = 0;
    qreal gap_ = 0;
};

} // namespace gui
