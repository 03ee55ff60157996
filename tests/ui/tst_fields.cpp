// The file choice, the page count and the leave checks of the two number fields.
#include "WindowTest.h"
#include "gui/OpenDialog.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>

using gui::Flavour;

namespace {

// Builds the exact text the report box must show, per flavour. For "abc", Demo gives 'abc' ist
// kein gültiger Integerwert. with single quotes; Console gives double quotes and two more lines on
// OK and Cancel. An empty `failed` still yields a full sentence around empty quotes, so the result
// is never a null string; leaveCheck depends on that.
QString reportText(Flavour f, const QString& failed) {
    if (f == Flavour::Demo) {
        return "'" + failed + "' ist kein g\u00fcltiger Integerwert.";
    }
    return "\"" + failed +
           "\" is an invalid integer.\n\nPress OK to ignore and risk data "
           "corruption.\nPress Cancel to kill the program.";
}

// Runs `act`, during which the open dialog comes up; `answer` then decides
// it, again on each tick while the dialog stays up: the dialog reads its
// folder in the background and may not take a file at the first try.
void withDialog(TForm1& form, const std::function<void(QFileDialog&)>& answer,
                const std::function<void()>& act) {
    // The timer has to run before `act` starts, since the press does not come back until the
    // dialog is closed. It ticks from the dialog's own event loop, and being local it stops on
    // return, so the references held by the lambda do not outlive it.
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // The form keeps its dialog after the first press, so a non-null pointer is not enough:
        // the visibility test keeps `answer` away from a dialog that is hidden.
        if (QFileDialog* d = form.OpenDialog1->dialog(); d && d->isVisible()) {
            answer(*d);
        }
    });
    timer.start();
    act();
}

} // namespace

class FieldsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before every data row, so the exact call counts compared below start from
    // nothing each time.
    void init() { FolivoxStandin_reset(); }

    void fileChoice_data() {
        QTest::addColumn<Flavour>("flavour");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("before");
        for (Flavour f : bothFlavours) {
            // The blanks around " typed path " are deliberate: a cancel that trimmed or rewrote
            // the field would show up in the comparison.
            QTest::addRow("%s accepted replaces the text", name(f)) << f << true << " typed path ";
            QTest::addRow("%s cancelled keeps a typed path", name(f))
                << f << false << " typed path ";
            QTest::addRow("%s cancelled keeps the empty field", name(f)) << f << false << "";
        }
    }
    void fileChoice() {
        QFETCH(Flavour, flavour);
        QFETCH(bool, accept);
        QFETCH(QString, before);
        QTemporaryDir dir;
        const QString path = dir.filePath("chosen file.pdf");
        // The file is created empty, just so that the path handed to the dialog exists on disk.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        Window w(flavour);
        w.form.Edit1->setText(before);
        w.form.Edit7->setText("5");
        // The dialog is built at the first press, not with the window.
        QVERIFY(!w.form.OpenDialog1->dialog());
        QVERIFY(w.form.findChildren<QFileDialog*>().isEmpty());
        // Both values are read inside the answer, while the dialog is up, and compared after the
        // press has returned. An empty title there would also mean that no dialog ever appeared.
        QString title;
        bool sizeable = false;
        withDialog(
            w.form,
            [&](QFileDialog& d) {
                title = d.windowTitle();
                sizeable = d.isSizeGripEnabled();
                // Inside the lambda a failing QVERIFY returns from this one answer only, not from
                // the test function.
                QVERIFY(d.nameFilters().isEmpty() ||
                        d.nameFilters() == QStringList{"All Files (*)"});
                QVERIFY(d.defaultSuffix().isEmpty());
                if (accept) {
                    // As a user types it into the dialog's file-name field.
                    auto* fileName = d.findChild<QLineEdit*>("fileNameEdit");
                    // "fileNameEdit" is the object name inside Qt's own dialog; a native one has
                    // no such child. The DontUseNativeDialog check further down guards the same
                    // condition.
                    QVERIFY(fileName);
                    fileName->setText(path);
                    // QFileDialog declares accept() as protected, so it is invoked by name through
                    // the meta-object. If the path is not taken yet, the dialog stays visible and
                    // the next tick tries again.
                    QMetaObject::invokeMethod(&d, "accept");
                } else {
                    d.reject();
                }
            },
            [&] { QTest::mouseClick(w.form.Button1, Qt::LeftButton); });
        QCOMPARE(w.form.Edit1->text(), accept ? path : before);
        QCOMPARE(title, flavour == Flavour::Demo ? QString("Open") : QString("Open existing file"));
        QVERIFY(sizeable);
        QFileDialog* const dialog = w.form.OpenDialog1->dialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->parentWidget(), static_cast<QWidget*>(&w.form));
        QCOMPARE(dialog->objectName(), QString("OpenDialog1"));
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));

        // The same dialog, with the same settings, serves the next press;
        // cancelled, it leaves the field as the first press left it.
        const QString afterFirst = w.form.Edit1->text();
        // Kept as a pointer to compare identity: the second press must show the very object the
        // first one built. In the accepted row the field now holds the chosen path, and this
        // cancel must not bring back " typed path ".
        QFileDialog* second = nullptr;
        QString secondTitle;
        withDialog(
            w.form,
            [&](QFileDialog& d) {
                second = &d;
                secondTitle = d.windowTitle();
                d.reject();
            },
            [&] { QTest::mouseClick(w.form.Button1, Qt::LeftButton); });
        QCOMPARE(second, dialog);
        QCOMPARE(secondTitle, title);
        // findChildren searches the whole tree, so a second dialog built anywhere under the form
        // would make this list longer.
        QCOMPARE(w.form.findChildren<QFileDialog*>(), QList<QFileDialog*>{dialog});
        QCOMPARE(w.form.Edit1->text(), afterFirst);

        // Choosing a file calls no library and leaves an earlier count standing.
        QCOMPARE(FolivoxStandin_callCount(), 0);
        QCOMPARE(w.form.Edit7->text(), QString("5"));
    }

    void pageCount_data() {
        QTest::addColumn<Flavour>("flavour");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("shown");
        for (Flavour f : bothFlavours) {
            QTest::addRow("%s zero, empty path", name(f)) << f << "" << 0 << "0";
            QTest::addRow("%s twelve", name(f)) << f << "/tmp/a.pdf" << 12 << "12";
            QTest::addRow("%s minus one", name(f)) << f << "x" << -1 << "-1";
            QTest::addRow("%s max", name(f)) << f << "x" << 2147483647 << "2147483647";
            // Written as a subtraction because 2147483648 does not fit an int: its negation would
            // have a wider type and not match the int column.
            QTest::addRow("%s min", name(f)) << f << "x" << (-2147483647 - 1) << "-2147483648";
            QTest::addRow("%s path with blanks as typed", name(f))
                << f << "  /tmp/my file.pdf " << 3 << "3";
        }
    }
    void pageCount() {
        QFETCH(Flavour, flavour);
        QFETCH(QString, path);
        QFETCH(int, count);
        QFETCH(QString, shown);
        Window w(flavour);
        w.form.Edit1->setText(path);
        // Edit2 must come through the press unchanged, while the text in Edit7 must be replaced by
        // the count.
        w.form.Edit2->setText("result");
        w.form.Edit7->setText("typed over");
        FolivoxStandin_setPageCount(count);
        QTest::mouseClick(w.form.Button3, Qt::LeftButton);
        QCOMPARE(FolivoxStandin_pageCountCallCount(), 1);
        QCOMPARE(FolivoxStandin_extractCallCount(), 0);
        // One call has been recorded at this point, as compared above, so index -1 can only mean
        // that one.
        const FolivoxStandinPageCountCall* call = FolivoxStandin_pageCountCall(-1);
        QVERIFY(!call->pdfPathWasNull);
        QCOMPARE(QString::fromUtf8(call->pdfPath), path);
        QCOMPARE(w.form.Edit7->text(), shown);
        QCOMPARE(w.form.Edit2->text(), QString("result"));
        // A second press replaces the count.
        FolivoxStandin_setPageCount(count == 7 ? 8 : 7);
        // The second count has to differ from the first, or a press that did nothing would pass;
        // hence 7, or 8 for a row that already uses 7.
        QTest::mouseClick(w.form.Button3, Qt::LeftButton);
        QCOMPARE(w.form.Edit7->text(), QString::number(count == 7 ? 8 : 7));
    }

    // Leaving a number field: reset to "0" beyond its range, kept as typed
    // within it, reported when it is no whole number.
    void leaveCheck_data() {
        QTest::addColumn<Flavour>("flavour");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("report"); // the failed text, or null for none
        // `failed` is the text quoted in the report, already trimmed. A null pointer means no
        // report, while "" means a report with empty quotes.
        struct Row {
            const char* field;
            const char* typed;
            const char* after;
            const char* failed;
            int only; // 0 both flavours, 1 Demo, 2 Console
        };
        // The limits lie at 0 to 99999 for Edit5 and 0 to 1800 for Edit6, with rows on both sides.
        // "$" marks hexadecimal: $186A0 is 100000, one too many, and $FFFFFFFF counts as -1, so
        // both reset to "0". 2147483648 does not fit 32 bits, so it is reported and kept instead
        // of reset. "%101" is a number for Console only. Values in range keep their spelling, as
        // "007" and "  42 " show.
        const Row rows[] = {
            {"Edit5", "99999", "99999", nullptr, 0},
            {"Edit5", "100000", "0", nullptr, 0},
            {"Edit5", "0", "0", nullptr, 0},
            {"Edit5", "-1", "0", nullptr, 0},
            {"Edit5", "-0", "-0", nullptr, 0},
            {"Edit5", "  42 ", "  42 ", nullptr, 0},
            {"Edit5", "007", "007", nullptr, 0},
            {"Edit5", "+7", "+7", nullptr, 0},
            {"Edit5", " 100000 ", "0", nullptr, 0},
            {"Edit5", "$10", "$10", nullptr, 0},
            {"Edit5", "$186A0", "0", nullptr, 0},
            {"Edit5", "$FFFFFFFF", "0", nullptr, 0},
            {"Edit5", "2147483648", "2147483648", "2147483648", 0},
            {"Edit5", "", "", "", 0},
            {"Edit5", "   ", "   ", "", 0},
            {"Edit5", " abc ", " abc ", "abc", 0},
            {"Edit5", "%101", "%101", nullptr, 2},
            {"Edit5", "%101", "%101", "%101", 1},
            {"Edit6", "1800", "1800", nullptr, 0},
            {"Edit6", "1801", "0", nullptr, 0},
            {"Edit6", "0", "0", nullptr, 0},
            {"Edit6", "-5", "0", nullptr, 0},
            {"Edit6", " 60 ", " 60 ", nullptr, 0},
            {"Edit6", "", "", "", 0},
            {"Edit6", "1e3", "1e3", "1e3", 0},
        };
        for (Flavour f : bothFlavours) {
            for (const Row& r : rows) {
                if ((r.only == 1 && f != Flavour::Demo) || (r.only == 2 && f != Flavour::Console)) {
                    continue;
                }
                // The pointer is tested, not the text, so an empty `failed` still gets a report.
                // QString() is null, and leaveCheck takes exactly that as "no box expected".
                QTest::addRow("%s %s '%s'", name(f), r.field, r.typed)
                    << f << r.field << r.typed << r.after
                    << (r.failed ? reportText(f, r.failed) : QString());
            }
        }
    }
    void leaveCheck() {
        QFETCH(Flavour, flavour);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, after);
        QFETCH(QString, report);
        Window w(flavour);
        auto* edit = w.form.findChild<gui::EditField*>(field);
        edit->setFocus();
        edit->setText(typed);
        // Must exist before the Tab, because the report comes up during that key press and has to
        // be answered there.
        BoxAnswerer answerer;
        QTest::keyClick(edit, Qt::Key_Tab);
        QCOMPARE(edit->text(), after);
        if (report.isNull()) {
            QCOMPARE(answerer.boxes().size(), 0);
        } else {
            QCOMPARE(answerer.boxes().size(), 1);
            QCOMPARE(answerer.boxes().first().text, report);
        }
        QCOMPARE(w.terminations, 0);
    }

    void eachFieldChecksOnItsOwnWay_data() { flavourRows(); }
    void eachFieldChecksOnItsOwnWay() {
        QFETCH(Flavour, flavour);
        Window w(flavour);
        TForm1& f = w.form;
        f.Edit5->setText("100000");
        f.Edit6->setText("2000");
        f.Edit4->setFocus();
        // Only leaving a field checks it. Edit5 therefore keeps 100000 on entry and resets when
        // the focus goes on, while Edit6 keeps its 2000, above its limit of 1800, until it is left
        // in turn.
        QTest::keyClick(f.Edit4, Qt::Key_Tab); // into Edit5: nothing is checked
        QCOMPARE(f.Edit5->text(), QString("100000"));
        QTest::keyClick(f.Edit5, Qt::Key_Tab); // Edit5 -> Edit6
        QCOMPARE(f.Edit5->text(), QString("0"));
        QCOMPARE(f.Edit6->text(), QString("2000"));
        QTest::keyClick(f.Edit6, Qt::Key_Backtab); // back to Edit5
        QCOMPARE(f.Edit6->text(), QString("0"));
    }

    // A press on a button while a number field holds the focus checks the
    // field before the command reads it.
    void checkBeforeClick_data() { flavourRows(); }
    void checkBeforeClick() {
        QFETCH(Flavour, flavour);
        Window w(flavour);
        w.form.Edit5->setFocus();
        w.form.Edit5->setText("200000");
        // The mouse press moves the focus first and the click follows on release. So 200000 has
        // become "0" by the time the command reads the field, and the library receives page 0.
        QTest::mouseClick(w.form.Button5, Qt::LeftButton);
        QCOMPARE(FolivoxStandin_extractCallCount(), 1);
        QCOMPARE(FolivoxStandin_extractCall(-1)->pageNumber, 0);
        QCOMPARE(w.form.Edit5->text(), QString("0"));
        // A check box takes the focus too.
        w.form.Edit6->setFocus();
        w.form.Edit6->setText("-3");
        QTest::mouseClick(w.form.CheckBox1, Qt::LeftButton);
        QCOMPARE(w.form.Edit6->text(), QString("0"));
        // The reset caused by the focus change must not swallow the click itself.
        QVERIFY(w.form.CheckBox1->isChecked());
    }

    // After a failed check the field counts as left: later focus moves
    // report nothing until the focus comes back into it and leaves again.
    void failedCheckReportsOnce_data() { flavourRows(); }
    void failedCheckReportsOnce() {
        QFETCH(Flavour, flavour);
        Window w(flavour);
        TForm1& f = w.form;
        f.Edit5->setFocus();
        f.Edit5->setText("abc");
        BoxAnswerer answerer;
        QTest::keyClick(f.Edit5, Qt::Key_Tab);
        QCOMPARE(answerer.boxes().size(), 1);
        w.activate();
        // Three focus moves that never touch Edit5: to a check box, to Edit3, and onward by Tab.
        // The count of boxes must stay at 1 although Edit5 still holds "abc".
        QTest::mouseClick(f.CheckBox3, Qt::LeftButton);
        QTest::mouseClick(f.Edit3, Qt::LeftButton);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(answerer.boxes().size(), 1);
        QCOMPARE(f.Edit5->text(), QString("abc"));
        // Coming back into the field arms the check again, so the unchanged "abc" is reported a
        // second time on leaving.
        QTest::mouseClick(f.Edit5, Qt::LeftButton);
        QTest::keyClick(f.Edit5, Qt::Key_Tab);
        QCOMPARE(answerer.boxes().size(), 2);
    }
};

// The moc include after this line is needed because the Q_OBJECT class is defined in a .cpp file,
// not in a header.
QTEST_MAIN(FieldsTest)
#include "tst_fields.moc"
