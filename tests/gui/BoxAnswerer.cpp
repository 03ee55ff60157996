/*
 * Points descriptor 2 at a temporary file until finish() or destruction, so writes that bypass
 * stdio are captured too.
 */
#include "BoxAnswerer.h"

#include <unistd.h>

#include <cstdio>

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
    // After a first finish(), saved_ is -1 and the destructor's call does nothing.
    if (saved_ < 0)
        return written;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
    if (file_) {
        // Descriptor 2 shared this file's offset, so writes left it at the end.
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
