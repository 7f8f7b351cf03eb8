// What happens to the report while its lock is taken. On a file system that
// does no locking (NFS without its lock service, FUSE and 9p mounts that
// answer flock with EOPNOTSUPP or ENOSYS, a kernel without open-file-
// description locks: EINVAL) the report is written all the same, and a file
// someone holds locked is still left alone. A file another program puts in
// the report's place while the lock is taken is never written or removed.
// The file system's answers come from this program's own flock and fcntl,
// which stand in front of the C library's for the whole program, so it needs
// a program of its own.
#include "common/platform.h"
#include "tests/support/test_support.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the stand-in file system answers while set: 0 passes the call to the
// C library, anything else fails it with that errno.
std::atomic<int> gFlockAnswer{0};
std::atomic<int> gRecordLockAnswer{0};
// Set: the flock call of that number (from 1) first puts another file in the
// path's place.
std::atomic<int> gSwapAtFlock{0};
std::atomic<int> gFlockCalls{0};
QByteArray gSwapPath;
const QByteArray kSomeoneElses = "someone else's file";

void PutAnotherFileAt(const QByteArray& path) {
    const QByteArray other = path + ".other";
    QFile file(QFile::decodeName(other));
    if (file.open(QIODevice::WriteOnly) && file.write(kSomeoneElses) == kSomeoneElses.size()) {
        file.close();
        ::rename(other.constData(), path.constData());
    }
}

using Fcntl = int (*)(int, int, ...);

int ForwardFcntl(const char* name, int fd, int command, void* argument) {
    const auto real = reinterpret_cast<Fcntl>(::dlsym(RTLD_NEXT, name));
    return real(fd, command, argument);
}

int StandInFcntl(const char* name, int fd, int command, void* argument) {
    if (command == F_OFD_SETLK)
        if (const int answer = gRecordLockAnswer.load()) {
            errno = answer;
            return -1;
        }
    return ForwardFcntl(name, fd, command, argument);
}

} // namespace

extern "C" int flock(int fd, int operation) {
    if (gSwapAtFlock.load() != 0 && ++gFlockCalls == gSwapAtFlock.load())
        PutAnotherFileAt(gSwapPath);
    if (const int answer = gFlockAnswer.load()) {
        errno = answer;
        return -1;
    }
    using Flock = int (*)(int, int);
    static const auto real = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
    return real(fd, operation);
}

// Every command's argument is one word or a pointer, which the C library's
// own fcntl reads the same way.
extern "C" int fcntl(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return StandInFcntl("fcntl", fd, command, argument);
}

extern "C" int fcntl64(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return StandInFcntl("fcntl64", fd, command, argument);
}

// The last run's report, readable by all: a write that goes ahead replaces
// it with a private file, which it locks in turn.
bool PutLastRunsReport(const QByteArray& path) {
    QFile old(QFile::decodeName(path));
    return old.open(QIODevice::WriteOnly) && old.write("the last run's rows") > 0 && old.flush() &&
           ::chmod(path.constData(), 0644) == 0;
}

enum class Holder { Nobody, Flock, RecordLock };
Q_DECLARE_METATYPE(Holder)

class TestUnlockableFileSystem : public QObject {
    Q_OBJECT

private slots:
    void writeWhereLocksAreRefused_data();
    void writeWhereLocksAreRefused();
    void fileSwappedWhileLocking_data();
    void fileSwappedWhileLocking();
};

void TestUnlockableFileSystem::writeWhereLocksAreRefused_data() {
    QTest::addColumn<int>("flockAnswer");  // 0: the file system's own
    QTest::addColumn<int>("recordAnswer"); // 0: the file system's own
    QTest::addColumn<Holder>("holder");    // who else holds the file locked
    QTest::addColumn<QString>("reason");   // empty: written
    const QString written;
    const QString held = QStringLiteral("Resource temporarily unavailable");
    const struct {
        const char* name;
        int error;
    } noLocking[] = {
        {"ENOSYS", ENOSYS},
        {"EINVAL", EINVAL},
    };
    for (const auto& [name, error] : noLocking) {
        QTest::addRow("flock %s", name) << error << 0 << Holder::Nobody << written;
        QTest::addRow("record lock %s", name) << 0 << error << Holder::Nobody << written;
        QTest::addRow("both %s", name) << error << error << Holder::Nobody << written;
    }
    // The lock the file system can take still keeps out whoever holds it.
    QTest::newRow("flock ENOLCK, a record lock held") << ENOLCK << 0 << Holder::RecordLock << held;
    QTest::newRow("flock EOPNOTSUPP, a record lock held")
        << EOPNOTSUPP << 0 << Holder::RecordLock << held;
    QTest::newRow("record lock EINVAL, a flock held") << 0 << EINVAL << Holder::Flock << held;
    QTest::newRow("record lock ENOSYS, a flock held") << 0 << ENOSYS << Holder::Flock << held;
    // A file system that answers that someone holds the file.
    QTest::newRow("flock EWOULDBLOCK") << EWOULDBLOCK << 0 << Holder::Nobody << held;
    QTest::newRow("record lock EAGAIN") << 0 << EAGAIN << Holder::Nobody << held;
    QTest::newRow("record lock EACCES") << 0 << EACCES << Holder::Nobody << held;
    QTest::newRow("flock ENOLCK, record lock EAGAIN") << ENOLCK << EAGAIN << Holder::Nobody << held;
    QTest::newRow("flock EWOULDBLOCK, record lock ENOLCK")
        << EWOULDBLOCK << ENOLCK << Holder::Nobody << held;
}

void TestUnlockableFileSystem::writeWhereLocksAreRefused() {
    QFETCH(int, flockAnswer);
    QFETCH(int, recordAnswer);
    QFETCH(Holder, holder);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rivezavirirozo.html"));
    const QByteArray cpath = QFile::encodeName(path);
    QVERIFY(PutLastRunsReport(cpath));
    std::optional<FileLock> lock;
    if (holder != Holder::Nobody) {
        lock.emplace(path,
                     holder == Holder::Flock ? FileLock::Kind::Flock : FileLock::Kind::Record);
        QVERIFY(lock->Held());
    }

    const CaughtFailure failure = FailureOf([&] {
        gFlockAnswer = flockAnswer;
        gRecordLockAnswer = recordAnswer;
        const auto passedOn = qScopeGuard([] {
            gFlockAnswer = 0;
            gRecordLockAnswer = 0;
        });
        return WriteWholeFile(cpath, "this run's rows", FileWriteMode::SharedFolder);
    });

    struct stat file {};
    QCOMPARE(::lstat(cpath.constData(), &file), 0);
    if (reason.isEmpty()) {
        QCOMPARE(failure.message, QString());
        QCOMPARE(ReadWholeFile(path), QByteArray("this run's rows"));
        QCOMPARE(file.st_mode & 07777, 0600u);
        return;
    }
    QCOMPARE(failure.step, QByteArray("create"));
    QCOMPARE(failure.message, "Cannot create file \"" + path + "\". " + reason);
    QCOMPARE(ReadWholeFile(path), QByteArray("the last run's rows"));
    QCOMPARE(file.st_mode & 07777, 0644u);
}

void TestUnlockableFileSystem::fileSwappedWhileLocking_data() {
    QTest::addColumn<int>("swapAtFlock");
    // The old report, readable by all, is locked before it is replaced by a
    // private file; that new file is locked in turn.
    QTest::newRow("while the old report is locked") << 1;
    QTest::newRow("while its private successor is locked") << 2;
}

void TestUnlockableFileSystem::fileSwappedWhileLocking() {
    QFETCH(int, swapAtFlock);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rivezavirirozo.html"));
    const QByteArray cpath = QFile::encodeName(path);
    QVERIFY(PutLastRunsReport(cpath));

    const CaughtFailure failure = FailureOf([&] {
        gSwapPath = cpath;
        gFlockCalls = 0;
        gSwapAtFlock = swapAtFlock;
        const auto passedOn = qScopeGuard([] { gSwapAtFlock = 0; });
        return WriteWholeFile(cpath, "this run's rows", FileWriteMode::SharedFolder);
    });

    QCOMPARE(gFlockCalls.load(), swapAtFlock);
    QCOMPARE(failure.step, QByteArray("create"));
    QCOMPARE(failure.message, "Cannot create file \"" + path + "\". Permission denied");
    QCOMPARE(ReadWholeFile(path), kSomeoneElses);
}

QTEST_GUILESS_MAIN(TestUnlockableFileSystem)
#include "tst_unlockable_file_system.moc"
