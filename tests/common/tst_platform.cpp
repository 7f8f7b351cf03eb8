#include "common/platform.h"
#include "tests/support/test_support.h"
#include "tests/support/user_locale.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(FileWriteMode)
Q_DECLARE_METATYPE(FileLock::Kind)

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

// Whether every folder on the way to path lets others pass through.
bool OthersCanEnter(const QString& path) {
    for (QString folder = QFileInfo(path).absoluteFilePath();;) {
        struct stat info {};
        if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || !(info.st_mode & S_IXOTH))
            return false;
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            return true;
        folder = parent;
    }
}

// The temporary folder, or the system's shared one where that is private; empty
// when neither lets another user in.
QString FolderOthersCanEnter() {
    for (const QString& folder : {QDir::tempPath(), QStringLiteral("/tmp")})
        if (OthersCanEnter(folder))
            return folder;
    return {};
}

// The descriptors the process holds open.
int OpenDescriptors() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).count());
}

// The file's identity (not following a link); 0 when there is none.
ino_t InodeOf(const QString& path) {
    struct stat file {};
    if (::lstat(QFile::encodeName(path).constData(), &file) != 0)
        return 0;
    return file.st_ino;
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
    void exclusiveWriteLeavesALockedFileAlone_data();
    void exclusiveWriteLeavesALockedFileAlone();
    void symbolicLinkIsRefused_data();
    void symbolicLinkIsRefused();
    void newFileMode_data();
    void newFileMode();
    void fileOfAnotherUserIsRefused_data();
    void fileOfAnotherUserIsRefused();
    void existingFile_data();
    void existingFile();
    void replacedFileKeepsItsReadersOut_data();
    void replacedFileKeepsItsReadersOut();
    void replacementThatCannotBeCreatedFails();
    void fileWithAnotherNameIsRefused_data();
    void fileWithAnotherNameIsRefused();
    void unusablePath_data();
    void unusablePath();
    void plantedFifoIsRefusedWithoutWaiting_data();
    void plantedFifoIsRefusedWithoutWaiting();
    void aWriteCutShortIsAStreamWriteError_data();
    void aWriteCutShortIsAStreamWriteError();
    void failureReadsInTheUserLocale_data();
    void failureReadsInTheUserLocale();
    void localeText_data();
    void localeText();
    void localeBytes_data();
    void localeBytes();
    void changesAreWrittenFromWhereTheyBegin_data();
    void changesAreWrittenFromWhereTheyBegin();
    void aFailedWriteOfChangesForgetsTheFile();
};

void TestPlatform::tempFolder_data() {
    QTest::addColumn<bool>("set");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("folder");
    QTest::newRow("unset") << false << QByteArray() << QByteArray("/tmp/");
    QTest::newRow("empty") << true << QByteArray("") << QByteArray("/tmp/");
    QTest::newRow("no trailing slash") << true << QByteArray("/var/x") << QByteArray("/var/x/");
    QTest::newRow("trailing slash") << true << QByteArray("/var/x/") << QByteArray("/var/x/");
    // "@" stands for a private folder; the current folder is its a/b.
    QTest::newRow("the current folder") << true << QByteArray(".") << QByteArray("@/a/b/");
    QTest::newRow("a sibling of it") << true << QByteArray("../t") << QByteArray("@/a/t/");
    QTest::newRow("below it") << true << QByteArray("t/./u//") << QByteArray("@/a/b/t/u/");
    QTest::newRow("a dot part") << true << QByteArray("/x/./t") << QByteArray("/x/t/");
    QTest::newRow("a dot-dot part") << true << QByteArray("/x/y/../t") << QByteArray("/x/t/");
    QTest::newRow("doubled slashes") << true << QByteArray("//x//t//") << QByteArray("/x/t/");
    QTest::newRow("above the root") << true << QByteArray("/../../x") << QByteArray("/x/");
    QTest::newRow("the root") << true << QByteArray("/") << QByteArray("/");
    QTest::newRow("the root by dots") << true << QByteArray("/x/..") << QByteArray("/");
    QTest::newRow("dots in a name are a name")
        << true << QByteArray("/x/.../..t/t..") << QByteArray("/x/.../..t/t../");
}

void TestPlatform::tempFolder() {
    QFETCH(bool, set);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, folder);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("a/b")));
    ScopedCurrentFolder cd(dir.filePath(QStringLiteral("a/b")));
    QByteArray expected = folder;
    if (expected.startsWith('@'))
        expected = QFile::encodeName(dir.path()) + expected.mid(1);
    ScopedEnv env("TMPDIR", set ? &value : nullptr);
    QCOMPARE(TempFolderPath(), expected);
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
    QVERIFY(!WriteWholeFile(cpath, "again and longer", FileWriteMode::SharedFolder));
    QCOMPARE(ReadWholeFile(path), QByteArray("again and longer"));
    QVERIFY(!WriteWholeFile(cpath, "cut", FileWriteMode::SharedFolder));
    QCOMPARE(ReadWholeFile(path), QByteArray("cut"));
}

void TestPlatform::exclusiveWriteLeavesALockedFileAlone_data() {
    QTest::addColumn<FileLock::Kind>("kind");
    QTest::newRow("flock") << FileLock::Kind::Flock;
    QTest::newRow("a record lock (lockf, fcntl)") << FileLock::Kind::Record;
    QTest::newRow("a reader's shared record lock") << FileLock::Kind::SharedRecord;
}

void TestPlatform::exclusiveWriteLeavesALockedFileAlone() {
    QFETCH(FileLock::Kind, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath("report.html");
    const QByteArray cpath = QFile::encodeName(path);
    // Readable by all: a write that gets the lock would make it private.
    QVERIFY(MakeFile(path, "old content", 0644));

    FileLock lock(path, kind);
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

// An existing file of the user's own. A shared one that others can write to
// is refused and left as it is; one they can read is replaced by a new
// private file; any other is made private and rewritten in place. An own
// file keeps its mode, whatever the umask made it (group-writable under 002).
void TestPlatform::existingFile_data() {
    QTest::addColumn<FileWriteMode>("mode");
    QTest::addColumn<int>("permissions");
    QTest::addColumn<bool>("written");
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<int>("after");
    const auto shared = FileWriteMode::SharedFolder;
    const auto own = FileWriteMode::OwnFolder;
    QTest::newRow("shared, writable by all") << shared << 0666 << false << false << 0666;
    QTest::newRow("shared, writable by others only") << shared << 0602 << false << false << 0602;
    QTest::newRow("shared, writable by the group") << shared << 0660 << false << false << 0660;
    QTest::newRow("shared, readable by all") << shared << 0644 << true << true << 0600;
    QTest::newRow("shared, readable by the group") << shared << 0640 << true << true << 0600;
    QTest::newRow("shared, readable by others only") << shared << 0604 << true << true << 0600;
    QTest::newRow("shared, executable") << shared << 0700 << true << false << 0600;
    QTest::newRow("shared, private") << shared << 0600 << true << false << 0600;
    QTest::newRow("own, group-writable") << own << 0664 << true << false << 0664;
    QTest::newRow("own, readable by all") << own << 0644 << true << false << 0644;
    QTest::newRow("own, writable by all") << own << 0666 << true << false << 0666;
    QTest::newRow("own, private") << own << 0600 << true << false << 0600;
}

void TestPlatform::existingFile() {
    QFETCH(FileWriteMode, mode);
    QFETCH(int, permissions);
    QFETCH(bool, written);
    QFETCH(bool, replaced);
    QFETCH(int, after);
    QTemporaryDir dir;
    const QString path = dir.filePath("report.html");
    QVERIFY(MakeFile(path, "a much longer old content", static_cast<mode_t>(permissions)));
    // Held open, the old file keeps its number: a new file cannot take it.
    const int holder = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(holder >= 0);
    const ino_t before = InodeOf(path);
    const int descriptors = OpenDescriptors();

    const CaughtFailure failure =
        FailureOf([&] { return WriteWholeFile(QFile::encodeName(path), "new", mode); });
    QCOMPARE(OpenDescriptors(), descriptors); // the old file's and the new one's closed
    ::close(holder);
    QCOMPARE(failure.message, written ? QString() : CreateMessage(path, "Permission denied"));
    QCOMPARE(ReadWholeFile(path), written ? QByteArray("new") : "a much longer old content");
    QCOMPARE(ModeOf(path), after);
    QCOMPARE(InodeOf(path) != before, replaced);
}

// A report another user opened while it was readable reads none of what the
// next write puts at its path; so does one the user's own process holds.
void TestPlatform::replacedFileKeepsItsReadersOut_data() {
    QTest::addColumn<bool>("anotherUser");
    QTest::newRow("opened by this user") << false;
    QTest::newRow("opened by another user") << true;
}

void TestPlatform::replacedFileKeepsItsReadersOut() {
    QFETCH(bool, anotherUser);
    if (anotherUser && ::geteuid() != 0)
        QSKIP("reading as another user needs the superuser");
    // The other user must reach the folder: a private temporary folder (as
    // libpam-tmpdir gives every login) keeps them out, so the test then works
    // in the system's shared one.
    const QString base = FolderOthersCanEnter();
    if (base.isEmpty())
        QSKIP("no temporary folder here lets another user in");
    QTemporaryDir dir(base + QStringLiteral("/tst_platform-XXXXXX"));
    QVERIFY(dir.isValid());
    // Others may pass through the folder, as through the shared one.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ExeGroup |
                                                  QFile::ExeOther));
    const QString path = dir.filePath("rivezavirirozo.html");
    QVERIFY(MakeFile(path, "the last run's rows", 0644));
    ReaderProcess reader(path, anotherUser ? kNobody : ::geteuid());
    QVERIFY(reader.Opened());

    const QByteArray cpath = QFile::encodeName(path);
    QVERIFY(!WriteWholeFile(cpath, "this run's first row", FileWriteMode::SharedFolder));
    QVERIFY(
        !WriteWholeFile(cpath, "this run's first and second rows", FileWriteMode::SharedFolder));

    QCOMPARE(reader.ReadNow(), QByteArray("the last run's rows"));
    QCOMPARE(ReadWholeFile(path), QByteArray("this run's first and second rows"));
    QCOMPARE(ModeOf(path), 0600);
}

// The old file is gone but no new one can be opened (the process is out of
// descriptors): the write fails with the system's reason, and the next one
// creates the file.
void TestPlatform::replacementThatCannotBeCreatedFails() {
    QTemporaryDir dir;
    const QString path = dir.filePath("rivezavirirozo.html");
    const QByteArray cpath = QFile::encodeName(path);
    QVERIFY(MakeFile(path, "the last run's rows", 0644));
    const int descriptors = OpenDescriptors();
    DescriptorLimit limit(1); // the old file's, not the new one's
    QVERIFY(limit.Held());
    const CaughtFailure failure = FailureOf(
        [&] { return WriteWholeFile(cpath, "this run's rows", FileWriteMode::SharedFolder); });
    limit.Lift();
    QCOMPARE(OpenDescriptors(), descriptors); // the old file's closed too
    QCOMPARE(failure.step, QByteArray("create"));
    QCOMPARE(failure.message, CreateMessage(path, "Too many open files"));

    QVERIFY(!WriteWholeFile(cpath, "this run's rows", FileWriteMode::SharedFolder));
    QCOMPARE(ReadWholeFile(path), QByteArray("this run's rows"));
    QCOMPARE(ModeOf(path), 0600);
}

// A file that has a second name (a hard link, which another user can make to
// the user's file where the system allows it) is refused in both modes and
// left as it is, whatever the write would otherwise have done with it.
void TestPlatform::fileWithAnotherNameIsRefused_data() {
    QTest::addColumn<FileWriteMode>("mode");
    QTest::addColumn<int>("permissions");
    QTest::newRow("shared, private") << FileWriteMode::SharedFolder << 0600;
    QTest::newRow("shared, readable by all") << FileWriteMode::SharedFolder << 0644;
    QTest::newRow("own") << FileWriteMode::OwnFolder << 0644;
}

void TestPlatform::fileWithAnotherNameIsRefused() {
    QFETCH(FileWriteMode, mode);
    QFETCH(int, permissions);
    QTemporaryDir dir;
    const QString path = dir.filePath("aaa");
    const QString other = dir.filePath("other name");
    QVERIFY(MakeFile(path, "old content", static_cast<mode_t>(permissions)));
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    const ino_t before = InodeOf(path);

    const CaughtFailure failure =
        FailureOf([&] { return WriteWholeFile(QFile::encodeName(path), "new", mode); });
    QCOMPARE(failure.step, QByteArray("create"));
    QCOMPARE(failure.message, CreateMessage(path, "Permission denied"));
    QCOMPARE(ReadWholeFile(path), QByteArray("old content"));
    QCOMPARE(ReadWholeFile(other), QByteArray("old content"));
    QCOMPARE(ModeOf(path), permissions);
    QCOMPARE(InodeOf(path), before);
}

// Paths where no file can be written, and a folder whose name is not UTF-8
// (a name in the locale's own encoding, say), where the file is written by
// its bytes.
void TestPlatform::unusablePath_data() {
    QTest::addColumn<FileWriteMode>("mode");
    QTest::addColumn<QByteArray>("folder"); // below a fresh folder; made unless "missing"
    QTest::addColumn<bool>("folderAtPath"); // a folder stands at the file's path
    QTest::addColumn<QString>("reason");    // empty: written
    const auto shared = FileWriteMode::SharedFolder;
    const auto own = FileWriteMode::OwnFolder;
    const QByteArray notAName("t\xff");
    QTest::newRow("shared, missing folder")
        << shared << QByteArray("missing") << false << "No such file or directory";
    QTest::newRow("own, missing folder")
        << own << QByteArray("missing") << false << "No such file or directory";
    QTest::newRow("shared, folder at the path")
        << shared << QByteArray("here") << true << "Is a directory";
    QTest::newRow("own, folder at the path")
        << own << QByteArray("here") << true << "Is a directory";
    QTest::newRow("shared, folder name not UTF-8") << shared << notAName << false << QString();
    QTest::newRow("own, folder name not UTF-8") << own << notAName << false << QString();
}

void TestPlatform::unusablePath() {
    QFETCH(FileWriteMode, mode);
    QFETCH(QByteArray, folder);
    QFETCH(bool, folderAtPath);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QByteArray folderPath = QFile::encodeName(dir.path()) + "/" + folder;
    const QByteArray path = folderPath + "/rivezavirirozo.html";
    if (folder != "missing")
        QCOMPARE(::mkdir(folderPath.constData(), 0700), 0);
    // QTemporaryDir cannot remove what it cannot name.
    const auto removed = qScopeGuard([&] {
        ::unlink(path.constData());
        ::rmdir(path.constData());
        ::rmdir(folderPath.constData());
    });
    if (folderAtPath)
        QCOMPARE(::mkdir(path.constData(), 0700), 0);

    const CaughtFailure failure = FailureOf([&] { return WriteWholeFile(path, "content", mode); });
    if (reason.isEmpty()) {
        QCOMPARE(failure.message, QString());
        struct stat file {};
        QCOMPARE(::lstat(path.constData(), &file), 0);
        QCOMPARE(file.st_size, 7);
        return;
    }
    QCOMPARE(failure.step, QByteArray("create"));
    QCOMPARE(failure.message,
             "Cannot create file \"" + QString::fromLocal8Bit(path) + "\". " + reason);
    struct stat file {};
    QCOMPARE(::lstat(path.constData(), &file) == 0, folderAtPath);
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

void TestPlatform::aWriteCutShortIsAStreamWriteError_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::newRow("new file") << QByteArray();
    // The write goes over the old bytes: none of them may be left past it.
    QTest::newRow("over a longer old file") << QByteArray(8000, 'y');
}

void TestPlatform::aWriteCutShortIsAStreamWriteError() {
    QFETCH(QByteArray, before);
    QTemporaryDir dir;
    const QByteArray cpath = QFile::encodeName(dir.filePath("big"));
    if (!before.isEmpty())
        QVERIFY(!WriteWholeFile(cpath, before, FileWriteMode::SharedFolder));
    FileSizeLimit limit(1000);
    QVERIFY(limit.Held());
    const CaughtFailure failure = FailureOf(
        [&] { return WriteWholeFile(cpath, QByteArray(5000, 'x'), FileWriteMode::SharedFolder); });
    limit.Lift();
    QCOMPARE(failure.step, QByteArray("write"));
    QCOMPARE(failure.message, QString("Stream write error"));
    QCOMPARE(ReadWholeFile(QFile::decodeName(cpath)), QByteArray(1000, 'x')); // what fitted
}

// The message of a failed write as the user reads it: the system's words in
// the user's language and the file's name as typed, both in the locale's own
// encoding, which need not be UTF-8.
void TestPlatform::failureReadsInTheUserLocale_data() {
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("folder"); // in that encoding
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("message");
    const QString missing = QStringLiteral("Cannot create file \"/tmp/врем/rivezavirirozo.html\". "
                                           "Нет такого файла или каталога");
    // "врем" in each encoding.
    QTest::newRow("KOI8-R") << QByteArray("ru_RU") << QByteArray("KOI8-R")
                            << QByteArray("/tmp/\xd7\xd2\xc5\xcd") << ENOENT << missing;
    QTest::newRow("CP1251") << QByteArray("ru_RU") << QByteArray("CP1251")
                            << QByteArray("/tmp/\xe2\xf0\xe5\xec") << ENOENT << missing;
    QTest::newRow("UTF-8") << QByteArray("ru_RU") << QByteArray("UTF-8")
                           << QByteArray("/tmp/\xd0\xb2\xd1\x80\xd0\xb5\xd0\xbc") << ENOENT
                           << missing;
    QTest::newRow("Latin-1") << QByteArray("fr_FR") << QByteArray("ISO-8859-1")
                             << QByteArray("/tmp/caf\xe9") << EACCES
                             << QStringLiteral(
                                    "Cannot create file \"/tmp/café/rivezavirirozo.html\". "
                                    "Permission non accordée");
    // 0x98 is no character in CP1251: it reads as the replacement character.
    QTest::newRow("CP1251, a byte that is no character")
        << QByteArray("ru_RU") << QByteArray("CP1251") << QByteArray("/tmp/\xe2\x98") << EACCES
        << QStringLiteral("Cannot create file \"/tmp/в\uFFFD/rivezavirirozo.html\". "
                          "Отказано в доступе");
}

void TestPlatform::failureReadsInTheUserLocale() {
    QFETCH(QByteArray, language);
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, folder);
    QFETCH(int, error);
    QFETCH(QString, message);
    UserLocale locale(language, encoding);
    if (!locale.Problem().isEmpty())
        QSKIP(qPrintable(locale.Problem()));
    const FileFailure failure{FileStep::Create, error, folder + "/rivezavirirozo.html"};
    QCOMPARE(FileFailureText(failure), message);
}

// Text in an encoding of more than one byte a character, and the bytes no
// encoding has: a name may end anywhere.
void TestPlatform::localeText_data() {
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<QByteArray>("encoding"); // empty: the C library's own locale
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // As Qt reads every 8-bit text, and as the message read before.
    QTest::newRow("the C locale: UTF-8")
        << QByteArray("C") << QByteArray()
        << QByteArray("/tmp/\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82")
        << QStringLiteral("/tmp/отчёт");
    const QByteArray ja("ja_JP");
    const QByteArray eucJp("EUC-JP");
    QTest::newRow("EUC-JP") << ja << eucJp << QByteArray("\xc6\xfc\xcb\xdc")
                            << QStringLiteral("日本");
    QTest::newRow("EUC-JP, a character cut short at the end")
        << ja << eucJp << QByteArray("\xc6\xfc\xcb") << QStringLiteral("日\uFFFD");
    QTest::newRow("EUC-JP, a byte that begins no character")
        << ja << eucJp << QByteArray("\xff\xc6\xfc/") << QStringLiteral("\uFFFD日/");
    QTest::newRow("KOI8-R, a NUL byte")
        << QByteArray("ru_RU") << QByteArray("KOI8-R") << QByteArray("\xd7\0\xd7", 3)
        << QStringLiteral("в") + QChar(0) + QStringLiteral("в");
}

void TestPlatform::localeText() {
    QFETCH(QByteArray, language);
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    UserLocale locale(language, encoding);
    if (!locale.Problem().isEmpty())
        QSKIP(qPrintable(locale.Problem()));
    QCOMPARE(LocaleText(bytes), text);
}

// What goes to the terminal in the locale's own encoding, the same bytes a
// name read from it had.
void TestPlatform::localeBytes_data() {
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<QByteArray>("encoding"); // empty: the C library's own locale
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("the C locale: UTF-8")
        << QByteArray("C") << QByteArray() << QStringLiteral("/tmp/отчёт")
        << QByteArray("/tmp/\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82");
    QTest::newRow("KOI8-R") << QByteArray("ru_RU") << QByteArray("KOI8-R")
                            << QStringLiteral("ro_врем: Отказано")
                            << QByteArray("ro_\xd7\xd2\xc5\xcd: \xef\xd4\xcb\xc1\xda\xc1\xce\xcf");
    QTest::newRow("CP1251") << QByteArray("ru_RU") << QByteArray("CP1251") << QStringLiteral("врем")
                            << QByteArray("\xe2\xf0\xe5\xec");
    QTest::newRow("Latin-1, a character it lacks")
        << QByteArray("de_DE") << QByteArray("ISO-8859-1") << QStringLiteral("Größe €")
        << QByteArray("Gr\xf6\xdf"
                      "e ?");
    QTest::newRow("EUC-JP, two bytes a character")
        << QByteArray("ja_JP") << QByteArray("EUC-JP") << QStringLiteral("日本")
        << QByteArray("\xc6\xfc\xcb\xdc");
}

void TestPlatform::localeBytes() {
    QFETCH(QByteArray, language);
    QFETCH(QByteArray, encoding);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    UserLocale locale(language, encoding);
    if (!locale.Problem().isEmpty())
        QSKIP(qPrintable(locale.Problem()));
    QCOMPARE(LocaleBytes(text), bytes);
    QCOMPARE(LocaleText(bytes), text.replace(QStringLiteral("€"), QStringLiteral("?")));
}

// The caller's word on the first bytes is taken only for a file as the
// write before left it: shown here with a caller whose bytes are not the
// file's, so that what was left alone can be seen.
void TestPlatform::changesAreWrittenFromWhereTheyBegin_data() {
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<bool>("stamped"); // the second write knows how the first left the file
    QTest::addColumn<int>("kept");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("longer") << QByteArray("abcdef") << true << 3 << QByteArray("XYZdefgh")
                            << QByteArray("abcdefgh");
    QTest::newRow("shorter, cut where the bytes end")
        << QByteArray("abcdef") << true << 2 << QByteArray("XYc") << QByteArray("abc");
    QTest::newRow("no more than the file held is kept")
        << QByteArray("abc") << true << 10 << QByteArray("XYZdef") << QByteArray("abcdef");
    QTest::newRow("nothing kept") << QByteArray("abc") << true << 0 << QByteArray("XYZd")
                                  << QByteArray("XYZd");
    QTest::newRow("no stamp: whole")
        << QByteArray("abcdef") << false << 3 << QByteArray("XYZdefgh") << QByteArray("XYZdefgh");
}

void TestPlatform::changesAreWrittenFromWhereTheyBegin() {
    QFETCH(QByteArray, first);
    QFETCH(bool, stamped);
    QFETCH(int, kept);
    QFETCH(QByteArray, second);
    QFETCH(QByteArray, file);
    QTemporaryDir dir;
    const QString path = dir.filePath("report.html");
    const QByteArray cpath = QFile::encodeName(path);
    std::optional<FileStamp> last;
    QVERIFY(!WriteFileChanges(cpath, first, 0, last, FileWriteMode::SharedFolder));
    QVERIFY(last);
    QCOMPARE(last->size, first.size());
    if (!stamped)
        last.reset();
    QVERIFY(!WriteFileChanges(cpath, second, kept, last, FileWriteMode::SharedFolder));
    QCOMPARE(ReadWholeFile(path), file);
    QVERIFY(last);
    QCOMPARE(last->size, file.size());
    QCOMPARE(last->inode, static_cast<quint64>(InodeOf(path)));
}

void TestPlatform::aFailedWriteOfChangesForgetsTheFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath("report.html");
    const QByteArray cpath = QFile::encodeName(path);
    std::optional<FileStamp> last;
    QVERIFY(!WriteFileChanges(cpath, "abc", 0, last, FileWriteMode::SharedFolder));
    {
        FileSizeLimit full(3);
        QVERIFY(full.Held());
        const CaughtFailure failure = FailureOf([&] {
            return WriteFileChanges(cpath, "abcdef", 3, last, FileWriteMode::SharedFolder);
        });
        QCOMPARE(failure.message, QString("Stream write error"));
    }
    QVERIFY(!last);
    QCOMPARE(ReadWholeFile(path), QByteArray("abc"));
    QVERIFY(!WriteFileChanges(cpath, "XYZdef", 3, last, FileWriteMode::SharedFolder));
    QCOMPARE(ReadWholeFile(path), QByteArray("XYZdef"));

    // A refused file is forgotten too.
    FileLock lock(path);
    QVERIFY(lock.Held());
    QVERIFY(WriteFileChanges(cpath, "XYZdefg", 6, last, FileWriteMode::SharedFolder));
    QVERIFY(!last);
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
