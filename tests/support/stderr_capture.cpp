#include "tests/support/stderr_capture.h"

#include <cstdio>
#include <unistd.h>

StderrCapture::StderrCapture() {
    if (!file_.open())
        return;
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    if (saved_ >= 0 && ::dup2(file_.handle(), STDERR_FILENO) < 0) {
        ::close(saved_);
        saved_ = -1;
    }
}

StderrCapture::~StderrCapture() {
    Restore();
}

QByteArray StderrCapture::Written() {
    Restore();
    file_.seek(0);
    return file_.readAll();
}

void StderrCapture::Restore() {
    if (saved_ < 0)
        return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
}
