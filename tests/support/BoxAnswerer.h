#pragma once

#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>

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

// Answers, from the event loop that a modal box runs, every message box that
// comes up while it lives (not the one up already when armed): notes what
// each shows, runs `whileShowing` and presses `answer`.
class BoxAnswerer {
public:
    explicit BoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok,
                         std::function<void()> whileShowing = {});
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;

    // The first box answered; its `seen` stays false until there is one.
    const SeenBox& box() const { return first_; }
    bool seen() const { return first_.seen; }
    // Every box answered, in order.
    const QList<SeenBox>& boxes() const { return boxes_; }

private:
    void poll();

    QMessageBox::StandardButton answer_;
    std::function<void()> whileShowing_;
    QPointer<QWidget> before_;
    QPointer<QWidget> answered_;
    SeenBox first_;
    QList<SeenBox> boxes_;
    QTimer timer_;
};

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
