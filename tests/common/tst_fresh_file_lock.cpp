// A shared report that others could read is replaced by a fresh private file
// (removed, then made anew). Between the making and the write another writer
// may open the new file too; whoever holds its lock writes alone. The test
// steps in at that moment: this program's own open() runs the other writer
// right after the fresh file has been made, so it needs a program of its own.
#include "common/platform.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs once, just after an open() with O_EXCL has made path.
std::function<void(const char* path)> gAfterExclusiveCreate;

} // namespace

extern "C" int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    using Open = int (*)(const char*, int, ...);
    static const auto real = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "open"));
    const int fd = real(path, flags, mode);
    if (fd >= 0 && (flags & O_EXCL) != 0 && gAfterExclusiveCreate) {
        const auto step = std::move(gAfterExclusiveCreate);
        gAfterExclusiveCreate = nullptr;
        step(path);
    }
    return fd;
}

class TestFreshFileLock : public QObject {
    Q_OBJECT

private slots:
    void anotherWriterOfTheFreshFileIsLeftAlone();
};

void TestFreshFileLock::anotherWriterOfTheFreshFileIsLeftAlone() {
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("report.html")));
    {
        QFile old(QFile::decodeName(path));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the old report");
    }
    QVERIFY(::chmod(path.constData(), 0644) == 0);

    int other = -1;
    bool otherLocked = false;
    gAfterExclusiveCreate = [&](const char* made) {
        other = ::open(made, O_RDWR | O_CLOEXEC);
        otherLocked = other >= 0 && ::flock(other, LOCK_EX | LOCK_NB) == 0 &&
                      ::write(other, "the other's", 11) == 11;
    };
    const std::optional<FileFailure> failure =
        WriteWholeFile(path, "this run's rows", FileWriteMode::SharedFolder);
    QVERIFY(!gAfterExclusiveCreate); // the fresh file was made
    QVERIFY(otherLocked);
    ::close(other);

    QVERIFY(failure.has_value());
    QCOMPARE(failure->step, FileStep::Create);
    QCOMPARE(failure->error, EWOULDBLOCK);
    QFile written(QFile::decodeName(path));
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("the other's"));
}

QTEST_GUILESS_MAIN(TestFreshFileLock)
#include "tst_fresh_file_lock.moc"
