#include "common/platform.h"

#include "common/exceptions.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The system's description of an error, without the trailing blanks, control
// characters and full stops that would clash with the message around it.
QByteArray ErrorDescription(int error) {
    QByteArray text = std::strerror(error);
    while (!text.isEmpty()) {
        const unsigned char last = static_cast<unsigned char>(text.back());
        if (last == ' ' || last < 0x20 || last == 0x7f || last == '.')
            text.chop(1);
        else
            break;
    }
    return text;
}

[[noreturn]] void ThrowCreateError(const QByteArray& path, int error) {
    const QByteArray message =
        "Cannot create file \"" + FullPathName(path) + "\". " + ErrorDescription(error);
    throw EFCreateError(QString::fromLocal8Bit(message));
}

// Past a file-size limit the kernel would end the process with SIGXFSZ; the
// program wants the failed write reported instead.
void IgnoreFileSizeSignal() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

bool WriteAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

void WriteWholeFile(const QByteArray& path, const QByteArray& bytes, FileWriteMode mode) {
    IgnoreFileSizeSignal();
    const QByteArray cpath = path; // keeps a NUL-terminated copy alive
    int fd = -1;
    if (mode == FileWriteMode::Plain) {
        fd = ::open(cpath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0)
            ThrowCreateError(path, errno);
    } else {
        // Open without truncating: the lock must be ours before anything of the
        // file changes.
        fd = ::open(cpath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0)
            ThrowCreateError(path, errno);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0) {
            const int error = errno;
            ::close(fd);
            ThrowCreateError(path, error);
        }
    }
    const bool written = WriteAll(fd, bytes);
    ::close(fd);
    if (!written)
        throw EWriteError(QStringLiteral("Stream write error"));
}

QByteArray TempFolderPath() {
    const char* tmpdir = std::getenv("TMPDIR");
    QByteArray folder = (tmpdir && *tmpdir) ? QByteArray(tmpdir) : QByteArray("/tmp");
    if (!folder.endsWith('/'))
        folder += '/';
    return folder;
}

QByteArray FullPathName(const QByteArray& path) {
    if (path.startsWith('/'))
        return path;
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd)
        return path;
    QByteArray full(cwd);
    std::free(cwd);
    if (!full.endsWith('/'))
        full += '/';
    return full + path;
}

bool RunningAsSuperuser() {
    return ::geteuid() == 0;
}

bool IdleSocketIsOpen(qintptr descriptor) {
    char byte;
    const ssize_t got = ::recv(static_cast<int>(descriptor), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}
