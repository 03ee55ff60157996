#include "WindowTest.h"
#include "gui/OpenDialog.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>

#include <clocale>
#include <string>

using gui::Flavour;

namespace {

// Gives the rows a QByteArray where the column asks for one, since a bare literal has another
// type. The length is found by the closing NUL, so text with a NUL inside cannot go through here.
QByteArray bytes(const char* s) {
    return QByteArray(s);
}

// The window's components as the layout places them, Demo sizes.
struct Placement {
    const char* name;
    // Position and size in pixels, the position relative to the form, as QWidget::geometry() gives
    // it for a direct child.
    int x, y, w, h;
};
// One entry for each of the 27 components that initialState counts. In consoleSizes below, only
// the sizes are read: the zeros for x and y are fillers, because positions are the same in both
// flavours.
const Placement demoPlacements[] = {
    {"Label1", 403, 138, 118, 90},   {"Label2", 20, 7, 134, 13},
    {"Label3", 20, 52, 181, 13},     {"Label4", 20, 98, 511, 13},
    {"Label5", 20, 273, 164, 13},    {"Label6", 20, 292, 161, 13},
    {"Label7", 20, 312, 200, 13},    {"Label8", 286, 312, 162, 13},
    {"Button1", 16, 139, 95, 18},    {"Button2", 163, 139, 234, 18},
    {"Edit2", 16, 67, 495, 21},      {"Button4", 163, 158, 234, 18},
    {"Button5", 163, 177, 234, 19},  {"Edit3", 16, 111, 495, 21},
    {"CheckBox1", 20, 176, 130, 13}, {"CheckBox2", 20, 189, 137, 13},
    {"Edit4", 215, 271, 65, 21},     {"Edit5", 215, 289, 65, 21},
    {"Edit6", 215, 308, 65, 21},     {"CheckBox3", 20, 163, 117, 13},
    {"CheckBox4", 20, 202, 137, 13}, {"CheckBox5", 20, 215, 137, 13},
    {"Button3", 163, 208, 117, 20},  {"Edit7", 286, 208, 111, 21},
    {"CheckBox6", 20, 227, 129, 17}, {"CheckBox7", 20, 240, 129, 17},
    {"Edit1", 16, 25, 495, 19},
};
// Where FolivoxDemoConsole differs.
const Placement consoleSizes[] = {
    {"Label2", 0, 0, 135, 14},    {"Label3", 0, 0, 182, 14},    {"Label4", 0, 0, 512, 14},
    {"Label5", 0, 0, 165, 14},    {"Label6", 0, 0, 162, 14},    {"Label7", 0, 0, 201, 14},
    {"Label8", 0, 0, 163, 14},    {"CheckBox1", 0, 0, 108, 19}, {"CheckBox2", 0, 0, 86, 19},
    {"CheckBox3", 0, 0, 77, 19},  {"CheckBox4", 0, 0, 86, 19},  {"CheckBox5", 0, 0, 107, 19},
    {"CheckBox6", 0, 0, 104, 19}, {"CheckBox7", 0, 0, 114, 19}, {"Edit1", 0, 0, 495, 21},
};

// The 18 components that Tab reaches, in order. The labels and CheckBox6 are missing on purpose. A
// test method has the same name, so inside the class this array must be written ::tabOrder.
const char* const tabOrder[] = {"Button1", "Button2",   "Edit2",     "Button4",   "Button5",
                                "Edit3",   "CheckBox1", "CheckBox2", "Edit4",     "Edit5",
                                "Edit6",   "CheckBox3", "CheckBox4", "CheckBox5", "Button3",
                                "Edit7",   "CheckBox7", "Edit1"};

// A call must have been recorded already: Q_ASSERT checks this in debug builds only, and the
// pointer is dereferenced either way. extractionArguments compares the call count first.
const FolivoxStandinExtractCall& lastExtract() {
    const FolivoxStandinExtractCall* call = FolivoxStandin_extractCall(-1);
    Q_ASSERT(call);
    return *call;
}

} // namespace

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void init() { FolivoxStandin_reset(); }

    void initialState_data() { flavourRows(); }
    void initialState() {
        QFETCH(Flavour, flavour);
        Window w(flavour);
        TForm1& f = w.form;
        QCOMPARE(f.objectName(), QString("Form1"));
        QCOMPARE(f.windowTitle(), QString("FolivoxProbe - A test program for the dll Folivox"));
        QCOMPARE(f.size(), QSize(647, 389));
        if (flavour == Flavour::Console) {
            // The position is compared for Console only; the size is the same for both flavours.
            QCOMPARE(f.pos(), QPoint(206, 136));
        }
        // Button1 also heads the tab order, and the tabOrder test starts its walk from this focus.
        QCOMPARE(QApplication::focusWidget(), f.Button1);
        QCOMPARE(f.Edit4->text(), QString("page"));
        QCOMPARE(f.Edit5->text(), QString("0"));
        QCOMPARE(f.Edit6->text(), QString("0"));
        for (gui::EditField* e : {f.Edit1, f.Edit2, f.Edit3, f.Edit7}) {
            QVERIFY2(e->text().isEmpty(), qPrintable(e->objectName()));
        }
        // findChildren goes down the whole tree, so the loop below sorts out what belongs to the
        // form itself by looking at the direct parent.
        const auto all = f.findChildren<QWidget*>();
        int components = 0;
        for (QWidget* widget : all) {
            if (qobject_cast<QLabel*>(widget) || qobject_cast<gui::EditField*>(widget) ||
                qobject_cast<QCheckBox*>(widget) || qobject_cast<QPushButton*>(widget)) {
                if (widget->parentWidget() != &f) {
                    continue; // the dialog's own controls
                }
                ++components;
                QVERIFY(widget->isEnabled());
                QVERIFY(widget->isVisible());
                if (auto* e = qobject_cast<gui::EditField*>(widget)) {
                    QVERIFY(!e->isReadOnly());
                }
                if (auto* c = qobject_cast<QCheckBox*>(widget)) {
                    QVERIFY(!c->isChecked());
                }
                if (auto* b = qobject_cast<QPushButton*>(widget)) {
                    // In Qt a default or auto-default button can answer Enter without holding the
                    // focus, so both properties must be off.
                    QVERIFY(!b->isDefault());
                    QVERIFY(!b->autoDefault());
                    // A single ampersand in a caption would become a keyboard shortcut in Qt and
                    // not be shown.
                    QVERIFY2(!b->text().contains('&'), qPrintable(b->text()));
                }
            }
        }
        // 8 labels, 7 edit fields, 7 check boxes and 5 buttons. A component added to the window
        // changes this number and needs an entry in demoPlacements.
        QCOMPARE(components, 27);
        // The dialog component is there from the start; Qt's dialog is built
        // when it is first needed.
        QVERIFY(f.findChild<gui::OpenDialog*>("OpenDialog1"));
        QCOMPARE(f.OpenDialog1->parent(), static_cast<QObject*>(&f));
        QVERIFY(!f.findChild<QFileDialog*>());
    }

    void tabOrder_data() { flavourRows(); }
    void tabOrder() {
        QFETCH(Flavour, flavour);
        Window w(flavour);
        QStringList forward;
        // The name is noted before each Tab, so 18 rounds record all 18 stops and the last Tab
        // wraps round to Button1. The walk passes through Edit5 and Edit6, whose initial "0" is in
        // range, so no report box interrupts it.
        for (std::size_t i = 0; i < std::size(::tabOrder); ++i) {
            forward << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QStringList expected;
        for (const char* n : ::tabOrder) {
            expected << n;
        }
        QCOMPARE(forward, expected);
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("Button1"));
        QStringList backward;
        // Here the name is noted after the key: the first step back from Button1 lands on Edit1,
        // the last on Button1 again. Prepending turns the reverse walk into forward order, so the
        // same expected list serves.
        for (std::size_t i = 0; i < std::size(::tabOrder); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            backward.prepend(QApplication::focusWidget()->objectName());
        }
        QCOMPARE(backward, expected);
        // Out of the tab order, but a click still takes it.
        QCOMPARE(w.form.CheckBox6->focusPolicy(), Qt::ClickFocus);
        // Comes last because the click moves the focus to a component outside the walk.
        QTest::mouseClick(w.form.CheckBox6, Qt::LeftButton);
        QVERIFY(w.form.CheckBox6->isChecked());
    }

    void geometry_data() {
        QTest::addColumn<Flavour>("flavour");
        QTest::addColumn<QString>("component");
        QTest::addColumn<QRect>("rect");
        for (Flavour f : bothFlavours) {
            for (const Placement& p : demoPlacements) {
                // Starts from the Demo rectangle and swaps only the size for Console. CheckBox1 is
                // 130 by 13 at (20, 176) in Demo and becomes 108 by 19 at the same place.
                // Components without an entry in consoleSizes, such as Button1, keep the Demo
                // size.
                QRect r(p.x, p.y, p.w, p.h);
                if (f == Flavour::Console) {
                    for (const Placement& c : consoleSizes) {
                        if (qstrcmp(c.name, p.name) == 0) {
                            r.setSize(QSize(c.w, c.h));
                        }
                    }
                }
                QTest::addRow("%s %s", name(f), p.name) << f << QString(p.name) << r;
            }
        }
    }
    void geometry() {
        QFETCH(Flavour, flavour);
        QFETCH(QString, component);
        QFETCH(QRect, rect);
        Window w(flavour);
        auto* widget = w.form.findChild<QWidget*>(component);
        QVERIFY(widget);
        auto* checkBox = qobject_cast<QCheckBox*>(widget);
        // Console check boxes have no fixed width to compare, as it depends on the font installed;
        // position and height are still exact.
        if (flavour == Flavour::Console && checkBox) {
            // Sized to the caption: at least the layout's width, and wide
            // enough for the caption in the font at hand.
            QCOMPARE(widget->pos(), rect.topLeft());
            QCOMPARE(widget->height(), rect.height());
            QVERIFY(widget->width() >= rect.width());
            QVERIFY(widget->width() >= checkBox->sizeHint().width());
            // From here on the width actually found is the expected one, so the comparisons after
            // each resize test that nothing moves, for these boxes too.
            rect = widget->geometry();
        }
        QCOMPARE(widget->geometry(), rect);
        // Components keep their place and size when the window changes size.
        w.form.resize(1200, 900);
        QCOMPARE(widget->geometry(), rect);
        // At 300 by 200 many components lie partly or wholly outside the window; they must neither
        // shrink nor move.
        w.form.resize(300, 200);
        QCOMPARE(widget->geometry(), rect);
    }

    void fonts_data() {
        QTest::addColumn<Flavour>("flavour");
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("transparent");
        for (Flavour f : bothFlavours) {
            // Label1 is transparent in both flavours, Label2 to Label8 in Console only.
            const bool console = f == Flavour::Console;
            QTest::addRow("%s Label1", name(f)) << f << "Label1"
                                                << "MS Sans Serif" << 12 << true << true;
            for (const char* l :
                 {"Label2", "Label3", "Label4", "Label5", "Label6", "Label7", "Label8"}) {
                QTest::addRow("%s %s", name(f), l)
                    << f << l << "MS Sans Serif" << 11 << true << console;
            }
            // A sample of the buttons, fields and check boxes. Their last column has no effect,
            // because fonts() looks at transparency for labels only.
            for (const char* c :
                 {"Button1", "Button5", "Edit2", "Edit5", "CheckBox1", "CheckBox7"}) {
                QTest::addRow("%s %s", name(f), c)
                    << f << c << "MS Sans Serif" << 11 << false << true;
            }
            QTest::addRow("%s Edit1", name(f))
                << f << "Edit1" << (console ? "Courier" : "MS Sans Serif") << 11 << false << true;
        }
    }
    void fonts() {
        QFETCH(Flavour, flavour);
        QFETCH(QString, component);
        QFETCH(QString, family);
        QFETCH(int, pixelSize);
        QFETCH(bool, bold);
        QFETCH(bool, transparent);
        Window w(flavour);
        auto* widget = w.form.findChild<QWidget*>(component);
        QVERIFY(widget);
        // QFont reports the family that was asked for, not the one the system substitutes, so the
        // test also holds on a machine without these fonts.
        const QFont font = widget->font();
        QCOMPARE(font.family(), family);
        QCOMPARE(font.pixelSize(), pixelSize);
        QCOMPARE(font.bold(), bold);
        if (qobject_cast<QLabel*>(widget)) {
            // A label counts as transparent when it does not fill its own background.
            QCOMPARE(!widget->autoFillBackground(), transparent);
        }
        // Reached for Edit1 in Console only, the one row with this family.
        if (family == "Courier") {
            QVERIFY(font.fixedPitch());
            QCOMPARE(widget->palette().color(QPalette::Text), QColor(Qt::black));
        }
    }

    void label1Wraps() {
        Window w(Flavour::Demo);
        QVERIFY(w.form.Label1->wordWrap());
        // The caption is compared to the letter, with the two dots at its end.
        QCOMPARE(w.form.Label1->text(),
                 QString("If you want to know more about this functions please read the file "
                         "folivox.txt.."));
    }

    void hints() {
        Window w(Flavour::Demo);
        // Names missing from this map are covered as well: value() gives an empty string for them,
        // so the loop demands that every other component has no tooltip.
        const QMap<QString, QString> expected{
            {"CheckBox1", "no leading spaces in extracted strings"},
            {"CheckBox2", "each string with row and pos in pixel"},
            {"Edit4", "with a string like page or Seite you can get pagenumbers"},
            {"Edit5", "to extract a single page"},
        };
        for (QWidget* widget : w.form.findChildren<QWidget*>()) {
            if (widget->parentWidget() == &w.form) {
                QCOMPARE(widget->toolTip(), expected.value(widget->objectName()));
            }
        }
        QCOMPARE(w.form.toolTip(), QString());
    }

    // What one press passes, from what the window holds.
    void extractionArguments_data() {
        QTest::addColumn<Flavour>("flavour");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("edit1");
        QTest::addColumn<QString>("edit3");
        QTest::addColumn<QString>("edit4");
        QTest::addColumn<QString>("edit5");
        QTest::addColumn<QString>("edit6");
        QTest::addColumn<int>("checked"); // bit k-1 for CheckBoxk
        // The option follows from the button alone: Button2 passes 1, Button4 passes 2 and Button5
        // passes 3.
        QTest::addColumn<int>("option");
        // The three texts are compared as raw UTF-8 bytes, blanks included: " /tmp/a b.pdf " must
        // arrive with the blank at either end.
        QTest::addColumn<QByteArray>("pdfPath");
        QTest::addColumn<QByteArray>("targetPath");
        // A prefix of blanks alone is passed as empty, but one with other characters keeps its
        // blanks: "   " becomes "", while " Seite " stays as it is.
        QTest::addColumn<QByteArray>("pagePrefix");
        // The rows set the text while no number field holds the focus, so the check on leaving
        // does not step in. That is how $FFFFFFFF reaches the library as -1 and a time limit of -5
        // stays -5.
        QTest::addColumn<int>("pageNumber");
        QTest::addColumn<int>("timeLimit");
        // A press rewrites Edit6 with the trimmed number, so "  30 " becomes "30". Empty or blank
        // text counts as 0 and stays as typed. Edit5 has no such column because it must never
        // change: " 7 " is passed as 7 and still reads " 7 ".
        QTest::addColumn<QString>("edit6After");

        for (Flavour f : bothFlavours) {
            // Adds a row with the flavour already filled in and returns its address, so that the
            // caller can stream the other columns into the same row. Returning the object itself
            // would need a copy, which QTestData does not allow.
            auto row = [f](const char* n) {
                return &(QTest::addRow("%s %s", name(f), n) << f);
            };
            *row("defaults, option 3")
                << "Button5"
                << ""
                << ""
                << "page"
                << "0"
                << "0" << 0 << 3 << bytes("") << bytes("") << bytes("page") << 0 << 0 << "0";
            *row("option 1") << "Button2"
                             << ""
                             << ""
                             << "page"
                             << "0"
                             << "0" << 0 << 1 << bytes("") << bytes("") << bytes("page") << 0 << 0
                             << "0";
            *row("option 2") << "Button4"
                             << ""
                             << ""
                             << "page"
                             << "0"
                             << "0" << 0 << 2 << bytes("") << bytes("") << bytes("page") << 0 << 0
                             << "0";
            *row("all flags") << "Button5"
                              << "a.pdf"
                              << ""
                              << "page"
                              << "0"
                              << "0" << 0x7F << 3 << bytes("a.pdf") << bytes("") << bytes("page")
                              << 0 << 0 << "0";
            *row("blank prefix is empty")
                << "Button5"
                << ""
                << ""
                << "   "
                << "0"
                << "0" << 0 << 3 << bytes("") << bytes("") << bytes("") << 0 << 0 << "0";
            *row("prefix keeps its blanks")
                << "Button5"
                << ""
                << ""
                << " Seite "
                << "0"
                << "0" << 0 << 3 << bytes("") << bytes("") << bytes(" Seite ") << 0 << 0 << "0";
            *row("empty time limit is 0")
                << "Button5"
                << ""
                << ""
                << "page"
                << "0"
                << "" << 0 << 3 << bytes("") << bytes("") << bytes("page") << 0 << 0 << "";
            *row("blank time limit is 0, blanks stay")
                << "Button5"
                << ""
                << ""
                << "page"
                << "0"
                << "   " << 0 << 3 << bytes("") << bytes("") << bytes("page") << 0 << 0 << "   ";
            *row("time limit trimmed in the field")
                << "Button5"
                << ""
                << ""
                << "page"
                << "0"
                << "  30 " << 0 << 3 << bytes("") << bytes("") << bytes("page") << 0 << 30 << "30";
            *row("page number with blanks")
                << "Button5"
                << ""
                << ""
                << "page"
                << " 7 "
                << "0" << 0 << 3 << bytes("") << bytes("") << bytes("page") << 7 << 0 << "0";
            *row("numbers passed unchecked")
                << "Button5"
                << ""
                << ""
                << "page"
                << "$FFFFFFFF"
                << "-5" << 0 << 3 << bytes("") << bytes("") << bytes("page") << -1 << -5 << "-5";
            *row("paths keep their blanks") << "Button2"
                                            << " /tmp/a b.pdf "
                                            << " out.txt "
                                            << "page"
                                            << "0"
                                            << "0" << 0 << 1 << bytes(" /tmp/a b.pdf ")
                                            << bytes(" out.txt ") << bytes("page") << 0 << 0 << "0";
            *row("UTF-8 texts") << "Button5"
                                << "/tmp/Gr\u00fc\u00dfe.pdf"
                                << ""
                                << "\u20ac"
                                << "0"
                                << "0" << 0 << 3
                                << bytes("/tmp/Gr\xC3\xBC\xC3\x9F"
                                         "e.pdf")
                                << bytes("") << bytes("\xE2\x82\xAC") << 0 << 0 << "0";
        }
    }
    void extractionArguments() {
        QFETCH(Flavour, flavour);
        QFETCH(QString, button);
        QFETCH(QString, edit1);
        QFETCH(QString, edit3);
        QFETCH(QString, edit4);
        QFETCH(QString, edit5);
        QFETCH(QString, edit6);
        QFETCH(int, checked);
        QFETCH(int, option);
        QFETCH(QByteArray, pdfPath);
        QFETCH(QByteArray, targetPath);
        QFETCH(QByteArray, pagePrefix);
        QFETCH(int, pageNumber);
        QFETCH(int, timeLimit);
        QFETCH(QString, edit6After);

        // The UTF-8 row holds for Demo only where the locale is UTF-8.
        const std::string saved = std::setlocale(LC_ALL, nullptr);
        // setlocale returns null if the locale is not installed and then changes nothing, so
        // leaving the test here needs no restoring. The old name was copied into a string because
        // a later setlocale call may overwrite the buffer it points to.
        QVERIFY(std::setlocale(LC_ALL, "C.UTF-8"));
        Window w(flavour);
        TForm1& f = w.form;
        f.Edit1->setText(edit1);
        f.Edit3->setText(edit3);
        f.Edit4->setText(edit4);
        f.Edit5->setText(edit5);
        f.Edit6->setText(edit6);
        QCheckBox* boxes[] = {f.CheckBox1, f.CheckBox2, f.CheckBox3, f.CheckBox4,
                              f.CheckBox5, f.CheckBox6, f.CheckBox7};
        for (int k = 0; k < 7; ++k) {
            // Bit k belongs to boxes[k], which is CheckBox k+1, so the array above must stay in
            // numerical order. 0x7F ticks all seven.
            boxes[k]->setChecked(checked & (1 << k));
        }
        FolivoxStandin_setResultText("the text");
        QTest::mouseClick(f.findChild<QPushButton*>(button), Qt::LeftButton);
        // Put back before the first comparison: a failing QCOMPARE returns from the function at
        // once and would leave the changed locale to the tests that follow.
        std::setlocale(LC_ALL, saved.c_str());

        QCOMPARE(FolivoxStandin_extractCallCount(), 1);
        const FolivoxStandinExtractCall& c = lastExtract();
        QVERIFY(!c.pdfPathWasNull && !c.targetPathWasNull && !c.pagePrefixWasNull);
        QCOMPARE(QByteArray(c.pdfPath), pdfPath);
        QCOMPARE(c.option, option);
        // The flags do not come in the order of the check boxes. The shift is the box number minus
        // one: a shift by 6 here means that CheckBox7 decides hashAsResult, and by 2 on the next
        // line that CheckBox3 decides fastWay.
        QCOMPARE(c.hashAsResult, (checked >> 6) & 1);
        QCOMPARE(c.fastWay, (checked >> 2) & 1);
        QCOMPARE(QByteArray(c.targetPath), targetPath);
        QCOMPARE(c.noLeadingSpaces, checked & 1);
        QCOMPARE(QByteArray(c.pagePrefix), pagePrefix);
        QCOMPARE(c.withPositions, (checked >> 1) & 1);
        QCOMPARE(c.pageNumber, pageNumber);
        QCOMPARE(c.sandclock, (checked >> 3) & 1);
        QCOMPARE(c.noMultipleSpaces, (checked >> 4) & 1);
        QCOMPARE(c.timeLimitSeconds, timeLimit);
        QCOMPARE(c.wordList, (checked >> 5) & 1);
        QCOMPARE(f.Edit6->text(), edit6After);
        QCOMPARE(f.Edit5->text(), edit5);
        QCOMPARE(f.Edit2->text(), QString("the text"));
    }

    void threeButtonsDifferOnlyInOption() {
        Window w(Flavour::Console);
        TForm1& f = w.form;
        // Every field gets a value other than its initial one, so that an argument one of the
        // buttons left at its default would stand out.
        f.Edit1->setText("x.pdf");
        f.Edit3->setText("out.txt");
        f.Edit4->setText("Seite");
        f.Edit5->setText("2");
        f.Edit6->setText("30");
        for (QCheckBox* b : {f.CheckBox1, f.CheckBox3, f.CheckBox5, f.CheckBox7}) {
            b->setChecked(true);
        }
        const char* buttons[] = {"Button2", "Button4", "Button5"};
        for (int i = 0; i < 3; ++i) {
            // Each press gets its own result text, which shows that Edit2 is filled anew every
            // time and not left over from the press before.
            const QByteArray result = "result " + QByteArray::number(i);
            FolivoxStandin_setResultText(result.constData());
            QTest::mouseClick(f.findChild<QPushButton*>(buttons[i]), Qt::LeftButton);
            QCOMPARE(f.Edit2->text(), QString(result));
        }
        QCOMPARE(FolivoxStandin_extractCallCount(), 3);
        // The first call is the yardstick for all three. Texts are wrapped in QByteArray to
        // compare their content; comparing the option with i + 1 works because `buttons` is listed
        // in option order.
        const FolivoxStandinExtractCall& first = *FolivoxStandin_extractCall(0);
        for (int i = 0; i < 3; ++i) {
            const FolivoxStandinExtractCall& c = *FolivoxStandin_extractCall(i);
            QCOMPARE(c.option, i + 1);
            QCOMPARE(QByteArray(c.pdfPath), QByteArray(first.pdfPath));
            QCOMPARE(c.hashAsResult, first.hashAsResult);
            QCOMPARE(c.fastWay, first.fastWay);
            QCOMPARE(QByteArray(c.targetPath), QByteArray(first.targetPath));
            QCOMPARE(c.noLeadingSpaces, first.noLeadingSpaces);
            QCOMPARE(QByteArray(c.pagePrefix), QByteArray(first.pagePrefix));
            QCOMPARE(c.withPositions, first.withPositions);
            QCOMPARE(c.pageNumber, first.pageNumber);
            QCOMPARE(c.sandclock, first.sandclock);
            QCOMPARE(c.noMultipleSpaces, first.noMultipleSpaces);
            QCOMPARE(c.timeLimitSeconds, first.timeLimitSeconds);
            QCOMPARE(c.wordList, first.wordList);
        }
        QCOMPARE(first.pageNumber, 2);
        QCOMPARE(first.timeLimitSeconds, 30);
        // CheckBox1, 3, 5 and 7 are ticked and feed exactly these four flags with 1 each. If one
        // were fed by CheckBox2, 4 or 6 instead, the sum would fall below 4.
        QCOMPARE(
            first.hashAsResult + first.noLeadingSpaces + first.fastWay + first.noMultipleSpaces, 4);
    }

    // A bad field stops the press before the call, and the report says why.
    void conversionFailures_data() {
        QTest::addColumn<Flavour>("flavour");
        QTest::addColumn<QString>("edit5");
        QTest::addColumn<QString>("edit6");
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<QString>("edit6After");
        const QString consoleTail =
            "\n\nPress OK to ignore and risk data corruption.\nPress Cancel to kill the program.";
        for (Flavour f : bothFlavours) {
            const bool console = f == Flavour::Console;
            // Takes the text already trimmed, as the report quotes it: " abc " is quoted as "abc",
            // and a blank field as empty quotes.
            auto msg = [&](const QString& t) {
                return console ? "\"" + t + "\" is an invalid integer." + consoleTail
                               : "'" + t + "' ist kein g\u00fcltiger Integerwert.";
            };
            // An empty page number is an error, unlike an empty time limit, which
            // extractionArguments shows to count as 0.
            QTest::addRow("%s empty page number", name(f)) << f << ""
                                                           << "0" << msg("") << "0";
            QTest::addRow("%s blank page number", name(f)) << f << "   "
                                                           << "0" << msg("") << "0";
            // Edit6 goes from "  12 " to "12" although the page number then fails: the time limit
            // is read, and its field rewritten, before the page number is looked at.
            QTest::addRow("%s letters in page number", name(f)) << f << " abc "
                                                                << "  12 " << msg("abc") << "12";
            // The field is trimmed before its text is converted, so a failing time limit is still
            // left as "abc" without its blanks.
            QTest::addRow("%s letters in time limit", name(f)) << f << "0"
                                                               << "  abc  " << msg("abc") << "abc";
            // One report only, and it names "abc" from Edit6: the first failure ends the press, so
            // "xyz" in Edit5 is never reached.
            QTest::addRow("%s both bad: time limit reported", name(f))
                << f << "xyz"
                << "abc" << msg("abc") << "abc";
            // One more than 2147483647, the largest value a signed 32-bit integer holds.
            QTest::addRow("%s beyond 32 bits", name(f)) << f << "2147483648"
                                                        << "0" << msg("2147483648") << "0";
        }
    }
    void conversionFailures() {
        QFETCH(Flavour, flavour);
        QFETCH(QString, edit5);
        QFETCH(QString, edit6);
        QFETCH(QString, boxText);
        QFETCH(QString, edit6After);
        Window w(flavour);
        // A marker: if it is still there after the press, no result was written.
        w.form.Edit2->setText("previous");
        w.form.Edit5->setText(edit5);
        w.form.Edit6->setText(edit6);
        {
            // The inner block ends the answerer's life before the good press at the end of the
            // test, which must get by without any box.
            BoxAnswerer answerer;
            // Pressed by keyboard: the focus moves to the button without
            // passing through either number field.
            w.form.Button5->setFocus();
            // Space clicks the focused button. Going through a number field on the way would run
            // its own check on leaving and could add a second box to the one counted here.
            QTest::keyClick(w.form.Button5, Qt::Key_Space);
            QCOMPARE(answerer.boxes().size(), 1);
            const SeenBox& seen = answerer.boxes().first();
            QCOMPARE(seen.text, boxText);
            QCOMPARE(seen.icon, QMessageBox::Critical);
            QCOMPARE(seen.title, w.report.title());
            // Demo offers nothing but OK. Console offers Cancel as well, with OK as the default,
            // so that Enter does not end the program.
            if (flavour == Flavour::Demo) {
                QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
            } else {
                QCOMPARE(seen.buttons, QMessageBox::Ok | QMessageBox::Cancel);
                QCOMPARE(seen.defaultButton, QMessageBox::Ok);
            }
        }
        QCOMPARE(FolivoxStandin_extractCallCount(), 0);
        QCOMPARE(w.form.Edit2->text(), QString("previous"));
        QCOMPARE(w.form.Edit5->text(), edit5);
        // Edit5 keeps what was typed, whereas Edit6 may have been trimmed already, hence a
        // separate expected value.
        QCOMPARE(w.form.Edit6->text(), edit6After);
        QCOMPARE(w.terminations, 0);
        // The window goes on: a good press afterwards works.
        w.activate();
        // Both fields need valid numbers now, as the bad texts of the row are still in them.
        w.form.Edit5->setText("1");
        w.form.Edit6->setText("0");
        FolivoxStandin_setResultText("fine");
        QTest::mouseClick(w.form.Button5, Qt::LeftButton);
        QCOMPARE(w.form.Edit2->text(), QString("fine"));
    }

    void cancelEndsConsole() {
        Window w(Flavour::Console);
        w.form.Edit5->setText("abc");
        // The same failure as in conversionFailures, but answered with Cancel. The window counts
        // the request to end the program, so the test process goes on and can compare it.
        BoxAnswerer answerer(QMessageBox::Cancel);
        w.form.Button5->setFocus();
        QTest::keyClick(w.form.Button5, Qt::Key_Space);
        QCOMPARE(answerer.boxes().size(), 1);
        QCOMPARE(w.terminations, 1);
    }

    // A fault inside the library is reported; the window lives on.
    void libraryFault_data() {
        QTest::addColumn<Flavour>("flavour");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("edit2After");
        for (Flavour f : bothFlavours) {
            // After a fault Demo still shows the earlier result, while Console is left with an
            // empty Edit2.
            const QString after = f == Flavour::Demo ? "previous" : "";
            // The cast makes the value match the int column of the table.
            QTest::addRow("%s invalid write", name(f))
                << f << int(FOLIVOX_STANDIN_FAULT_SEGV) << after;
            QTest::addRow("%s exception", name(f))
                << f << int(FOLIVOX_STANDIN_FAULT_THROW) << after;
        }
    }
    void libraryFault() {
        QFETCH(Flavour, flavour);
        QFETCH(int, fault);
        QFETCH(QString, edit2After);
        Window w(flavour);
        w.form.Edit2->setText("previous");
        w.form.Edit7->setText("7");
        // The fault stays set until it is cleared, so it strikes both presses below: the
        // extraction and the page count each bring up one box.
        FolivoxStandin_setFault(fault);
        {
            BoxAnswerer answerer;
            QTest::mouseClick(w.form.Button5, Qt::LeftButton);
            QTest::mouseClick(w.form.Button3, Qt::LeftButton);
            QCOMPARE(answerer.boxes().size(), 2);
            // The two kinds of fault are told apart by their message: the invalid write is
            // reported as an access violation, the exception with the text it was thrown with.
            if (fault == FOLIVOX_STANDIN_FAULT_SEGV) {
                QVERIFY2(answerer.boxes()[0].text.contains("Access violation"),
                         qPrintable(answerer.boxes()[0].text));
            } else {
                QVERIFY2(answerer.boxes()[0].text.contains(FOLIVOX_STANDIN_THROW_MESSAGE),
                         qPrintable(answerer.boxes()[0].text));
            }
        }
        QCOMPARE(w.form.Edit2->text(), edit2After);
        // Edit7 keeps its earlier count in both flavours, even where Edit2 has been emptied.
        QCOMPARE(w.form.Edit7->text(), QString("7"));
        // The fault is lifted and the same window used again, which shows that neither kind of
        // failure leaves it unable to run the next command.
        FolivoxStandin_setFault(FOLIVOX_STANDIN_FAULT_NONE);
        FolivoxStandin_setResultText("after");
        w.activate();
        QTest::mouseClick(w.form.Button5, Qt::LeftButton);
        QCOMPARE(w.form.Edit2->text(), QString("after"));
    }

    void results_data() {
        QTest::addColumn<Flavour>("flavour");
        QTest::addColumn<int>("kind"); // 0 null, 1 empty, 2 long, 3 with NUL
        for (Flavour f : bothFlavours) {
            QTest::addRow("%s null", name(f)) << f << 0;
            QTest::addRow("%s empty", name(f)) << f << 1;
            QTest::addRow("%s 200000 characters", name(f)) << f << 2;
            QTest::addRow("%s cut at the first NUL", name(f)) << f << 3;
        }
    }
    void results() {
        QFETCH(Flavour, flavour);
        QFETCH(int, kind);
        Window w(flavour);
        w.form.Edit2->setText("previous");
        // Stays empty for kinds 0 and 1: a null result and an empty one must both clear the field,
        // so "previous" has to disappear.
        QString expected;
        if (kind == 0) {
            FolivoxStandin_setNullResult();
        } else if (kind == 1) {
            FolivoxStandin_setResultText("");
        } else if (kind == 2) {
            QByteArray big;
            // Adds one digit per round until there are 200000, running 0 to 9 over and over, so a
            // missing or displaced piece also shows in the content and not just in the length.
            for (int i = 0; big.size() < 200000; ++i) {
                big += QByteArray::number(i % 10);
            }
            FolivoxStandin_setResultText(big.constData());
            expected = QString::fromLatin1(big);
        } else {
            // The length is given because the text holds a NUL: five bytes go in, and the window
            // must show the two before it.
            FolivoxStandin_setResultBytes("ab\0cd", 5);
            expected = "ab";
        }
        QTest::mouseClick(w.form.Button5, Qt::LeftButton);
        // The sizes are compared first, so that a shortened long result is reported as two plain
        // numbers.
        QCOMPARE(w.form.Edit2->text().size(), expected.size());
        QCOMPARE(w.form.Edit2->text(), expected);
    }

    // Under a UTF-8 locale both flavours show valid UTF-8 as it came and
    // every byte that starts no character as one '?'.
    void returnedUtf8_data() {
        QTest::addColumn<Flavour>("flavour");
        QTest::addColumn<QByteArray>("returned");
        QTest::addColumn<QString>("shown");
        for (Flavour f : bothFlavours) {
            // Characters of two, three and four bytes, and U+FFFF, which is valid UTF-8 although
            // it stands for no character. The literal is split before the "e" because a hex escape
            // would otherwise take that letter in as another digit.
            QTest::addRow("%s valid", name(f))
                << f
                << QByteArray("Gr\xC3\xBC\xC3\x9F"
                              "e \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBF")
                << QString::fromUtf16(u"Gr\u00fc\u00dfe \u20ac \U0001F600 \uFFFF");
            QTest::addRow("%s mended", name(f))
                << f << QByteArray("0123456789\xFF\xC3(\xED\xA0\x80z")
                << QString("0123456789??"
                           "(???z");
        }
    }
    void returnedUtf8() {
        QFETCH(Flavour, flavour);
        QFETCH(QByteArray, returned);
        QFETCH(QString, shown);
        const std::string saved = std::setlocale(LC_ALL, nullptr);
        QVERIFY(std::setlocale(LC_ALL, "C.UTF-8"));
        Window w(flavour);
        // Passed with an explicit size, so the bytes arrive as they stand in the row, valid or
        // not.
        FolivoxStandin_setResultBytes(returned.constData(), static_cast<size_t>(returned.size()));
        QTest::mouseClick(w.form.Button5, Qt::LeftButton);
        // The locale is needed until the press has returned, and is put back before the comparison
        // that may leave the function.
        std::setlocale(LC_ALL, saved.c_str());
        QCOMPARE(w.form.Edit2->text(), shown);
    }

    // FolivoxDemo speaks the locale's character set at the library boundary.
    void demoSpeaksTheLocale() {
        const std::string saved = std::setlocale(LC_ALL, nullptr);
        // Needs the German Latin-1 locale on the machine; without it setlocale returns null and
        // the test fails here, with the locale unchanged.
        QVERIFY(std::setlocale(LC_ALL, "de_DE.ISO-8859-1"));
        for (Flavour f : bothFlavours) {
            // This test has no data rows, so init() ran only once; without this reset the second
            // flavour would start with the first one's calls and result.
            FolivoxStandin_reset();
            Window w(f);
            w.form.Edit1->setText(QString::fromUtf8("/tmp/Gr\xC3\xBC\xC3\x9F"
                                                    "e \xE2\x82\xAC.pdf"));
            // The same word in the encoding each flavour expects back: FC is "ü" in Latin-1, C3 BC
            // in UTF-8. The literals are split because "b" and "e" are hex digits and would be
            // drawn into the escape.
            FolivoxStandin_setResultText(f == Flavour::Demo ? "\xFC"
                                                              "ber"
                                                            : "\xC3\xBC"
                                                              "ber");
            QTest::mouseClick(w.form.Button5, Qt::LeftButton);
            QTest::mouseClick(w.form.Button3, Qt::LeftButton);
            // Demo converts to Latin-1: "ü" and "ß" become the single bytes FC and DF, and the
            // euro sign, which that set lacks, becomes '?'. Console passes UTF-8 whatever the
            // locale is.
            const QByteArray expected = f == Flavour::Demo ? QByteArray("/tmp/Gr\xFC\xDF"
                                                                        "e ?.pdf")
                                                           : QByteArray("/tmp/Gr\xC3\xBC\xC3\x9F"
                                                                        "e \xE2\x82\xAC.pdf");
            QCOMPARE(QByteArray(lastExtract().pdfPath), expected);
            QCOMPARE(QByteArray(FolivoxStandin_pageCountCall(-1)->pdfPath), expected);
            // Both flavours must end with the same word on screen, each having decoded its own
            // bytes.
            QCOMPARE(w.form.Edit2->text(), QString::fromUtf8("\xC3\xBC"
                                                             "ber"));
        }
        std::setlocale(LC_ALL, saved.c_str());
    }
};

// This macro defines main(), so each test source that uses it has to be built as a program of its
// own.
QTEST_MAIN(WindowTest)
#include "tst_window.moc"
