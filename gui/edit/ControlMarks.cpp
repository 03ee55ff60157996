#include "gui/edit/ControlMarks.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QRectF>

#include <algorithm>
#include <array>

namespace gui {

namespace {

// The C0 controls' standard abbreviations; a tab is called what its key is.
constexpr std::array<const char*, 32> c0Names = {
    "nul", "soh", "stx", "etx", "eot", "enq", "ack", "bel", "bs",  "tab", "lf",
    "vt",  "ff",  "cr",  "so",  "si",  "dle", "dc1", "dc2", "dc3", "dc4", "nak",
    "syn", "etb", "can", "em",  "sub", "esc", "fs",  "gs",  "rs",  "us"};

constexpr char16_t formFeed = 0x0c;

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
        return QStringLiteral("del");
    return QStringLiteral("x%1").arg(static_cast<uint>(control), 2, 16, QLatin1Char('0'));
}

void ControlMarks::setFont(const QFont& font) {
    font_ = font;
    markFont_ = font;
    markFont_.setCapitalization(QFont::SmallCaps);
    const QFontMetricsF fm(font);
    space_ = fm.horizontalAdvance(QLatin1Char(' '));
    padding_ = std::max(1.0, fm.height() / 6);
    gap_ = std::max(1.0, fm.height() / 12);
}

qreal ControlMarks::width(char16_t control) const {
    const qreal text = QFontMetricsF(markFont_).horizontalAdvance(name(control));
    return std::ceil(text + 2 * padding_ + 2 * gap_);
}

QTextCharFormat ControlMarks::cellFormat(char16_t control) const {
    QTextCharFormat format;
    format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    format.setFontLetterSpacing(width(control) - space_);
    return format;
}

void ControlMarks::draw(QPainter* painter, const QRectF& cell, char16_t control,
                        const QPalette& palette, bool selected) const {
    const QFontMetricsF fm(markFont_);
    const qreal height = std::min(cell.height(), fm.capHeight() * 0.8 + 2 * padding_);
    const QRectF box(cell.x() + gap_, cell.y() + (cell.height() - height) / 2,
                     cell.width() - 2 * gap_, height);
    const QColor text = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor base = palette.color(selected ? QPalette::Highlight : QPalette::Base);
    const QColor dimmed = mix(base, text, 0.55);
    const bool page = control == formFeed;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(dimmed, 1.0));
    painter->setBrush(page ? dimmed : mix(base, text, 0.08));
    const qreal radius = height / 4;
    painter->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter->setFont(markFont_);
    painter->setPen(page ? base : dimmed);
    painter->drawText(box, Qt::AlignCenter, name(control));
    painter->restore();
}

} // namespace gui
