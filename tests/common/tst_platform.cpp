#include "common/exceptions.h"
#include "common/platform.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(FileWriteMode)

namespace {

constexpr uid_t kNobody = 65534;

// Sets the process's umask for the object's lifetime.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

// The permission bits of the file at path (not following a link); -1 when
// there is none.
int ModeOf(const QString& path) {
    struct stat file {};
    if (::lstat(QFile::encodeName(path).constData(), &file) != 0)
        return -1;
    return static_cast<int>(file.st_mode & 07777);
}

uid_t OwnerOf(const QString& path) {
    struct stat file {};
    ::lstat(QFile::encodeName(path).constData(), &file);
    return file.st_uid;
}

// A file with the given content and permission bits, as its owner left it.
bool MakeFile(const QString& path, const QByteArray& content, mode_t mode) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

QString CreateMessage(const QString& path, const char* reason) {
    return "Cannot create file \"" + path + "\". " + reason;
}

} // namespace

class TestPlatform : public QObject {
    Q_OBJECT

private slots:
    void tempFolder_data();
    void tempFolder();
    void relativePathsAreMadeFull();
    void plainWriteReplacesContent();
    void exclusiveWriteLeavesALockedFileAlone();
    void symbolicLinkIsRefused_data();
    void symbolicLinkIsRefused();
    void newFileMode_data();
    void newFileMode();
    void fileOfAnotherUserIsRefused_data();
    void fileOfAnotherUserIsRefused();
    void existingSharedFile_data();
    void existingSharedFile();
    void ownFileWritableByGroupStaysUsable();
    void plantedFifoIsRefusedWithoutWaiting_data();
    void plantedFifoIsRefusedWithoutWaiting();
    void aWriteCutShortIsAStreamWriteError();
};

void TestPlatform::tempFolder_data() {
    QTest::addColumn<bool>("set");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("folder");
    QTest::newRow("unset") << false << QByteArray() << QByteArray("/tmp/");
    QTest::newRow("empty") << true << QByteArray("") << QByteArray("/tmp/");
    QTest::newRow("no trailing slash") << true << QByteArray("/var/x") << QByteArray("/var/x/");
    QTest::newRow("trailing slash") << true << QByteArray("/var/x/") << QByteArray("/var/x/");
}

void TestPlatform::tempFolder() {
    QFETCH(bool, set);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, folder);
    ScopedEnv env("TMPDIR", set ? &value : nullptr);
    QCOMPARE(TempFolderPath(), folder);
}

void TestPlatform::relativePathsAreMadeFull() {
    QTemporaryDir dir;
    ScopedCurrentFolder cd(dir.path());
    const QByteArray here = QFile::encodeName(QDir::currentPath());
    QCOMPARE(FullPathName("aaa"), here + "/aaa");
    QCOMPARE(FullPathName("/abs/x"), QByteArray("/abs/x"));
}

void TestPlatform::plainWriteReplacesContent() {
    QTemporaryDir dir;
    const QString path = dir.filePath("aaa");
    const QByteArray cpath = QFile::encodeName(path);
    QVERIFY(!WriteWholeFile(cpath, "a much longer first content", FileWriteMode::OwnFolder));
    QVERIFY(!WriteWholeFile(cpath, "short", FileWriteMode::OwnFolder));
    QCOMPARE(ReadWholeFile(path), QByteArray("short"));
    QVERIFY(!WriteWholeFile(cpath, "again", FileWriteMode::SharedFolder));
    QCOMPARE(ReadWholeFile(path), QByteArray("again"));
}

void TestPlatform::exclusiveWriteLeavesALockedFileAlone() {
    QTemporaryDir dir;
    const QString path = dir.filePath("report.html");
    const QByteArray cpath = QFile::encodeName(path);
    // Readable by all: a write that gets the lock would make it private.
    QVERIFY(MakeFile(path, "old content", 0644));

    FileLock lock(path);
    QVERIFY(lock.Held());
    const CaughtFailure failure =
        FailureOf([&] { return WriteWholeFile(cpath, "new", FileWriteMode::SharedFolder); });
    QCOMPARE(failure.step, QByteArray("create"));
    QCOMPARE(failure.message, CreateMessage(path, "Resource temporarily unavailable"));
    QCOMPARE(ReadWholeFile(path), QByteArray("old content"));
    QCOMPARE(ModeOf(path), 0644);
    lock.Release();

    QVERIFY(!WriteWholeFile(cpath, "new", FileWriteMode::SharedFolder));
    QCOMPARE(ReadWholeFile(path), QByteArray("new"));
}

void TestPlatform::symbolicLinkIsRefused_data() {
    QTest::addColumn<FileWriteMode>("mode");
    QTest::newRow("shared file") << FileWriteMode::SharedFolder;
    QTest::newRow("own file") << FileWriteMode::OwnFolder;
}

void TestPlatform::symbolicLinkIsRefused() {
    QFETCH(FileWriteMode, mode);
    QTemporaryDir dir;
    const QString victim = dir.filePath("victim");
    const QString link = dir.filePath("aaa");
    QVERIFY(MakeFile(victim, "precious", 0644));
    QVERIFY(QFile::link(victim, link));
    const CaughtFailure failure =
        FailureOf([&] { return WriteWholeFile(QFile::encodeName(link), "attack", mode); });
    QCOMPARE(failure.step, QByteArray("create"));
    QCOMPARE(failure.message, CreateMessage(link, "Too many levels of symbolic links"));
    QCOMPARE(ReadWholeFile(victim), QByteArray("precious"));
    QCOMPARE(ModeOf(victim), 0644);
}

void TestPlatform::newFileMode_data() {
    QTest::addColumn<FileWriteMode>("mode");
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("created");
    QTest::newRow("shared file, umask 022") << FileWriteMode::SharedFolder << 022 << 0600;
    QTest::newRow("shared file, umask 0") << FileWriteMode::SharedFolder << 0 << 0600;
    QTest::newRow("own file, umask 022") << FileWriteMode::OwnFolder << 022 << 0644;
    QTest::newRow("own file, umask 077") << FileWriteMode::OwnFolder << 077 << 0600;
    QTest::newRow("own file, umask 002") << FileWriteMode::OwnFolder << 002 << 0664;
}

void TestPlatform::newFileMode() {
    QFETCH(FileWriteMode, mode);
    QFETCH(int, umask);
    QFETCH(int, created);
    QTemporaryDir dir;
    const QString path = dir.filePath("new");
    {
        ScopedUmask mask(static_cast<mode_t>(umask));
        QVERIFY(!WriteWholeFile(QFile::encodeName(path), "content", mode));
    }
    QCOMPARE(ReadWholeFile(path), QByteArray("content"));
    QCOMPARE(ModeOf(path), created);
}

void TestPlatform::fileOfAnotherUserIsRefused_data() {
    symbolicLinkIsRefused_data();
}

void TestPlatform::fileOfAnotherUserIsRefused() {
    QFETCH(FileWriteMode, mode);
    if (::geteuid() != 0)
        QSKIP("giving a file to another user needs the superuser");
    QTemporaryDir dir;
    const QString path = dir.filePath("planted");
    QVERIFY(MakeFile(path, "theirs", 0644));
    QCOMPARE(::chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);

    const CaughtFailure failure =
        FailureOf([&] { return WriteWholeFile(QFile::encodeName(path), "ours", mode); });
    QCOMPARE(failure.step, QByteArray("create"));
    QCOMPARE(failure.message, CreateMessage(path, "Permission denied"));
    QCOMPARE(ReadWholeFile(path), QByteArray("theirs"));
    QCOMPARE(ModeOf(path), 0644);
    QCOMPARE(OwnerOf(path), kNobody);
}

// The umask decides the mode of the user's own files, and a umask of 002
// makes them group-writable: such a file is still written, and keeps its mode.
void TestPlatform::ownFileWritableByGroupStaysUsable() {
    QTemporaryDir dir;
    const QString path = dir.filePath("aaa");
    QVERIFY(MakeFile(path, "old content", 0664));
    QVERIFY(!WriteWholeFile(QFile::encodeName(path), "new", FileWriteMode::OwnFolder));
    QCOMPARE(ReadWholeFile(path), QByteArray("new"));
    QCOMPARE(ModeOf(path), 0664);
}

// A shared file that others can write to is refused and left as it is; one
// they can only read is made private and written.
void TestPlatform::existingSharedFile_data() {
    QTest::addColumn<int>("permissions");
    QTest::addColumn<bool>("written");
    QTest::addColumn<int>("after");
    QTest::newRow("writable by all") << 0666 << false << 0666;
    QTest::newRow("writable by others only") << 0602 << false << 0602;
    QTest::newRow("writable by the group") << 0660 << false << 0660;
    QTest::newRow("readable by all") << 0644 << true << 0600;
    QTest::newRow("readable by the group") << 0640 << true << 0600;
    QTest::newRow("executable") << 0700 << true << 0600;
    QTest::newRow("private") << 0600 << true << 0600;
}

void TestPlatform::existingSharedFile() {
    QFETCH(int, permissions);
    QFETCH(bool, written);
    QFETCH(int, after);
    QTemporaryDir dir;
    const QString path = dir.filePath("report.html");
    QVERIFY(MakeFile(path, "a much longer old content", static_cast<mode_t>(permissions)));

    const CaughtFailure failure = FailureOf([&] {
        return WriteWholeFile(QFile::encodeName(path), "new", FileWriteMode::SharedFolder);
    });
    QCOMPARE(failure.message, written ? QString() : CreateMessage(path, "Permission denied"));
    QCOMPARE(ReadWholeFile(path), written ? QByteArray("new") : "a much longer old content");
    QCOMPARE(ModeOf(path), after);
}

void TestPlatform::plantedFifoIsRefusedWithoutWaiting_data() {
    QTest::addColumn<FileWriteMode>("mode");
    QTest::addColumn<QString>("reason");
    // Opened for writing alone, a FIFO without a reader cannot be opened at
    // all; opened for reading too, it opens and is refused as not a file.
    QTest::newRow("shared file") << FileWriteMode::SharedFolder
                                 << QStringLiteral("Permission denied");
    QTest::newRow("own file") << FileWriteMode::OwnFolder
                              << QStringLiteral("No such device or address");
}

void TestPlatform::plantedFifoIsRefusedWithoutWaiting() {
    QFETCH(FileWriteMode, mode);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath("aaa");
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const CaughtFailure failure =
        FailureOf([&] { return WriteWholeFile(QFile::encodeName(path), "content", mode); });
    QCOMPARE(failure.step, QByteArray("create"));
    QCOMPARE(failure.message, CreateMessage(path, qPrintable(reason)));
}

void TestPlatform::aWriteCutShortIsAStreamWriteError() {
    QTemporaryDir dir;
    const QByteArray cpath = QFile::encodeName(dir.filePath("big"));
    FileSizeLimit limit(1000);
    QVERIFY(limit.Held());
    const CaughtFailure failure = FailureOf(
        [&] { return WriteWholeFile(cpath, QByteArray(5000, 'x'), FileWriteMode::SharedFolder); });
    limit.Lift();
    QCOMPARE(failure.step, QByteArray("write"));
    QCOMPARE(failure.message, QString("Stream write error"));
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
