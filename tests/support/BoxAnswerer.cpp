/*
 * Answers message boxes while a test waits in their event loop, and captures stderr at descriptor
 * level. A 5 ms timer looks at the active modal widget; a new QMessageBox is recorded, shown to
 * the callback, then clicked or rejected. The capture swaps descriptor 2 for a temporary file
 * until finish() puts it back.
 */
#include "BoxAnswerer.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

BoxAnswerer::BoxAnswerer(QMessageBox::StandardButton answer, std::function<void()> whileShowing)
    : answer_(answer), whileShowing_(std::move(whileShowing)),
      before_(QApplication::activeModalWidget()) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
}

void BoxAnswerer::poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Skips a box that was already open at construction, and one already answered, which may still
    // be active at the next tick.
    if (!box || !box->isVisible() || box == before_.data() || box == answered_.data())
        return;
    answered_ = box;
    SeenBox seen;
    seen.seen = true;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.textFormat = box->textFormat();
    seen.icon = box->icon();
    seen.buttons = box->standardButtons();
    seen.defaultButton = box->standardButton(box->defaultButton());
    seen.modality = box->windowModality();
    seen.parent = box->parentWidget();
    if (!first_.seen)
        first_ = seen;
    boxes_.push_back(seen);
    if (whileShowing_)
        whileShowing_();
    if (QAbstractButton* button = box->button(answer_))
        button->click();
    else
        box->reject();
}

StderrCapture::StderrCapture() {
    std::fflush(stderr);
    saved_ = dup(2);
    file_ = std::tmpfile();
    if (saved_ >= 0 && file_)
        dup2(fileno(file_), 2);
}

StderrCapture::~StderrCapture() {
    finish();
}

QByteArray StderrCapture::finish() {
    QByteArray written;
    if (saved_ < 0)
        return written;
    // Flushed while descriptor 2 still leads to the file, so buffered text lands in the capture.
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
    if (file_) {
        std::rewind(file_);
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
            written.append(buffer, static_cast<qsizetype>(n));
        std::fclose(file_);
        file_ = nullptr;
    }
    return written;
}
