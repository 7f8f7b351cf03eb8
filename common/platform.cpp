#include "common/platform.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <langinfo.h>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// What opening a file for a whole write gave: the descriptor, or why not.
struct [[nodiscard]] OpenedFile {
    int fd = -1;
    std::optional<FileFailure> failure;
};

// The file at path could not be opened for the reason error; the path is
// made full now, while the current folder is still the one it was named in.
OpenedFile Refused(const QByteArray& path, int error) {
    return {-1, FileFailure{FileStep::Create, error, FullPathName(path)}};
}

// Past a file-size limit the kernel would end the process with SIGXFSZ; the
// program wants the failed write reported instead.
void IgnoreFileSizeSignal() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

constexpr mode_t kPrivateMode = S_IRUSR | S_IWUSR; // 0600
constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;
constexpr mode_t kReadableByOthers = S_IRGRP | S_IROTH;

// Why the opened file must not be written, as an errno value; 0 when it may.
// Only a regular file of the effective user's own is written, and only under
// its one name: another user who can write to the folder (or to a folder on
// the same file system, where hard links to others' files are allowed) may
// have linked it, and would read whatever is written. A shared one also must
// be writable by nobody else, for whoever else can write to it can rewrite
// it at any time.
int RefusalOf(const struct stat& file, FileWriteMode mode) {
    if (!S_ISREG(file.st_mode) || file.st_uid != ::geteuid() || file.st_nlink != 1)
        return EACCES;
    if (mode == FileWriteMode::SharedFolder && (file.st_mode & kWritableByOthers) != 0)
        return EACCES;
    return 0;
}

// Whether path, not following a link, still names the file described.
bool PathNames(const QByteArray& path, const struct stat& file) {
    struct stat named {};
    return ::lstat(path.constData(), &named) == 0 && named.st_dev == file.st_dev &&
           named.st_ino == file.st_ino;
}

// Whether a lock was refused because the file system does no locking at all
// (NFS without its lock service, some FUSE and 9p mounts, a kernel without
// open-file-description locks), rather than because someone holds the file.
bool LockingUnsupported(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL
#if ENOTSUP != EOPNOTSUPP
           || error == ENOTSUP
#endif
        ;
}

// Takes the whole file for this write, or fails with errno set. Other
// programs lock a file in one of two ways that do not see each other (flock,
// and record locks such as lockf or fcntl), so the write takes both: a
// writer holding either keeps the file. A record lock of another holder
// refuses with the same reason as a flock. Where the file system cannot lock
// one way, the other still guards the file; where it cannot lock at all,
// nobody else can hold a lock there either, and the file is written without.
bool LockWhole(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && !LockingUnsupported(errno))
        return false;
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &whole) == 0 || LockingUnsupported(errno))
        return true;
    if (errno == EACCES)
        errno = EWOULDBLOCK;
    return false;
}

// Opens path for writing without following a symbolic link and without
// changing the file, checks the opened file against the mode's rules, and for
// a shared file takes the lock. Its old bytes are left for the write to go
// over. Returns the descriptor and what it was opened on (in file), or the
// failure once the descriptor is closed.
OpenedFile OpenForWholeWrite(const QByteArray& path, FileWriteMode mode, struct stat& file) {
    const bool shared = mode == FileWriteMode::SharedFolder;
    // O_NONBLOCK: a FIFO planted at the path must not hold the open up; the
    // check below refuses it. It changes nothing for a regular file.
    const int flags = (shared ? O_RDWR : O_WRONLY) | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const QByteArray cpath = path; // keeps a NUL-terminated copy alive
    const int fd = ::open(cpath.constData(), flags, shared ? kPrivateMode : 0666);
    if (fd < 0)
        return Refused(path, errno);
    const auto fail = [&](int error) {
        ::close(fd);
        return Refused(path, error);
    };
    if (::fstat(fd, &file) != 0)
        return fail(errno);
    if (const int refusal = RefusalOf(file, mode))
        return fail(refusal);
    // The lock must be ours before anything of the file changes.
    if (shared && !LockWhole(fd))
        return fail(errno);
    return {fd, std::nullopt};
}

// Makes the shared file opened (and locked) on fd private: a new file in
// place of one others could read, else only its mode narrowed. Returns the
// descriptor to write, or the failure once every descriptor is closed.
OpenedFile MakePrivate(const QByteArray& path, int fd, struct stat file) {
    const QByteArray cpath = path; // keeps a NUL-terminated copy alive
    const auto fail = [&](int error) {
        ::close(fd);
        return Refused(path, error);
    };
    if ((file.st_mode & kReadableByOthers) != 0) {
        // Whoever could read the file may hold it open, and narrowing its
        // mode would leave them reading every later report. A new private
        // file takes its place; the old one keeps what it held. Only the
        // file checked and locked before is removed, and the new one must be
        // the one the path names once it is locked in turn.
        if (!PathNames(cpath, file))
            return fail(EACCES);
        if (::unlink(cpath.constData()) != 0)
            return fail(errno);
        const int fresh =
            ::open(cpath.constData(),
                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kPrivateMode);
        if (fresh < 0)
            return fail(errno);
        ::close(fd);
        fd = fresh;
        if (::fstat(fd, &file) != 0)
            return fail(errno);
        if (const int refusal = RefusalOf(file, FileWriteMode::SharedFolder))
            return fail(refusal);
        if (!LockWhole(fd))
            return fail(errno);
        if (!PathNames(cpath, file))
            return fail(EACCES);
    }
    if ((file.st_mode & 07777 & ~kPrivateMode) != 0 && ::fchmod(fd, kPrivateMode) != 0)
        return fail(errno);
    return {fd, std::nullopt};
}

} // namespace

std::optional<FileFailure> WriteWholeFile(const QByteArray& path, const QByteArray& bytes,
                                          FileWriteMode mode) {
    std::optional<FileStamp> nothingKnown;
    return WriteFileChanges(path, bytes, 0, nothingKnown, mode);
}

namespace {

FileStamp StampOf(const struct stat& file) {
    const auto ns = [](const timespec& t) {
        return static_cast<qint64>(t.tv_sec) * 1000000000 + static_cast<qint64>(t.tv_nsec);
    };
    return {static_cast<quint64>(file.st_dev), static_cast<quint64>(file.st_ino),
            static_cast<qint64>(file.st_size), ns(file.st_mtim), ns(file.st_ctim)};
}

// How many of size bytes from p reached the file at offset at and on.
qsizetype WriteAllAt(int fd, const char* p, qsizetype size, qsizetype at) {
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n =
            ::pwrite(fd, p + done, static_cast<size_t>(size - done), static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

} // namespace

std::optional<FileFailure> WriteFileChanges(const QByteArray& path, const QByteArray& bytes,
                                            qsizetype kept, std::optional<FileStamp>& last,
                                            FileWriteMode mode) {
    // Whatever happens below, only a write that ends well vouches for the
    // file again.
    const std::optional<FileStamp> expected = std::exchange(last, std::nullopt);
    IgnoreFileSizeSignal();
    struct stat opened {};
    OpenedFile file = OpenForWholeWrite(path, mode, opened);
    if (!file.failure && mode == FileWriteMode::SharedFolder)
        file = MakePrivate(path, file.fd, opened);
    if (file.failure)
        return file.failure;
    // Looked at under the lock, after the file was made private (which gives
    // a new file or a new change time): a file as the last write left it
    // holds that write's bytes.
    struct stat now {};
    qsizetype from = 0;
    if (expected && ::fstat(file.fd, &now) == 0 && StampOf(now) == *expected)
        from = std::clamp<qsizetype>(kept, 0, std::min<qsizetype>(bytes.size(), expected->size));
    // Going over the old bytes and then cutting the file where the new ones
    // end leaves what emptying it first would, but keeps the blocks the file
    // has: emptying a report of megabytes and filling it again made the
    // kernel free and allocate every block at every site, most of a
    // rewrite's cost. A write cut short leaves only what it wrote; the bytes
    // before `from` are never touched.
    const qsizetype written =
        from + WriteAllAt(file.fd, bytes.constData() + from, bytes.size() - from, from);
    const bool cut = ::ftruncate(file.fd, written) == 0;
    const bool whole = written == bytes.size() && cut;
    if (whole && ::fstat(file.fd, &now) == 0)
        last = StampOf(now);
    ::close(file.fd);
    if (!whole)
        return FileFailure{FileStep::Write, 0, FullPathName(path)};
    return std::nullopt;
}

namespace {

// Whether the locale's encoding is the one Qt reads and writes every 8-bit
// text in (the C locale counts: its own words are ASCII, and its users' file
// names are mostly UTF-8 all the same).
bool LocaleIsUtf8() {
    const QByteArray encoding = ::nl_langinfo(CODESET);
    return encoding == "UTF-8" || encoding == "ANSI_X3.4-1968";
}

} // namespace

QString LocaleText(const QByteArray& bytes) {
    // Under a UTF-8 locale, and under the C locale (whose own words are
    // ASCII, and whose users' file names are mostly UTF-8 all the same), the
    // bytes read as UTF-8, as Qt reads every 8-bit text. Any other encoding
    // is the C library's to read: it is the one that knows the locale's own.
    if (LocaleIsUtf8())
        return QString::fromUtf8(bytes);
    QString text;
    text.reserve(bytes.size());
    std::mbstate_t state{};
    const char* p = bytes.constData();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        wchar_t character = 0;
        std::size_t used = std::mbrtowc(&character, p, left, &state);
        if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2)) {
            // A byte that is no character of the encoding stands for itself
            // as the replacement character, as Qt shows a bad UTF-8 byte.
            text += QChar::ReplacementCharacter;
            state = {};
            used = 1;
        } else {
            used = used == 0 ? 1 : used; // a NUL byte
            const char32_t code = static_cast<char32_t>(character);
            text += QString::fromUcs4(&code, 1);
        }
        p += used;
        left -= used;
    }
    return text;
}

QByteArray LocaleBytes(QStringView text) {
    if (LocaleIsUtf8())
        return text.toUtf8();
    QByteArray bytes;
    bytes.reserve(text.size());
    std::mbstate_t state{};
    char character[MB_LEN_MAX];
    for (const char32_t code : text.toUcs4()) {
        const std::size_t used = std::wcrtomb(character, static_cast<wchar_t>(code), &state);
        if (used == static_cast<std::size_t>(-1)) {
            bytes += '?';
            state = {};
        } else {
            bytes.append(character, static_cast<qsizetype>(used));
        }
    }
    return bytes;
}

QString SystemErrorText(int error) {
    QString text = LocaleText(std::strerror(error));
    while (!text.isEmpty()) {
        const char16_t last = text.back().unicode();
        if (last == ' ' || last < 0x20 || last == 0x7f || last == '.')
            text.chop(1);
        else
            break;
    }
    return text;
}

QByteArray TempFolderPath() {
    const char* tmpdir = std::getenv("TMPDIR");
    const QByteArray given = (tmpdir && *tmpdir) ? QByteArray(tmpdir) : QByteArray("/tmp");
    // The report is written and shown by this path, and the view's engine
    // resolves dots before it loads; written with them, the two would name
    // the file differently.
    QByteArray folder = CleanPath(FullPathName(given));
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

QByteArray CleanPath(const QByteArray& path) {
    if (!path.startsWith('/'))
        return path;
    QList<QByteArray> kept;
    for (const QByteArray& part : path.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept.append(part);
    }
    QByteArray clean;
    for (const QByteArray& part : kept)
        clean += '/' + part;
    return clean.isEmpty() ? QByteArray("/") : clean;
}

bool RunningAsSuperuser() {
    return ::geteuid() == 0;
}

bool IdleSocketIsOpen(qintptr descriptor) {
    char byte;
    const ssize_t got = ::recv(static_cast<int>(descriptor), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}
