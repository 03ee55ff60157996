// Binding the events that a layout names to their handlers, and what
// happens to an exception that leaves a handler.
#include "BoxAnswerer.h"

#include "gui/EventBinding.h"
#include "gui/ExceptionReport.h"
#include "gui/edit/EditField.h"

#include <QtTest>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <map>
#include <stdexcept>

using gui::EditField;
using gui::ExceptionReport;
using gui::Flavour;

namespace {

// A window as a layout would describe it: two buttons, a check box and an
// edit field with events, one control without, some of them inside a panel.
struct Window {
    QWidget root;
    QPushButton* button1;
    QPushButton* button2;
    QCheckBox* check;
    EditField* edit5;
    QLineEdit* plain;

    Window() {
        auto* layout = new QVBoxLayout(&root);
        auto* panel = new QWidget;
        auto* inner = new QVBoxLayout(panel);
        button1 = new QPushButton("one");
        button1->setObjectName("Button1");
        button1->setProperty("onClick", "Button1Click");
        button2 = new QPushButton("two");
        button2->setObjectName("Button2");
        button2->setProperty("onClick", "Button2Click");
        check = new QCheckBox("check");
        check->setObjectName("CheckBox1");
        check->setProperty("onClick", "CheckBox1Click");
        edit5 = new EditField;
        edit5->setObjectName("Edit5");
        edit5->setProperty("onExit", "Edit5Exit");
        plain = new QLineEdit;
        plain->setObjectName("Edit2");
        layout->addWidget(button1);
        layout->addWidget(plain);
        layout->addWidget(panel);
        inner->addWidget(edit5);
        inner->addWidget(button2);
        inner->addWidget(check);
    }

    void showActive() {
        root.show();
        root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&root));
    }
};

// Handlers by name, each noting its name and sender when it runs.
struct Handlers {
    QStringList calls;
    std::map<QByteArray, gui::Handler> byName;

    void add(const QByteArray& name, std::function<void()> body = {}) {
        byName[name] = [this, name, body](QObject* sender) {
            calls.append(QString::fromUtf8(name) + "(" + sender->objectName() + ")");
            if (body)
                body();
        };
    }

    gui::HandlerLookup lookup() {
        return [this](const QByteArray& name) {
            auto it = byName.find(name);
            return it == byName.end() ? gui::Handler() : it->second;
        };
    }
};

Handlers allHandlers() {
    Handlers h;
    for (const char* name : {"Button1Click", "Button2Click", "CheckBox1Click", "Edit5Exit"})
        h.add(name);
    return h;
}

} // namespace

class BindingTest : public QObject {
    Q_OBJECT
private slots:
    void callsHandlerOfName();
    void faultsInLayout_data();
    void faultsInLayout();
    void exceptionReachesReport_data();
    void exceptionReachesReport();
    void failingExitBeforeClick();
};

void BindingTest::callsHandlerOfName() {
    Window w;
    Handlers h = allHandlers();
    ExceptionReport report(Flavour::Demo, "Probe");
    gui::bindEvents(w.root, h.lookup(), report);
    w.showActive();

    w.button2->click();
    w.button1->click();
    w.check->click();
    QCOMPARE(h.calls, (QStringList{"Button2Click(Button2)", "Button1Click(Button1)",
                                   "CheckBox1Click(CheckBox1)"}));

    h.calls.clear();
    w.edit5->setFocus();
    QTRY_VERIFY(w.edit5->hasFocus());
    QTest::keyClick(w.edit5, Qt::Key_Tab);
    // Moving on between other controls is no exit of the field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(h.calls, QStringList{"Edit5Exit(Edit5)"});
}

void BindingTest::faultsInLayout_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("mentions");

    QTest::newRow("unknown click handler") << "unknown click"
                                           << "Button9Click";
    QTest::newRow("unknown exit handler") << "unknown exit"
                                          << "Edit9Exit";
    QTest::newRow("exit on a plain line edit") << "exit on QLineEdit"
                                               << "Edit2";
    QTest::newRow("click on a label") << "click on QLabel"
                                      << "Label1";
    QTest::newRow("exit on a button") << "exit on button"
                                      << "Button2";
}

void BindingTest::faultsInLayout() {
    QFETCH(QString, fault);
    QFETCH(QString, mentions);
    Window w;
    Handlers h = allHandlers();
    if (fault == "unknown click")
        w.button1->setProperty("onClick", "Button9Click");
    else if (fault == "unknown exit")
        w.edit5->setProperty("onExit", "Edit9Exit");
    else if (fault == "exit on QLineEdit")
        w.plain->setProperty("onExit", "Edit5Exit");
    else if (fault == "click on QLabel") {
        auto* label = new QLabel("label", &w.root);
        label->setObjectName("Label1");
        label->setProperty("onClick", "Button1Click");
    } else
        w.button2->setProperty("onExit", "Edit5Exit");

    ExceptionReport report(Flavour::Demo, "Probe");
    try {
        gui::bindEvents(w.root, h.lookup(), report);
        QFAIL("bindEvents took a faulty layout");
    } catch (const std::logic_error& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(mentions), e.what());
    }
    // Nothing was half bound.
    w.button1->click();
    w.button2->click();
    QCOMPARE(h.calls, QStringList());
}

void BindingTest::exceptionReachesReport_data() {
    QTest::addColumn<bool>("standard");
    QTest::addColumn<QString>("text");
    QTest::newRow("std::exception") << true << "Handler failed.";
    QTest::newRow("anything else") << false << "An exception of unknown type was raised.";
}

void BindingTest::exceptionReachesReport() {
    QFETCH(bool, standard);
    QFETCH(QString, text);
    Window w;
    Handlers h = allHandlers();
    h.add("Button1Click", [standard] {
        if (standard)
            throw std::runtime_error("Handler failed");
        throw 42;
    });
    ExceptionReport report(Flavour::Demo, "Probe");
    gui::bindEvents(w.root, h.lookup(), report);
    w.showActive();

    BoxAnswerer answerer(QMessageBox::Ok);
    bool returned = false;
    try {
        w.button1->click();
        returned = true;
    } catch (...) {
    }
    QVERIFY2(returned, "the exception went through Qt");
    QVERIFY(answerer.seen());
    QCOMPARE(answerer.box().text, text);

    // The window goes on with the next event.
    w.root.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.root));
    w.button2->click();
    QCOMPARE(h.calls, (QStringList{"Button1Click(Button1)", "Button2Click(Button2)"}));
}

void BindingTest::failingExitBeforeClick() {
    Window w;
    Handlers h = allHandlers();
    h.add("Edit5Exit", [] { throw std::runtime_error("not a number"); });
    ExceptionReport report(Flavour::Demo, "Probe");
    gui::bindEvents(w.root, h.lookup(), report);
    w.showActive();
    w.edit5->setFocus();
    QTRY_VERIFY(w.edit5->hasFocus());

    // The press on the button moves the focus, the check fails and its box
    // comes up; the user lets the mouse button go while the box is up.
    BoxAnswerer answerer(QMessageBox::Ok, [&] { QTest::mouseRelease(w.button2, Qt::LeftButton); });
    QTest::mousePress(w.button2, Qt::LeftButton);
    QVERIFY(answerer.seen());
    QCOMPARE(answerer.box().text, QString("not a number."));

    // The button neither stays pressed nor runs its command later; the field
    // counts as left, so moving on from the button runs no check again.
    w.root.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.root));
    QVERIFY(!w.button2->isDown());
    QCOMPARE(QApplication::focusWidget(), w.button2);
    QTest::keyClick(w.button2, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.check);
    QCOMPARE(h.calls, QStringList{"Edit5Exit(Edit5)"});

    // With the box gone, the button takes presses as before.
    QTest::mouseClick(w.button2, Qt::LeftButton);
    QCOMPARE(h.calls, (QStringList{"Edit5Exit(Edit5)", "Button2Click(Button2)"}));
}

QTEST_MAIN(BindingTest)
#include "tst_binding.moc"
