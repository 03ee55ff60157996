// A small program on the gui layer for the process tests: one button whose
// handler throws, clicked once the window runs; each box that comes up is
// answered as the second argument says.
//   gui_report_probe demo|console ok|cancel|second|title
#include "gui/Application.h"
#include "gui/EventBinding.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <stdexcept>

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const gui::Flavour flavour =
        std::strcmp(argv[1], "console") == 0 ? gui::Flavour::Console : gui::Flavour::Demo;
    const QByteArray mode = argv[2];

    gui::Application app(flavour);
    if (mode == "title") {
        std::printf("%s\n", app.exceptionReport().title().toUtf8().constData());
        return 0;
    }

    QWidget window;
    auto* button = new QPushButton("fail", &window);
    button->setObjectName("Button1");
    button->setProperty("onClick", "Button1Click");
    gui::bindEvents(
        window,
        [](const QByteArray&) -> gui::Handler {
            return [](QObject*) {
                throw std::runtime_error("probe failure");
            };
        },
        app.exceptionReport());

    int boxes = 0;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        ++boxes;
        if (mode == "second" && boxes == 1) {
            button->click();
            return;
        }
        box->button(mode == "cancel" ? QMessageBox::Cancel : QMessageBox::Ok)->click();
        QTimer::singleShot(0, &window, &QWidget::close);
    });
    answer.start();
    QTimer::singleShot(0, button, &QPushButton::click);

    const int code = app.run(window);
    std::printf("run returned %d after %d box(es)\n", code, boxes);
    return code;
}
