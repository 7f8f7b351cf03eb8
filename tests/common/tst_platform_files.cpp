/*
 * Checks the file helpers against the real file system: how the temporary folder and full paths
 * are worked out, and what a whole-file write does when the file exists, is locked, is a symbolic
 * link or outgrows a size limit. The two refused writes are checked both by the exception's text
 * and by the bytes still on disk. TMPDIR, the current folder and the file size limit belong to the
 * whole process, so a test that changes one must put it back before the next test runs.
 */
#include "common/exceptions.h"
#include "common/platform_files.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

class TestPlatformFiles : public QObject {
    Q_OBJECT

private slots:
    void tempFolder_data();
    void tempFolder();
    void relativePathsAreMadeFull();
    void plainWriteReplacesContent();
    void exclusiveWriteLeavesALockedFileAlone();
    void exclusiveWriteRefusesASymbolicLink();
    void aWriteCutShortIsAStreamWriteError();
};

void TestPlatformFiles::tempFolder_data() {
    QTest::addColumn<bool>("set");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("folder");
    QTest::newRow("unset") << false << QByteArray() << QByteArray("/tmp/");
    QTest::newRow("empty") << true << QByteArray("") << QByteArray("/tmp/");
    QTest::newRow("no trailing slash") << true << QByteArray("/var/x") << QByteArray("/var/x/");
    QTest::newRow("trailing slash") << true << QByteArray("/var/x/") << QByteArray("/var/x/");
}

void TestPlatformFiles::tempFolder() {
    QFETCH(bool, set);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, folder);
    ScopedEnv env("TMPDIR", set ? &value : nullptr);
    QCOMPARE(TempFolderPath(), folder);
}

void TestPlatformFiles::relativePathsAreMadeFull() {
    QTemporaryDir dir;
    ScopedCurrentFolder cd(dir.path());
    // Asked for after the change of folder instead of taken from dir.path(), since the system may
    // report the same folder with symbolic links resolved.
    const QByteArray here = QFile::encodeName(QDir::currentPath());
    QCOMPARE(FullPathName("aaa"), here + "/aaa");
    QCOMPARE(FullPathName("/abs/x"), QByteArray("/abs/x"));
}

void TestPlatformFiles::plainWriteReplacesContent() {
    QTemporaryDir dir;
    const QString path = dir.filePath("aaa");
    const QByteArray cpath = QFile::encodeName(path);
    WriteWholeFile(cpath, "a much longer first content", FileWriteMode::Plain);
    // Shorter than the 27 bytes already there, so a write that did not truncate would leave 22 old
    // bytes after "short".
    WriteWholeFile(cpath, "short", FileWriteMode::Plain);
    QCOMPARE(ReadWholeFile(path), QByteArray("short"));
    WriteWholeFile(cpath, "again", FileWriteMode::ExclusiveNoFollow);
    QCOMPARE(ReadWholeFile(path), QByteArray("again"));
}

void TestPlatformFiles::exclusiveWriteLeavesALockedFileAlone() {
    QTemporaryDir dir;
    const QString path = dir.filePath("report.html");
    const QByteArray cpath = QFile::encodeName(path);
    WriteWholeFile(cpath, "old content", FileWriteMode::ExclusiveNoFollow);

    // A flock lock belongs to the open file, not to the process, so this second descriptor
    // conflicts with the write below even within one process. A read-only descriptor is enough for
    // LOCK_EX.
    const int holder = ::open(cpath.constData(), O_RDONLY);
    QVERIFY(holder >= 0);
    QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
    try {
        WriteWholeFile(cpath, "new", FileWriteMode::ExclusiveNoFollow);
        QFAIL("a locked file was written");
    } catch (const EFCreateError& e) {
        QCOMPARE(e.Message(), "Cannot create file \"" + path + "\". Resource temporarily unavailable");
    }
    // The old bytes show that the file was not truncated before the lock was tried. The lock is
    // advisory, so it does not stop this read.
    QCOMPARE(ReadWholeFile(path), QByteArray("old content"));
    ::close(holder);

    WriteWholeFile(cpath, "new", FileWriteMode::ExclusiveNoFollow);
    QCOMPARE(ReadWholeFile(path), QByteArray("new"));
}

void TestPlatformFiles::exclusiveWriteRefusesASymbolicLink() {
    QTemporaryDir dir;
    const QString victim = dir.filePath("victim");
    const QString link = dir.filePath("report.html");
    WriteWholeFile(QFile::encodeName(victim), "precious", FileWriteMode::Plain);
    QVERIFY(QFile::link(victim, link));
    try {
        WriteWholeFile(QFile::encodeName(link), "attack", FileWriteMode::ExclusiveNoFollow);
        QFAIL("the write followed a symbolic link");
    } catch (const EFCreateError& e) {
        QCOMPARE(e.Message(), "Cannot create file \"" + link + "\". Too many levels of symbolic links");
    }
    QCOMPARE(ReadWholeFile(victim), QByteArray("precious"));
}

void TestPlatformFiles::aWriteCutShortIsAStreamWriteError() {
    QTemporaryDir dir;
    const QByteArray cpath = QFile::encodeName(dir.filePath("big"));
    rlimit old{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Only the soft limit drops, so an unprivileged process can raise it again. Of the 5000 bytes
    // at most 1000 fit.
    small.rlim_cur = 1000;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool threw = false;
    QString message;
    try {
        WriteWholeFile(cpath, QByteArray(5000, 'x'), FileWriteMode::ExclusiveNoFollow);
    } catch (const EWriteError& e) {
        // Only noted here and checked after the limit is restored: a failing QVERIFY returns at
        // once and would leave the small limit on later tests.
        threw = true;
        message = e.Message();
    }
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &old), 0);
    QVERIFY(threw);
    QCOMPARE(message, QString("Stream write error"));
}

QTEST_GUILESS_MAIN(TestPlatformFiles)
#include "tst_platform_files.moc"
