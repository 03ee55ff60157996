#pragma once

#include <QApplication>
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

// Waits, from the event loop that a modal box runs, for the next message box
// (not the one up already when armed), notes what it shows, runs
// `whileShowing` and answers it with `answer`. Stops waiting when destroyed.
class BoxAnswerer {
public:
    explicit BoxAnswerer(QMessageBox::StandardButton answer,
                         std::function<void()> whileShowing = {});
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;

    const SeenBox& box() const { return seen_; }
    bool seen() const { return seen_.seen; }

private:
    void poll();

    QMessageBox::StandardButton answer_;
    std::function<void()> whileShowing_;
    QPointer<QWidget> before_;
    SeenBox seen_;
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
