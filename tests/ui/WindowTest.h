#pragma once

#include "FolivoxStandin.h"
#include "gui/EditField.h"
#include "gui/ExceptionReport.h"
#include "ui/TForm1.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

Q_DECLARE_METATYPE(gui::Flavour)

inline constexpr gui::Flavour bothFlavours[] = {gui::Flavour::Demo, gui::Flavour::Console};

inline const char* name(gui::Flavour f) {
    return f == gui::Flavour::Demo ? "demo" : "console";
}

// A data table of one column, the flavour, with a row for each.
inline void flavourRows() {
    QTest::addColumn<gui::Flavour>("flavour");
    for (gui::Flavour f : bothFlavours) {
        QTest::newRow(name(f)) << f;
    }
}

// One message box as the user saw it.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Answers every modal message box that comes up while it lives, and keeps
// what each showed.
class BoxAnswerer {
public:
    explicit BoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) {
                return;
            }
            SeenBox seen;
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.icon = box->icon();
            seen.buttons = box->standardButtons();
            if (box->defaultButton()) {
                seen.defaultButton = box->standardButton(box->defaultButton());
            }
            boxes.push_back(seen);
            QAbstractButton* button = box->button(answer);
            if (!button) {
                button = box->buttons().value(0);
            }
            button->click();
        });
        timer_.start();
    }
    QList<SeenBox> boxes;

private:
    QTimer timer_;
};

// A window of one flavour with its own exception report, shown and active.
struct Window {
    explicit Window(gui::Flavour flavour)
        : report(flavour, flavour == gui::Flavour::Demo ? "Folivoxdemo" : "FolivoxDemoConsole"),
          form(flavour, report) {
        report.setMainWindow(&form);
        report.setTerminate([this] { ++terminations; });
        form.show();
        activate();
    }
    // After a modal box the offscreen platform leaves no window active.
    void activate() {
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
    }
    gui::ExceptionReport report;
    TForm1 form;
    int terminations = 0;
};
