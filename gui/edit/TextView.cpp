#include "gui/edit/TextView.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <utility>

namespace gui {

namespace {

// The characters of one view: how many the line holds at the font's average
// width, never fewer than a few dozen.
int viewChars(int lineWidth, int average) {
    return std::max(32, lineWidth / std::max(1, average) + 1);
}

// A text up to this length is laid out whole, as QLineEdit lays it out, so
// that every glyph sits on the same fraction of a pixel as there.
constexpr int wholeTextLength = 4096;

bool isStrongLeftToRight(QChar::Direction d) {
    return d == QChar::DirL;
}

bool isStrongRightToLeft(QChar::Direction d) {
    return d == QChar::DirR || d == QChar::DirAL;
}

char32_t codePointAt(const QString& text, int i, int end) {
    char32_t u = text[i].unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < end && text[i + 1].isLowSurrogate())
        u = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
    return u;
}

// The index of the first strong character in [from, to).
std::optional<int> firstStrongIn(const QString& text, int from, int to) {
    for (int i = from; i < to; ++i) {
        const char32_t u = codePointAt(text, i, to);
        const QChar::Direction d = QChar::direction(u);
        if (isStrongLeftToRight(d) || isStrongRightToLeft(d))
            return i;
        if (u > 0xffff)
            ++i;
    }
    return std::nullopt;
}

} // namespace

TextView::TextView(EditBuffer& buffer) : buffer_(buffer), layout_(std::make_unique<QTextLayout>()) {
    buffer_.addObserver(this);
    marks_.setFont(font_);
}

TextView::~TextView() {
    buffer_.removeObserver(this);
}

void TextView::setFont(const QFont& font) {
    if (font == font_)
        return;
    font_ = font;
    marks_.setFont(font);
    layoutValid_ = false;
}

void TextView::setWidth(int width) {
    width_ = width;
}

void TextView::setDefaultDirection(Qt::LayoutDirection direction) {
    if (direction == defaultDirection_)
        return;
    defaultDirection_ = direction;
    layoutValid_ = false;
}

void TextView::setShowControls(bool on) {
    showControls_ = on;
    layoutValid_ = false;
}

void TextView::setPreedit(const QString& text, int cursor,
                          const QList<QTextLayout::FormatRange>& formats) {
    preedit_ = text;
    preeditCursor_ = cursor;
    preeditFormats_ = formats;
    layoutValid_ = false;
}

// Carries the laid-out stretch, and the first strong character that gives
// the text its direction, through an edit.
void TextView::replaced(int at, int removed, int inserted) {
    const QString& text = buffer_.text();
    const int delta = inserted - removed;
    const int removedEnd = at + removed;
    if (removedEnd < start_ || (removedEnd == start_ && removed > 0)) {
        start_ += delta;
        end_ += delta;
    } else if (at <= end_) {
        start_ = std::min(start_, at);
        end_ = end_ >= removedEnd ? end_ + delta : at + inserted;
    }
    layoutValid_ = false;
    if (firstStrong_.known && firstStrong_.at) {
        const int strong = *firstStrong_.at;
        if (at > strong) {
            // Unaffected.
        } else if (removedEnd <= strong) {
            const std::optional<int> found = firstStrongIn(text, at, at + inserted);
            firstStrong_.at = found ? *found : strong + delta;
        } else {
            firstStrong_ = {};
        }
    } else if (firstStrong_.known) {
        firstStrong_.at = firstStrongIn(text, at, at + inserted);
    }
    start_ = std::clamp(start_, 0, buffer_.size());
    end_ = std::clamp(end_, start_, buffer_.size());
}

// The scrolling stays as drawn until the next draw, as in QLineEdit: a click
// before then means what the user saw.
void TextView::reset() {
    start_ = end_ = 0;
    layoutValid_ = false;
    firstStrong_ = {};
}

Qt::LayoutDirection TextView::textDirection() {
    const QString& text = buffer_.text();
    if (text.isEmpty())
        return defaultDirection_;
    if (!firstStrong_.known)
        firstStrong_ = {true, firstStrongIn(text, 0, buffer_.size())};
    if (!firstStrong_.at)
        return Qt::LeftToRight;
    const char32_t u = codePointAt(text, *firstStrong_.at, buffer_.size());
    return isStrongRightToLeft(QChar::direction(u)) ? Qt::RightToLeft : Qt::LeftToRight;
}

void TextView::relayout(int from, int to) {
    const QString& text = buffer_.text();
    start_ = from;
    end_ = to;
    QString shown = text.mid(from, to - from);
    QList<QTextLayout::FormatRange> formats;
    marked_.clear();
    for (int i = 0; i < shown.size(); ++i) {
        const QChar c = shown[i];
        if (showControls_ && ControlMarks::isMarked(c)) {
            // A space widened to the mark, so that every position of the
            // text stays one position of the layout; the mark is drawn over it.
            marked_.emplace_back(i, c.unicode());
            shown[i] = u' ';
            const QTextCharFormat cell = marks_.cellFormat(c.unicode());
            if (!formats.isEmpty() && formats.last().start + formats.last().length == i &&
                formats.last().format == cell)
                ++formats.last().length;
            else
                formats.append({i, 1, cell});
        } else if (EditBuffer::isBlank(c)) {
            shown[i] = u' ';
        }
    }
    layout_ = std::make_unique<QTextLayout>(shown, font_);
    layout_->setCacheEnabled(true);
    QTextOption option;
    option.setTextDirection(textDirection());
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout_->setTextOption(option);
    const int cursor = buffer_.cursor();
    if (!preedit_.isEmpty() && cursor >= from && cursor <= to) {
        const int at = cursor - from;
        const int length = static_cast<int>(preedit_.size());
        layout_->setPreeditArea(at, preedit_);
        // The layout's text holds the composition at the cursor.
        for (QTextLayout::FormatRange& f : formats) {
            if (f.start >= at)
                f.start += length;
        }
        for (QTextLayout::FormatRange f : preeditFormats_) {
            f.start += at;
            formats.append(f);
        }
    }
    layout_->setFormats(formats);
    layout_->beginLayout();
    layout_->createLine();
    layout_->endLayout();
    layoutValid_ = true;
}

void TextView::ensureLayout() {
    if (!layoutValid_)
        relayout(start_, end_);
}

int TextView::averageCharWidth() const {
    return std::max(1, QFontMetrics(font_).averageCharWidth());
}

int TextView::charsPerView() const {
    return viewChars(width_, averageCharWidth());
}

// Where a laid-out stretch may start or end near `pos`: off the middle of
// any grapheme cluster.
int TextView::startNear(int pos) const {
    return buffer_.previousCharacter(buffer_.nextCharacter(std::clamp(pos, 0, buffer_.size())));
}

int TextView::endNear(int pos) const {
    return buffer_.nextCharacter(buffer_.previousCharacter(std::clamp(pos, 0, buffer_.size())));
}

// Takes a view's worth more characters into [from, to) on the visual left or
// right, which in right-to-left text is the logical end or start.
void TextView::grow(bool visualLeft, int& from, int& to) {
    const bool rtl = textDirection() == Qt::RightToLeft;
    if (visualLeft != rtl)
        from = startNear(from - charsPerView());
    else
        to = endNear(to + charsPerView());
}

// Lays out [from, to) and says how far the cursor moved in layout x, so that
// the caller can keep it where it was on the screen.
int TextView::relayoutHoldingCursor(int from, int to) {
    const int cursor = buffer_.cursor();
    const qreal before = xOf(cursor);
    relayout(from, to);
    return qRound(xOf(cursor) - before);
}

qreal TextView::xOf(int pos) const {
    return layout_->lineAt(0).cursorToX(std::clamp(pos, start_, end_) - start_);
}

// Lays out a stretch around `pos` afresh, entered from the side it lies on.
void TextView::rewindowAround(int pos) {
    const int chars = charsPerView();
    const bool forward = pos >= end_;
    const int from = startNear(pos - chars);
    const int to = endNear(pos + chars);
    relayout(std::min(from, pos), std::max(to, pos));
    const bool rtl = textDirection() == Qt::RightToLeft;
    enteredFrom_ = forward != rtl ? Side::Left : Side::Right;
}

bool TextView::tooWide() const {
    return end_ - start_ > 8 * charsPerView() + 512;
}

// The stretch then grows or shrinks so that it covers the view and a margin,
// and no more.
void TextView::scrollToCursor() {
    const int width = width_;
    const int average = averageCharWidth();
    const int cursor = buffer_.cursor();
    const int n = buffer_.size();
    if (n <= wholeTextLength) {
        if (start_ != 0 || end_ != n)
            relayout(0, n);
    } else if (cursor < start_ || cursor > end_ || tooWide()) {
        rewindowAround(cursor);
    }
    const bool rtl = textDirection() == Qt::RightToLeft;
    const int margin = 4 * average;
    for (int round = 0; round < 12; ++round) {
        ensureLayout();
        const QTextLine line = layout_->lineAt(0);
        const int cix = qRound(line.cursorToX(displayCursor()));
        const int widthUsed = qRound(line.naturalTextWidth()) + 1;
        const bool leftEnd = rtl ? end_ == n : start_ == 0;
        const bool rightEnd = rtl ? start_ == 0 : end_ == n;
        const std::optional<Side> entered = std::exchange(enteredFrom_, std::nullopt);
        if (leftEnd && rightEnd && widthUsed <= width) {
            hscroll_ = rtl ? widthUsed - width + 1 : 0;
        } else if (entered == Side::Left || (!entered && cix - hscroll_ >= width)) {
            hscroll_ = cix - width + 1;
            // A cursor brought in from the left a few characters into the
            // text does not scroll the line past its start.
            if (entered && leftEnd)
                hscroll_ = std::max(0, hscroll_);
        } else if ((entered == Side::Right && !rightEnd) ||
                   (!entered && cix - hscroll_ < 0 && (!rightEnd || hscroll_ < widthUsed))) {
            hscroll_ = cix;
        } else if (rightEnd && (entered == Side::Right || widthUsed - hscroll_ < width)) {
            hscroll_ = widthUsed - width + 1;
        }
        if (leftEnd && rightEnd)
            return;

        // Grow towards a side the view nearly reaches, or shrink a side far
        // out of view; the cursor keeps its place on the screen.
        int from = start_;
        int to = end_;
        const bool needLeft = !leftEnd && hscroll_ - margin < 0;
        const bool needRight = !rightEnd && hscroll_ + width + margin > widthUsed;
        if (needLeft)
            grow(true, from, to);
        if (needRight)
            grow(false, from, to);
        if (!needLeft && !needRight) {
            const int slack = width + 2 * margin;
            auto cutAt = [&](int x) {
                return start_ + line.xToCursor(x, QTextLine::CursorBetweenCharacters);
            };
            if (hscroll_ - margin > slack) {
                const int at = cutAt(hscroll_ - margin);
                if (rtl)
                    to = std::max(cursor, endNear(at));
                else
                    from = std::min(cursor, startNear(at));
            }
            if (widthUsed - (hscroll_ + width + margin) > slack) {
                const int at = cutAt(hscroll_ + width + margin);
                if (rtl)
                    from = std::min(cursor, startNear(at));
                else
                    to = std::max(cursor, endNear(at));
            }
        }
        if ((from == start_ && to == end_) || from > to)
            return;
        hscroll_ += relayoutHoldingCursor(from, to);
    }
}

void TextView::layOutAsShown() {
    const int n = buffer_.size();
    const int cursor = buffer_.cursor();
    if (!drawn_) {
        scrollToCursor();
    } else if (n <= wholeTextLength) {
        if (start_ != 0 || end_ != n)
            relayout(0, n);
        else
            ensureLayout();
    } else if (cursor < start_ || cursor > end_ || start_ == end_ || tooWide()) {
        // An edit as wide as a paste of the whole text: the stretch is
        // chosen afresh, never laid out whole.
        scrollToCursor();
    } else {
        ensureLayout();
    }
}

int TextView::displayCursor() const {
    int c = std::clamp(buffer_.cursor(), start_, end_) - start_;
    if (!preedit_.isEmpty())
        c += preeditCursor_;
    return c;
}

int TextView::positionAt(int x, QTextLine::CursorPosition betweenOrOn) {
    layOutAsShown();
    const int pos = start_ + layout_->lineAt(0).xToCursor(x + hscroll_, betweenOrOn);
    return std::clamp(pos, start_, end_);
}

int TextView::cursorX() const {
    return qRound(layout_->lineAt(0).cursorToX(displayCursor())) - hscroll_;
}

int TextView::lineHeight() const {
    return qRound(layout_->lineAt(0).height());
}

std::optional<QRect> TextView::characterSpan(int pos) {
    scrollToCursor();
    if (pos < start_ || pos >= end_)
        return std::nullopt;
    const QTextLine line = layout_->lineAt(0);
    const qreal x1 = line.cursorToX(pos - start_);
    const qreal x2 = line.cursorToX(buffer_.nextCharacter(pos) - start_);
    return QRect(qRound(std::min(x1, x2)) - hscroll_, 0, std::max(1, qRound(std::abs(x2 - x1))),
                 qRound(line.height()));
}

// The layout's top left, where the line's text sits on the font's ascent.
QPoint TextView::drawOrigin(QPoint lineTopLeft) const {
    const QTextLine line = layout_->lineAt(0);
    return lineTopLeft - QPoint(hscroll_, qRound(line.ascent()) - QFontMetrics(font_).ascent());
}

// Where a character of the stretch lies in the layout's text, which holds
// the composition at the cursor.
int TextView::layoutIndex(int stretchIndex) const {
    const int cursor = buffer_.cursor() - start_;
    if (preedit_.isEmpty() || cursor < 0 || stretchIndex < cursor)
        return stretchIndex;
    return stretchIndex + static_cast<int>(preedit_.size());
}

void TextView::draw(QPainter* painter, QPoint lineTopLeft, const QPalette& palette,
                    const QRect& clip) {
    scrollToCursor();
    drawn_ = true;
    const QPoint origin = drawOrigin(lineTopLeft);
    QList<QTextLayout::FormatRange> selections;
    if (buffer_.hasSelection()) {
        const int from = std::max(buffer_.selectionStart(), start_);
        const int to = std::min(buffer_.selectionEnd(), end_);
        if (from < to) {
            QTextLayout::FormatRange o;
            o.start = from - start_;
            o.length = to - from;
            if (!preedit_.isEmpty() && buffer_.cursor() >= start_ && buffer_.cursor() <= from)
                o.start += static_cast<int>(preedit_.size());
            o.format.setBackground(palette.brush(QPalette::Highlight));
            o.format.setForeground(palette.brush(QPalette::HighlightedText));
            selections.append(o);
        }
    }
    layout_->draw(painter, origin, selections, clip);
    if (!marked_.empty())
        drawMarks(painter, origin, palette);
}

void TextView::drawMarks(QPainter* painter, QPoint origin, const QPalette& palette) const {
    const QTextLine line = layout_->lineAt(0);
    const int selFrom = buffer_.hasSelection() ? buffer_.selectionStart() - start_ : 0;
    const int selTo = buffer_.hasSelection() ? buffer_.selectionEnd() - start_ : 0;
    const qreal left = hscroll_ - 1.0;
    const qreal right = hscroll_ + width_ + 1.0;
    for (const auto& [i, control] : marked_) {
        const int at = layoutIndex(i);
        const qreal x1 = line.cursorToX(at);
        const qreal x2 = line.cursorToX(at + 1);
        const qreal from = std::min(x1, x2);
        const qreal to = std::max(x1, x2);
        if (to < left || from > right)
            continue;
        const QRectF cell(origin.x() + from, origin.y() + line.y(), to - from, line.height());
        marks_.draw(painter, cell, control, palette, i >= selFrom && i < selTo);
    }
}

void TextView::drawCursor(QPainter* painter, QPoint lineTopLeft, int width) const {
    layout_->drawCursor(painter, drawOrigin(lineTopLeft), displayCursor(), width);
}

} // namespace gui
