// The report file written site after site by a writer that keeps its state:
// after every write the file holds the document byte for byte, only the new
// rows are written where the file is as the last write left it, and a file
// that anything else has touched since is written whole.
#include "report/report_document.h"
#include "tests/support/test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// A temporary folder that TMPDIR points at for the test's lifetime.
struct ReportFolder {
    QTemporaryDir dir;
    QByteArray path = QFile::encodeName(dir.path());
    ScopedEnv env{"TMPDIR", &path};
    QString ReportPath() const { return dir.filePath("rivezavirirozo.html"); }
    QByteArray NativeReportPath() const { return QFile::encodeName(ReportPath()); }
};

// One run's writer: the document and what the writer keeps between writes.
struct Writer {
    LineList document;
    ReportFileState state;
    qint64 lastWritten = -1; // bytes the last write handed to the system

    std::optional<FileFailure> Write() {
        const std::optional<qint64> before = BytesWrittenByThisThread();
        const std::optional<FileFailure> failure = WriteReport(document, ReportFileName(), state);
        const std::optional<qint64> after = BytesWrittenByThisThread();
        lastWritten = before && after ? *after - *before : -1;
        return failure;
    }
    void AddSite(int i) {
        AddReportRow(document, "site" + QByteArray::number(i) + ".example.ru",
                     i % 3 == 0 ? ivOnePage : ivOther, "result <" + QByteArray::number(i) + ">");
    }
};

QString MessageOf(const std::optional<FileFailure>& failure) {
    return failure ? FileFailureText(*failure) : QString();
}

struct stat StatOf(const QString& path) {
    struct stat file {};
    ::lstat(QFile::encodeName(path).constData(), &file);
    return file;
}

// Until the clock that stamps files has moved past the file's change time:
// without fine-grained file times, a change within the same clock tick as
// the write before would carry the very same times. At most one tick.
void AwaitNextFileTimeTick(const QString& path) {
    const timespec changed = StatOf(path).st_ctim;
    for (timespec now{}; clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 &&
                         (now.tv_sec < changed.tv_sec ||
                          (now.tv_sec == changed.tv_sec && now.tv_nsec <= changed.tv_nsec));)
        sched_yield();
}

bool OverwriteAt(const QString& path, qint64 at, const QByteArray& bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok =
        ::pwrite(fd, bytes.constData(), static_cast<size_t>(bytes.size()), at) == bytes.size();
    ::close(fd);
    return ok;
}

// What another program does to the file between two sites.
enum class Touch {
    OtherBytesTimeKept,
    OtherBytes,
    OtherBytesInTheLastRow,
    CutShort,
    Emptied,
    ReplacedByAnotherFile,
    Grown,
};

bool TouchFile(const QString& path, Touch touch) {
    const QByteArray cpath = QFile::encodeName(path);
    const QByteArray old = ReadWholeFile(path);
    const struct stat before = StatOf(path);
    switch (touch) {
    case Touch::OtherBytesTimeKept: {
        if (!OverwriteAt(path, 0, "X"))
            return false;
        const timespec times[2] = {before.st_atim, before.st_mtim};
        return ::utimensat(AT_FDCWD, cpath.constData(), times, AT_SYMLINK_NOFOLLOW) == 0 &&
               StatOf(path).st_mtim.tv_nsec == before.st_mtim.tv_nsec;
    }
    case Touch::OtherBytes:
        return OverwriteAt(path, 0, "X");
    case Touch::OtherBytesInTheLastRow:
        return OverwriteAt(path, old.size() - 5, "X");
    case Touch::CutShort:
        return ::truncate(cpath.constData(), old.size() - 10) == 0;
    case Touch::Emptied:
        return ::truncate(cpath.constData(), 0) == 0;
    case Touch::ReplacedByAnotherFile: {
        // Private and of the same size: nothing but its identity tells.
        const QString other = path + ".new";
        QByteArray bytes = old;
        bytes[0] = 'X';
        QFile file(other);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
        file.close();
        return ::chmod(QFile::encodeName(other).constData(), 0600) == 0 &&
               ::rename(QFile::encodeName(other).constData(), cpath.constData()) == 0;
    }
    case Touch::Grown:
        return OverwriteAt(path, old.size(), "<!-- more -->\r\n");
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(Touch)

class TestReportFileTail : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void eachSiteWritesOnlyWhatItAdded();
    void aFileTouchedBetweenSitesIsWrittenWhole_data();
    void aFileTouchedBetweenSitesIsWrittenWhole();
    void aWriteCutShortKeepsTheRowsBeforeAndTheNextIsWhole_data();
    void aWriteCutShortKeepsTheRowsBeforeAndTheNextIsWhole();
    void aNewRunIsWrittenWhole();
    void theSharedFolderRulesHoldBetweenSites();
};

void TestReportFileTail::initTestCase() {
    if (!BytesWrittenByThisThread())
        QSKIP("the system does not say what a thread writes (/proc/thread-self/io)");
}

void TestReportFileTail::eachSiteWritesOnlyWhatItAdded() {
    ReportFolder folder;
    Writer writer;
    BeginReport(writer.document);
    for (int i = 0; i < 40; ++i) {
        const qsizetype before = writer.document.Text().size();
        writer.AddSite(i);
        QCOMPARE(MessageOf(writer.Write()), QString());
        QCOMPARE(ReadWholeFile(folder.ReportPath()), writer.document.Text());
        // The run's first write is whole: the file holds an older report, if any.
        QCOMPARE(writer.lastWritten,
                 i == 0 ? writer.document.Text().size() : writer.document.Text().size() - before);
    }
    // Written again unchanged, the file needs nothing.
    QCOMPARE(MessageOf(writer.Write()), QString());
    QCOMPARE(writer.lastWritten, 0);
    QCOMPARE(ReadWholeFile(folder.ReportPath()), writer.document.Text());
    QCOMPARE(MessageOf(EndReport(writer.document, ReportFileName(), writer.state)), QString());
    QCOMPARE(ReadWholeFile(folder.ReportPath()), writer.document.Text());
    QVERIFY(writer.document.Text().endsWith("</table>\r\n"));
}

void TestReportFileTail::aFileTouchedBetweenSitesIsWrittenWhole_data() {
    QTest::addColumn<Touch>("touch");
    QTest::newRow("other bytes, same size, modification time set back")
        << Touch::OtherBytesTimeKept;
    QTest::newRow("other bytes, same size") << Touch::OtherBytes;
    QTest::newRow("other bytes in the last row, same size") << Touch::OtherBytesInTheLastRow;
    QTest::newRow("cut short") << Touch::CutShort;
    QTest::newRow("emptied") << Touch::Emptied;
    QTest::newRow("replaced by another file") << Touch::ReplacedByAnotherFile;
    QTest::newRow("grown") << Touch::Grown;
}

void TestReportFileTail::aFileTouchedBetweenSitesIsWrittenWhole() {
    QFETCH(Touch, touch);
    ReportFolder folder;
    Writer writer;
    BeginReport(writer.document);
    for (int i = 0; i < 3; ++i) {
        writer.AddSite(i);
        QVERIFY(!writer.Write());
    }
    AwaitNextFileTimeTick(folder.ReportPath());
    QVERIFY(TouchFile(folder.ReportPath(), touch));
    QVERIFY(ReadWholeFile(folder.ReportPath()) != writer.document.Text());

    writer.AddSite(3);
    QCOMPARE(MessageOf(writer.Write()), QString());
    QCOMPARE(ReadWholeFile(folder.ReportPath()), writer.document.Text());
    QCOMPARE(writer.lastWritten, writer.document.Text().size());
    // And the file so written is the writer's again: the next site adds its row alone.
    const qsizetype before = writer.document.Text().size();
    writer.AddSite(4);
    QVERIFY(!writer.Write());
    QCOMPARE(ReadWholeFile(folder.ReportPath()), writer.document.Text());
    QCOMPARE(writer.lastWritten, writer.document.Text().size() - before);
}

void TestReportFileTail::aWriteCutShortKeepsTheRowsBeforeAndTheNextIsWhole_data() {
    QTest::addColumn<int>("fits"); // bytes of the new row the full disk takes
    QTest::newRow("none of the row") << 0;
    QTest::newRow("half of the row") << 40;
}

void TestReportFileTail::aWriteCutShortKeepsTheRowsBeforeAndTheNextIsWhole() {
    QFETCH(int, fits);
    ReportFolder folder;
    Writer writer;
    BeginReport(writer.document);
    for (int i = 0; i < 3; ++i) {
        writer.AddSite(i);
        QVERIFY(!writer.Write());
    }
    const QByteArray written = writer.document.Text();
    writer.AddSite(3);
    {
        FileSizeLimit full(static_cast<rlim_t>(written.size() + fits));
        QVERIFY(full.Held());
        const std::optional<FileFailure> failure = writer.Write();
        QVERIFY(failure);
        QCOMPARE(failure->step, FileStep::Write);
        QCOMPARE(MessageOf(failure), QString("Stream write error"));
    }
    // Every row written before stays; of the new one, what fitted.
    QCOMPARE(ReadWholeFile(folder.ReportPath()),
             writer.document.Text().left(written.size() + fits));
    QCOMPARE(writer.document.Count(), 2 + 4);

    // The next tick queries the same site again: the file, short of what the
    // writer last knew of it, is written whole.
    writer.AddSite(3);
    QCOMPARE(MessageOf(writer.Write()), QString());
    QCOMPARE(ReadWholeFile(folder.ReportPath()), writer.document.Text());
    QCOMPARE(writer.lastWritten, writer.document.Text().size());
    QCOMPARE(writer.document.Text().count("site3.example.ru</td>"), 2);
}

// A new run's document starts over: however the old report ended, the file
// is written whole, even where the first row makes it longer than the whole
// old one.
void TestReportFileTail::aNewRunIsWrittenWhole() {
    ReportFolder folder;
    Writer writer;
    BeginReport(writer.document);
    AddReportRow(writer.document, "a.ru", ivOther, "");
    QVERIFY(!writer.Write());
    QVERIFY(!EndReport(writer.document, ReportFileName(), writer.state));
    const qsizetype oldSize = writer.document.Text().size();

    BeginReport(writer.document);
    AddReportRow(writer.document, "a-much-longer-site-name.example.ru", ivOnePage, "one page");
    QVERIFY(writer.document.Text().size() > oldSize);
    QCOMPARE(MessageOf(writer.Write()), QString());
    QCOMPARE(ReadWholeFile(folder.ReportPath()), writer.document.Text());
    QCOMPARE(writer.lastWritten, writer.document.Text().size());
}

// Between two sites the file may become one the shared folder's rules
// refuse or replace; the write that finds it so does as a whole write does.
void TestReportFileTail::theSharedFolderRulesHoldBetweenSites() {
    ReportFolder folder;
    const QString path = folder.ReportPath();
    Writer writer;
    BeginReport(writer.document);
    writer.AddSite(0);
    QVERIFY(!writer.Write());

    // Readable by others: a new private file in its place, written whole.
    QCOMPARE(::chmod(folder.NativeReportPath().constData(), 0644), 0);
    const ino_t old = StatOf(path).st_ino;
    writer.AddSite(1);
    QCOMPARE(MessageOf(writer.Write()), QString());
    QVERIFY(StatOf(path).st_ino != old);
    QCOMPARE(StatOf(path).st_mode & 07777, 0600u);
    QCOMPARE(ReadWholeFile(path), writer.document.Text());
    QCOMPARE(writer.lastWritten, writer.document.Text().size());

    // A second name: refused and left alone.
    const QString link = folder.dir.filePath("second-name");
    QCOMPARE(::link(folder.NativeReportPath().constData(), QFile::encodeName(link).constData()), 0);
    const QByteArray held = ReadWholeFile(path);
    writer.AddSite(2);
    QCOMPARE(MessageOf(writer.Write()), "Cannot create file \"" + path + "\". Permission denied");
    QCOMPARE(ReadWholeFile(path), held);
    QVERIFY(QFile::remove(link));

    // Locked by another program: refused and left alone.
    {
        FileLock lock(path);
        QVERIFY(lock.Held());
        writer.AddSite(3);
        QCOMPARE(MessageOf(writer.Write()),
                 "Cannot create file \"" + path + "\". Resource temporarily unavailable");
        QCOMPARE(ReadWholeFile(path), held);
    }

    // Once the file is fit again, the write after a refusal is whole.
    writer.AddSite(4);
    QCOMPARE(MessageOf(writer.Write()), QString());
    QCOMPARE(ReadWholeFile(path), writer.document.Text());
    QCOMPARE(writer.lastWritten, writer.document.Text().size());
}

QTEST_GUILESS_MAIN(TestReportFileTail)
#include "tst_report_file_tail.moc"
