// The stretch of text an edit field lays out, apart from the widget: where
// the stretch starts and ends, how the line scrolls, and that what it answers
// is what a layout of the whole text answers.
#include "gui/edit/EditBuffer.h"
#include "gui/edit/TextView.h"

#include <QtTest>

#include <QTextBoundaryFinder>

#include <memory>

using gui::EditBuffer;
using gui::TextView;

namespace {

constexpr int lineWidth = 300;

QFont testFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    return font;
}

QString repeatedWords(const QStringList& words, int length) {
    QString text;
    for (int i = 0; text.size() < length; ++i) {
        text += words[i % words.size()];
        text += u' ';
    }
    return text;
}

// Long enough that the view lays out a stretch, short enough for a test to
// lay it out whole.
QString longLatin() {
    return repeatedWords({"alpha", "beta", "gamma", "delta", "epsilon"}, 20000);
}

// Clusters of more than one code unit: accents, a surrogate pair, a flag.
QString longClusters() {
    return repeatedWords({"e\u0301te\u0301", "\U0001F600\U0001F600", "\U0001F1E9\U0001F1EA", "x"},
                         20000);
}

struct Fixture {
    EditBuffer buffer;
    std::unique_ptr<TextView> view;

    explicit Fixture(const QString& text) {
        view = std::make_unique<TextView>(buffer);
        view->setFont(testFont());
        view->setWidth(lineWidth);
        buffer.setText(text, 0);
    }
    void moveTo(int pos) {
        buffer.moveCursor(pos, false);
        view->scrollToCursor();
    }
};

} // namespace

class TextViewTest : public QObject {
    Q_OBJECT
private slots:
    void stretchEndsOnClusterBoundaries_data();
    void stretchEndsOnClusterBoundaries();
    void cursorStaysInView();
    void longMovesEnterFromTheirSide();
    void shortTextIsAligned_data();
    void shortTextIsAligned();
    void editsElsewhereKeepTheStretch();
    void positionsAsInWholeLayout_data();
    void positionsAsInWholeLayout();
};

void TextViewTest::stretchEndsOnClusterBoundaries_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("latin") << longLatin();
    QTest::newRow("clusters") << longClusters();
}

// Wherever the cursor goes, the stretch covers it and the view, and neither
// of its ends cuts a cluster.
void TextViewTest::stretchEndsOnClusterBoundaries() {
    QFETCH(QString, text);
    Fixture f(text);
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    for (int pos = 0; pos <= text.size(); pos += 997) {
        const int at = f.buffer.nextCharacter(f.buffer.previousCharacter(pos));
        f.moveTo(at);
        const QString where = QString("cursor at %1: stretch [%2, %3)")
                                  .arg(at)
                                  .arg(f.view->start())
                                  .arg(f.view->end());
        clusters.setPosition(f.view->start());
        QVERIFY2(clusters.isAtBoundary(), qPrintable(where));
        clusters.setPosition(f.view->end());
        QVERIFY2(clusters.isAtBoundary(), qPrintable(where));
        QVERIFY2(f.view->start() <= at && at <= f.view->end(), qPrintable(where));
        // Far less than the text, and more than the view holds.
        QVERIFY2(f.view->end() - f.view->start() < text.size() / 4, qPrintable(where));
        QVERIFY2(f.view->end() - f.view->start() > 20, qPrintable(where));
    }
}

// A cursor walked word by word through a long text is always on the screen,
// and the line moves only when it would leave it.
void TextViewTest::cursorStaysInView() {
    const QString text = longLatin();
    Fixture f(text);
    f.moveTo(0);
    QCOMPARE(f.view->scroll(), 0);
    int scrolls = 0;
    for (int i = 0; i < 300; ++i) {
        const int beforeX = f.view->cursorX();
        f.moveTo(f.buffer.nextWord(f.buffer.cursor()));
        const int x = f.view->cursorX();
        const QString where = QString("step %1: x %2 after %3").arg(i).arg(x).arg(beforeX);
        // Either the cursor moves on over the screen, or the line scrolls
        // just far enough to hold it at the right edge.
        QVERIFY2(x > beforeX || x == lineWidth - 1, qPrintable(where));
        QVERIFY2(x >= 0 && x < lineWidth, qPrintable(where));
        if (x == lineWidth - 1)
            ++scrolls;
    }
    QVERIFY(scrolls > 10);
}

// A move past the stretch brings the cursor in from the side it came from:
// forward to the right edge, back to the left one, as QLineEdit shows it.
void TextViewTest::longMovesEnterFromTheirSide() {
    const QString text = longLatin();
    Fixture f(text);
    f.moveTo(0);
    f.moveTo(f.buffer.nextWord(10000));
    QCOMPARE(f.view->cursorX(), lineWidth - 1);
    f.moveTo(f.buffer.nextWord(2000));
    QCOMPARE(f.view->cursorX(), 0);
    // The end of the text leaves no space unused.
    f.moveTo(text.size());
    QCOMPARE(f.view->cursorX(), lineWidth - 1);
    f.moveTo(0);
    QCOMPARE(f.view->cursorX(), 0);
    QCOMPARE(f.view->scroll(), 0);
}

void TextViewTest::shortTextIsAligned_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("rightToLeft");
    QTest::newRow("left to right") << QString("short words") << false;
    QTest::newRow("right to left") << QString("שלום עולם") << true;
}

// A text that fits sits at the start of its direction's side, wherever the
// cursor is.
void TextViewTest::shortTextIsAligned() {
    QFETCH(QString, text);
    QFETCH(bool, rightToLeft);
    Fixture f(text);
    QCOMPARE(f.view->textDirection(), rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    QTextLayout whole(text, testFont());
    whole.beginLayout();
    whole.createLine();
    whole.endLayout();
    const int used = qRound(whole.lineAt(0).naturalTextWidth()) + 1;
    for (int pos : {0, int(text.size()) / 2, int(text.size())}) {
        f.moveTo(pos);
        QCOMPARE(f.view->scroll(), rightToLeft ? used - lineWidth + 1 : 0);
    }
}

// The buffer tells the view of edits: one before the stretch moves it along
// without laying out elsewhere, one that gives the text another direction
// turns the line.
void TextViewTest::editsElsewhereKeepTheStretch() {
    const QString text = longLatin();
    Fixture f(text);
    f.moveTo(10000);
    const int start = f.view->start();
    const int end = f.view->end();
    const int x = f.view->cursorX();
    f.buffer.moveCursor(0, false);
    f.buffer.insert("more words ");
    QCOMPARE(f.view->start(), start + 11);
    QCOMPARE(f.view->end(), end + 11);
    f.moveTo(10000 + 11);
    QCOMPARE(f.view->start(), start + 11);
    QCOMPARE(f.view->cursorX(), x);

    QCOMPARE(f.view->textDirection(), Qt::LeftToRight);
    f.buffer.moveCursor(0, false);
    f.buffer.insert("שלום ");
    QCOMPARE(f.view->textDirection(), Qt::RightToLeft);
    f.buffer.setSelection(0, 5);
    f.buffer.removeSelection();
    QCOMPARE(f.view->textDirection(), Qt::LeftToRight);
    f.buffer.setText("1234", 0);
    QCOMPARE(f.view->textDirection(), Qt::LeftToRight);
    f.buffer.insert("ب");
    QCOMPARE(f.view->textDirection(), Qt::RightToLeft);
}

void TextViewTest::positionsAsInWholeLayout_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    const QString mixed = repeatedWords({"page", "42", "Grüße", "x\u0301", "\U0001F600"}, 6000);
    QTest::newRow("short: start") << QString("a short text, with words") << 0;
    QTest::newRow("short: end") << QString("a short text, with words") << 24;
    QTest::newRow("longer than the view: start") << mixed << 0;
    QTest::newRow("longer than the view: middle") << mixed << 3001;
    QTest::newRow("longer than the view: end") << mixed << int(mixed.size());
}

// Every character in view is found at the x where a layout of the whole text
// draws it, and the cursor is drawn where that layout puts it.
void TextViewTest::positionsAsInWholeLayout() {
    QFETCH(QString, text);
    QFETCH(int, cursor);
    Fixture f(text);
    const int at = f.buffer.nextCharacter(f.buffer.previousCharacter(cursor));
    f.moveTo(at);
    QTextLayout whole(text, testFont());
    QTextOption option;
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    option.setTextDirection(f.view->textDirection());
    whole.setTextOption(option);
    whole.beginLayout();
    whole.createLine();
    whole.endLayout();
    const QTextLine line = whole.lineAt(0);
    // The whole layout's x at the view's left edge; a stretch may place its
    // glyphs a fraction of a pixel apart from the whole text's.
    const qreal offset = line.cursorToX(at) - f.view->cursorX();
    int checked = 0;
    for (int i = f.view->start(); i < f.view->end(); i = f.buffer.nextCharacter(i)) {
        const int next = f.buffer.nextCharacter(i);
        const qreal mid = (line.cursorToX(i) + line.cursorToX(next)) / 2 - offset;
        if (mid < 0 || mid >= lineWidth)
            continue;
        QCOMPARE(f.view->positionAt(qRound(mid), QTextLine::CursorOnCharacter), i);
        const std::optional<QRect> span = f.view->characterSpan(i);
        QVERIFY(span);
        QVERIFY2(std::abs(span->left() - (line.cursorToX(i) - offset)) <= 2,
                 qPrintable(QString("character %1 at %2").arg(i).arg(span->left())));
        ++checked;
    }
    QVERIFY(checked > 10);
}

QTEST_MAIN(TextViewTest)
#include "tst_textview.moc"
