#pragma once

#include "gui/edit/ControlMarks.h"
#include "gui/edit/EditBuffer.h"

#include <QFont>
#include <QTextLayout>

#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QPalette;

namespace gui {

// The stretch of a field's text that is laid out to be shown, and where the
// line is scrolled to, as QLineEdit scrolls its whole text. Given a font, the
// width of the line, the buffer's text and cursor, it lays out only the
// characters in view and a margin around them, and answers positions and x
// coordinates in the line: x = 0 is the line's left edge on the screen.
//
// The buffer tells it of each edit, so that it keeps its stretch through
// edits elsewhere. Queries lay the stretch out when they need it.
class TextView : private EditBuffer::Observer {
public:
    explicit TextView(EditBuffer& buffer);
    ~TextView();
    TextView(const TextView&) = delete;
    TextView& operator=(const TextView&) = delete;

    void setFont(const QFont& font);
    void setWidth(int width);
    // The direction of an empty text.
    void setDefaultDirection(Qt::LayoutDirection direction);
    // Draws controls as marks of their names, in place of blanks.
    void setShowControls(bool on);
    bool showControls() const { return showControls_; }
    // The input method's text in composition, shown at the cursor; `cursor`
    // is its own cursor within it.
    void setPreedit(const QString& text, int cursor,
                    const QList<QTextLayout::FormatRange>& formats);
    // Lays out afresh at the next query, as after a change of style.
    void invalidate() { layoutValid_ = false; }

    // The direction of the text, from its first strong character.
    Qt::LayoutDirection textDirection();

    // Scrolls as QLineEdit does: the cursor stays in view, a text that fits is
    // aligned, and the end of the text never leaves space unused.
    void scrollToCursor();
    // Lays out what the last draw showed, with its scrolling, so that a point
    // maps to what the user saw; chosen afresh when an edit moved the cursor
    // out of it.
    void layOutAsShown();

    // The text position at line x.
    int positionAt(int x, QTextLine::CursorPosition betweenOrOn);
    // The cursor's x in the line, of the stretch laid out now.
    int cursorX() const;
    int lineHeight() const;
    // Where the character at `pos` is drawn, with y = 0 at the line's top,
    // when it lies in the stretch in view.
    std::optional<QRect> characterSpan(int pos);

    // Draws the stretch, scrolled for the cursor, with the selection, at the
    // line whose top left is given.
    void draw(QPainter* painter, QPoint lineTopLeft, const QPalette& palette, const QRect& clip);
    void drawCursor(QPainter* painter, QPoint lineTopLeft, int width) const;

    // What is laid out: [start(), end()) of the text.
    int start() const { return start_; }
    int end() const { return end_; }
    // The layout x at the line's left edge.
    int scroll() const { return hscroll_; }

private:
    void replaced(int at, int removed, int inserted) override;
    void reset() override;

    // The side a stretch chosen afresh is entered from: the scrolling rules
    // bring the cursor in from there, as QLineEdit does on a long move.
    enum class Side { Left, Right };

    // The first strong character of the text, once looked for: none when the
    // text has none.
    struct FirstStrong {
        bool known = false;
        std::optional<int> at;
    };

    QPoint drawOrigin(QPoint lineTopLeft) const;
    void ensureLayout();
    void relayout(int from, int to);
    int averageCharWidth() const;
    int charsPerView() const;
    int startNear(int pos) const;
    int endNear(int pos) const;
    void grow(bool visualLeft, int& from, int& to);
    int relayoutHoldingCursor(int from, int to);
    bool tooWide() const;
    void rewindowAround(int pos);
    qreal xOf(int pos) const;
    int displayCursor() const;
    int layoutIndex(int stretchIndex) const;
    void drawMarks(QPainter* painter, QPoint origin, const QPalette& palette) const;

    EditBuffer& buffer_;
    QFont font_;
    int width_ = 0;
    Qt::LayoutDirection defaultDirection_ = Qt::LeftToRight;
    bool showControls_ = false;
    ControlMarks marks_;

    QString preedit_;
    int preeditCursor_ = 0;
    QList<QTextLayout::FormatRange> preeditFormats_;

    // The characters [start_, end_) of the text, in a layout whose x = 0 is
    // the left end of that stretch.
    std::unique_ptr<QTextLayout> layout_;
    int start_ = 0;
    int end_ = 0;
    bool layoutValid_ = false;
    // Where in the stretch marks are drawn, and of which control.
    std::vector<std::pair<int, char16_t>> marked_;
    int hscroll_ = 0;
    std::optional<Side> enteredFrom_;
    bool drawn_ = false;
    FirstStrong firstStrong_;
};

} // namespace gui
