#include "tests/support/file_faults.h"

#include <QFile>

#include <cstdint>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

FileLock::FileLock(const QString& path, Kind kind)
    : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    struct flock whole {};
    whole.l_type = kind == Kind::SharedRecord ? F_RDLCK : F_WRLCK;
    whole.l_whence = SEEK_SET;
    const bool locked = kind == Kind::Flock ? ::flock(fd_, LOCK_EX | LOCK_NB) == 0
                                            : ::fcntl(fd_, F_SETLK, &whole) == 0;
    if (fd_ >= 0 && !locked) {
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

DescriptorLimit::DescriptorLimit(int more) {
    if (more < 0 || ::getrlimit(RLIMIT_NOFILE, &old_) != 0)
        return;
    // New descriptors take the lowest free numbers: the one after the
    // `more` lowest free ones becomes the limit.
    std::vector<int> free;
    for (int i = 0; i <= more; ++i) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            break;
        free.push_back(fd);
    }
    for (const int fd : free)
        ::close(fd);
    if (static_cast<int>(free.size()) != more + 1)
        return;
    rlimit lower = old_;
    lower.rlim_cur = static_cast<rlim_t>(free.back());
    held_ = ::setrlimit(RLIMIT_NOFILE, &lower) == 0;
}

void DescriptorLimit::Lift() {
    if (held_)
        ::setrlimit(RLIMIT_NOFILE, &old_);
    held_ = false;
}

namespace {

bool WriteAllTo(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // A child gone must fail the call, not end the test with SIGPIPE.
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool ReadAllFrom(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The child's whole life: become the user, open the file, then answer each
// request byte with the file's content as read from its start (its size
// first), until the parent hangs up. System calls only.
[[noreturn]] void ServeReads(const char* path, uid_t user, int channel) {
    if (user != ::geteuid()) {
        const gid_t group = static_cast<gid_t>(user);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(group, group, group) != 0 ||
            ::setresuid(user, user, user) != 0)
            ::_exit(1);
    }
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    const char opened = fd >= 0 ? 'o' : 'x';
    if (!WriteAllTo(channel, &opened, 1) || fd < 0)
        ::_exit(1);
    static char content[1 << 20];
    char request;
    while (::read(channel, &request, 1) == 1) {
        std::uint64_t size = 0;
        for (ssize_t n;
             size < sizeof content && (n = ::pread(fd, content + size, sizeof content - size,
                                                   static_cast<off_t>(size))) > 0;)
            size += static_cast<std::uint64_t>(n);
        if (!WriteAllTo(channel, &size, sizeof size) || !WriteAllTo(channel, content, size))
            ::_exit(1);
    }
    ::_exit(0);
}

} // namespace

ReaderProcess::ReaderProcess(const QString& path, uid_t user) {
    const QByteArray cpath = QFile::encodeName(path);
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(ends[0]); // else the parent's hang-up would never reach it
        ServeReads(cpath.constData(), user, ends[1]);
    }
    ::close(ends[1]);
    channel_ = ends[0];
    char opened = 'x';
    opened_ = pid_ > 0 && ReadAllFrom(channel_, &opened, 1) && opened == 'o';
}

ReaderProcess::~ReaderProcess() {
    if (channel_ >= 0)
        ::close(channel_);
    if (pid_ > 0)
        ::waitpid(pid_, nullptr, 0);
}

QByteArray ReaderProcess::ReadNow() {
    const char request = 'r';
    std::uint64_t size = 0;
    if (!opened_ || !WriteAllTo(channel_, &request, 1) ||
        !ReadAllFrom(channel_, &size, sizeof size))
        return {};
    QByteArray content(static_cast<qsizetype>(size), '\0');
    if (!ReadAllFrom(channel_, content.data(), size))
        return {};
    return content.isNull() ? QByteArray("") : content;
}
