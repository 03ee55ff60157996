#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

// What a message box looked like when it came up.
struct SeenBox {
    bool seen = false;
    QString title;
    QString text;
    Qt::TextFormat textFormat = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    Qt::WindowModality modality = Qt::NonModal;
    QWidget* parent = nullptr;
};

// Waits, from the event loop that a modal box runs, for the next message box
// (not the one up already when armed), notes what it shows, runs
// `whileShowing` and answers it with `answer`. The result fills in once the
// box has been seen.
inline std::shared_ptr<SeenBox> answerNextBox(QMessageBox::StandardButton answer,
                                              std::function<void()> whileShowing = {}) {
    auto seen = std::make_shared<SeenBox>();
    QPointer<QWidget> before = QApplication::activeModalWidget();
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == before.data())
            return;
        timer->stop();
        timer->deleteLater();
        seen->seen = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->textFormat = box->textFormat();
        seen->icon = box->icon();
        seen->buttons = box->standardButtons();
        seen->defaultButton = box->standardButton(box->defaultButton());
        seen->modality = box->windowModality();
        seen->parent = box->parentWidget();
        if (whileShowing)
            whileShowing();
        if (QAbstractButton* button = box->button(answer))
            button->click();
        else
            box->reject();
    });
    timer->start();
    return seen;
}

// Standard error of this process, for the lines the report writes there.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Restores standard error and gives what was written meanwhile.
    QByteArray finish();

private:
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};
