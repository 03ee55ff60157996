#pragma once

#include "BoxAnswerer.h"
#include "FolivoxStandin.h"
#include "gui/Application.h"
#include "gui/ExceptionReport.h"
#include "gui/edit/EditField.h"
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
    // Before the window: its file dialog reads settings when it is made.
    struct NoSettings {
        NoSettings() { gui::keepNoSettings(); }
    } noSettings;
    gui::ExceptionReport report;
    TForm1 form;
    int terminations = 0;
};
