#include "tests/support/file_faults.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

FileLock::FileLock(const QString& path)
    : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void FileLock::Release() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    if (::getrlimit(RLIMIT_FSIZE, &old_) != 0)
        return;
    rlimit lower = old_;
    lower.rlim_cur = bytes;
    held_ = ::setrlimit(RLIMIT_FSIZE, &lower) == 0;
}

void FileSizeLimit::Lift() {
    if (held_)
        ::setrlimit(RLIMIT_FSIZE, &old_);
    held_ = false;
}
