/*
 * Measures and paints boxed names that stand in for control characters in a text. Setting the font
 * fills a table of cell widths; the cell format turns such a width into letter spacing, so that
 * the layout leaves room, and drawing fills the resulting cell with the box and name. The font
 * must therefore be set before widths, formats or drawing are asked for, and again whenever the
 * text's font changes.
 */
#include "gui/edit/ControlMarks.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QRectF>

#include <algorithm>
#include <array>
#include <cmath>

namespace gui {

namespace {

// The C0 controls' standard abbreviations; a tab is called what its key is.
constexpr std::array<const char*, 32> c0Names = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "TAB", "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

// Capitals this much smaller than the text's own stand apart from it and
// still read at the smallest sizes a field is set in.
constexpr qreal markScale = 0.8;

constexpr char16_t formFeed = 0x0c;

// Linear blend: t = 0 gives a, t = 1 gives b. Alpha is not carried over; the result is opaque.
QColor mix(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

} // namespace

bool ControlMarks::isMarked(QChar c) {
    return c.category() == QChar::Other_Control;
}

QString ControlMarks::name(char16_t control) {
    if (control < c0Names.size())
        return QString::fromLatin1(c0Names[control]);
    if (control == 0x7f)
        return QStringLiteral("DEL");
    return QLatin1Char('x') +
           QString::number(static_cast<uint>(control), 16).rightJustified(2, u'0').toUpper();
}

// Packs the two control ranges into one table: 0x00-0x1f keep their value, 0x7f-0x9f become 32-64,
// so 0x85 gives 6 + 32 = 38. Anything else is clamped to slot 32 or 64 and stays within the table.
int ControlMarks::indexOf(char16_t control) {
    return control < 0x20 ? control : std::clamp(control - 0x7f, 0, 0x20) + 0x20;
}

void ControlMarks::setFont(const QFont& font) {
    markFont_ = font;
    // A font sized in points reports a pixel size of -1, so the scaling has to follow the unit the
    // font was set in.
    if (font.pixelSize() > 0)
        markFont_.setPixelSize(std::max(1, qRound(font.pixelSize() * markScale)));
    else
        markFont_.setPointSizeF(font.pointSizeF() * markScale);
    const QFontMetricsF fm(font);
    space_ = fm.horizontalAdvance(QLatin1Char(' '));
    padding_ = std::max(1.0, fm.height() / 8);
    gap_ = std::max(1.0, fm.height() / 12);
    const QFontMetricsF marks(markFont_);
    for (int i = 0; i < controlCount; ++i) {
        // The inverse of indexOf(): slot 32 is 0x7f and slot 64 is 0x9f.
        const char16_t control = static_cast<char16_t>(i < 0x20 ? i : i - 0x20 + 0x7f);
        widths_[i] = std::ceil(marks.horizontalAdvance(name(control)) + 2 * padding_ + 2 * gap_);
    }
}

qreal ControlMarks::width(char16_t control) const {
    return widths_[indexOf(control)];
}

QTextCharFormat ControlMarks::cellFormat(char16_t control) const {
    QTextCharFormat format;
    format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    // Letter spacing is added to the character's own advance, taken here to be that of a space in
    // the text's font: with a space of 4 and a mark 24 wide, 20 is added.
    format.setFontLetterSpacing(width(control) - space_);
    return format;
}

void ControlMarks::draw(QPainter* painter, const QRectF& cell, char16_t control,
                        const QPalette& palette, bool selected) const {
    const QFontMetricsF fm(markFont_);
    const qreal height = std::min(cell.height(), fm.capHeight() + 2 * padding_ + 1);
    const QRectF box(cell.x() + gap_, cell.y() + (cell.height() - height) / 2,
                     cell.width() - 2 * gap_, height);
    const QColor text = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor base = palette.color(selected ? QPalette::Highlight : QPalette::Base);
    // Dimmed against the text, and still dark enough to read; a page break
    // is a filled box, the name in the field's background colour.
    const QColor frame = mix(base, text, 0.45);
    const bool page = control == formFeed;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(page ? mix(base, text, 0.65) : frame, 1.0));
    painter->setBrush(page ? mix(base, text, 0.65) : mix(base, text, 0.07));
    const qreal radius = height / 4;
    // The half-pixel inset keeps the one-pixel outline inside the box.
    painter->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter->setFont(markFont_);
    painter->setPen(page ? base : mix(base, text, 0.7));
    painter->drawText(box, Qt::AlignCenter, name(control));
    painter->restore();
}

} // namespace gui
