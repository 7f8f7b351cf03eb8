#include "common/exceptions.h"
#include "common/platform.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestPlatform : public QObject {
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
    WriteWholeFile(cpath, "a much longer first content", FileWriteMode::Plain);
    WriteWholeFile(cpath, "short", FileWriteMode::Plain);
    QCOMPARE(ReadWholeFile(path), QByteArray("short"));
    WriteWholeFile(cpath, "again", FileWriteMode::ExclusiveNoFollow);
    QCOMPARE(ReadWholeFile(path), QByteArray("again"));
}

void TestPlatform::exclusiveWriteLeavesALockedFileAlone() {
    QTemporaryDir dir;
    const QString path = dir.filePath("report.html");
    const QByteArray cpath = QFile::encodeName(path);
    WriteWholeFile(cpath, "old content", FileWriteMode::ExclusiveNoFollow);

    FileLock lock(path);
    QVERIFY(lock.Held());
    const CaughtFailure failure =
        FailureOf([&] { WriteWholeFile(cpath, "new", FileWriteMode::ExclusiveNoFollow); });
    QCOMPARE(failure.className, QByteArray("EFCreateError"));
    QCOMPARE(failure.message,
             "Cannot create file \"" + path + "\". Resource temporarily unavailable");
    QCOMPARE(ReadWholeFile(path), QByteArray("old content"));
    lock.Release();

    WriteWholeFile(cpath, "new", FileWriteMode::ExclusiveNoFollow);
    QCOMPARE(ReadWholeFile(path), QByteArray("new"));
}

void TestPlatform::exclusiveWriteRefusesASymbolicLink() {
    QTemporaryDir dir;
    const QString victim = dir.filePath("victim");
    const QString link = dir.filePath("report.html");
    WriteWholeFile(QFile::encodeName(victim), "precious", FileWriteMode::Plain);
    QVERIFY(QFile::link(victim, link));
    const CaughtFailure failure = FailureOf([&] {
        WriteWholeFile(QFile::encodeName(link), "attack", FileWriteMode::ExclusiveNoFollow);
    });
    QCOMPARE(failure.className, QByteArray("EFCreateError"));
    QCOMPARE(failure.message,
             "Cannot create file \"" + link + "\". Too many levels of symbolic links");
    QCOMPARE(ReadWholeFile(victim), QByteArray("precious"));
}

void TestPlatform::aWriteCutShortIsAStreamWriteError() {
    QTemporaryDir dir;
    const QByteArray cpath = QFile::encodeName(dir.filePath("big"));
    FileSizeLimit limit(1000);
    QVERIFY(limit.Held());
    const CaughtFailure failure = FailureOf(
        [&] { WriteWholeFile(cpath, QByteArray(5000, 'x'), FileWriteMode::ExclusiveNoFollow); });
    limit.Lift();
    QCOMPARE(failure.className, QByteArray("EWriteError"));
    QCOMPARE(failure.message, QString("Stream write error"));
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
