// File faults through the whole window, tick by tick. A report that cannot be
// written, or that another user could read or change, shows its message,
// keeps the site for the next tick (one row per attempt) and loses no row
// written before; a raw copy "aaa" that cannot be written changes nothing the
// user sees.
#include "tests/support/file_faults.h"
#include "tests/support/scripted_server.h"
#include "tests/support/search_phrases.h"
#include "tests/support/user_locale.h"
#include "tests/support/window_driver.h"
#include "tests/support/window_fixture.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Drives a real window against a scripted server by hand-run ticks while a file it must write is
// made unwritable or unfit to write. For the report, a helper object sets the fault after one good
// tick, hands back the message to expect and undoes the fault, so that the later ticks show how
// the run recovers. The window looks up the report's place when it writes, so changing TMPDIR in
// mid-run is enough to move it. Two further tests cover the message under other encodings and a
// failure of the closing write. Raw copy faults are set up before the window exists and last for
// its whole run.
enum class FileFault {
    TempFolderMissing,
    ReportIsFolder,
    ReportLocked,
    ReportIsLink,
    ReportOfAnotherUser,
    ReportWritableByAll,
    ReportWithSecondName,
    DiskFull
};

enum class RawCopyFault { IsFolder, FolderGone, IsLink };

// Serves as both user and group id in chown; it has to differ from the user the test runs as.
constexpr uid_t kNobody = 65534;

// The reason comes from strerror, so it follows the process's locale, and the path is quoted. For
// "/tmp/r" and ENOENT in the C locale on Linux this gives: Cannot create file "/tmp/r". No such
// file or directory.
QString CreateMessage(const QString& path, int error) {
    return "Cannot create file \"" + path + "\". " + QString::fromLocal8Bit(std::strerror(error)) +
           ".";
}

// One fault on the report file, put in place and taken away again.
class ReportFault {
public:
    // Leaves the report alone until Apply is called, so that the first tick can write a good one.
    ReportFault(FileFault kind, const QString& tempFolder) : kind_(kind), temp_(tempFolder) {}
    // Also clears the fault when a failed check returns early from the test; otherwise a changed
    // TMPDIR would carry over to the next data row.
    ~ReportFault() { Remove(); }

    // The report's usual place. It does not follow TMPDIR, so the two faults that redirect TMPDIR
    // build the path in their message from other_ instead.
    QString ReportPath() const { return temp_ + "/rivezavirirozo.html"; }
    // The file exists only under ReportIsLink; with the other faults the test expects reading it
    // to give nothing.
    QString VictimPath() const { return other_.filePath("victim"); }

    // Returns the message the window must show while the fault lasts.
    QString Apply() {
        switch (kind_) {
        case FileFault::TempFolderMissing: {
            // The folder is named but not created. The good report stays untouched in temp_ and is
            // found again once TMPDIR points back there.
            const QByteArray missing = QFile::encodeName(other_.filePath("missing"));
            qputenv("TMPDIR", missing);
            return CreateMessage(other_.filePath("missing/rivezavirirozo.html"), ENOENT);
        }
        case FileFault::ReportIsFolder:
            QDir(other_.path()).mkdir("rivezavirirozo.html");
            qputenv("TMPDIR", QFile::encodeName(other_.path()));
            return CreateMessage(other_.filePath("rivezavirirozo.html"), EISDIR);
        case FileFault::ReportLocked:
            // The lock lasts as long as lock_ holds the object, that is, until Remove.
            lock_ = std::make_unique<FileLock>(ReportPath());
            return CreateMessage(ReportPath(), EWOULDBLOCK);
        case FileFault::ReportIsLink: {
            QFile victim(VictimPath());
            victim.open(QIODevice::WriteOnly);
            victim.write(kVictim);
            victim.close();
            QFile::rename(ReportPath(), ReportPath() + ".before");
            QFile::link(VictimPath(), ReportPath());
            // ELOOP is what open() gives under O_NOFOLLOW when the path itself ends in a symbolic
            // link. The old report was renamed because QFile::link does not replace an existing
            // file.
            return CreateMessage(ReportPath(), ELOOP);
        }
        case FileFault::ReportOfAnotherUser:
            // As if another user had put it there first.
            ::chown(QFile::encodeName(ReportPath()).constData(), kNobody, kNobody);
            return CreateMessage(ReportPath(), EACCES);
        case FileFault::ReportWritableByAll:
            ::chmod(QFile::encodeName(ReportPath()).constData(), 0666);
            // The owner may still open a file of mode 0666 for writing, so the system itself has
            // no reason to give EACCES here; the refusal has to come from a check of the file's
            // mode.
            return CreateMessage(ReportPath(), EACCES);
        case FileFault::ReportWithSecondName:
            // As another user may link it where the system lets them.
            ::link(QFile::encodeName(ReportPath()).constData(),
                   QFile::encodeName(SecondNamePath()).constData());
            return CreateMessage(ReportPath(), EACCES);
        case FileFault::DiskFull:
            // Room for what is there, not for the next row.
            limit_ = std::make_unique<FileSizeLimit>(QFileInfo(ReportPath()).size() + 10);
            // The file can still be opened and it is the write that fails, so this text has
            // neither a path nor a system reason. With a report of 500 bytes the limit is 510, too
            // little for another row.
            return QStringLiteral("Stream write error.");
        }
        return {};
    }

    // Goes by kind_ alone and may run more than once: the test calls it between ticks and the
    // destructor calls it again. Each step must therefore do no harm when the fault is already
    // gone or was never applied.
    void Remove() {
        qputenv("TMPDIR", QFile::encodeName(temp_));
        lock_.reset();
        // By the second call a fresh report stands at this path, and without the link check it
        // would be deleted. The renamed report is not put back: the next tick writes the earlier
        // rows again.
        if (kind_ == FileFault::ReportIsLink && QFileInfo(ReportPath()).isSymLink())
            QFile::remove(ReportPath());
        if (kind_ == FileFault::ReportOfAnotherUser)
            ::chown(QFile::encodeName(ReportPath()).constData(), ::geteuid(), ::getegid());
        if (kind_ == FileFault::ReportWritableByAll)
            ::chmod(QFile::encodeName(ReportPath()).constData(), 0600);
        if (kind_ == FileFault::ReportWithSecondName)
            QFile::remove(SecondNamePath());
        limit_.reset();
    }

    static inline const QByteArray kVictim = "someone else's file\n";

private:
    // On the report's file system, as a hard link must be.
    QString SecondNamePath() const { return temp_ + "/second name"; }

    // Selects what Apply sets up and what Remove undoes.
    FileFault kind_;
    QString temp_;
    QTemporaryDir other_;
    std::unique_ptr<FileLock> lock_;
    std::unique_ptr<FileSizeLimit> limit_;
};

// A page with this phrase gives a yellow row, which is why the expected rows below ask for
// "yellow".
QByteArray Page() {
    return SearchPage(kOnePagePhrase);
}

} // namespace

// Lets the enums serve as column types in the test data. The macro specialises a Qt template, so
// it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(FileFault)
Q_DECLARE_METATYPE(RawCopyFault)

class TstWindowFileFaults : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a test with its data by name, the data slot being the test's name plus
    // "_data", so both must be renamed together.
    void reportFaults_data();
    void reportFaults();
    void failureBoxReadsInTheUserLocale_data();
    void failureBoxReadsInTheUserLocale();
    void diskFullAtTheEnd();
    void rawCopyUnwritable_data();
    void rawCopyUnwritable();
};

// A new kind of fault needs a row here, a case in Apply and, if it leaves something behind, a step
// in Remove.
void TstWindowFileFaults::reportFaults_data() {
    QTest::addColumn<FileFault>("fault");
    QTest::newRow("temporary folder missing") << FileFault::TempFolderMissing;
    QTest::newRow("report path is a folder") << FileFault::ReportIsFolder;
    QTest::newRow("report locked") << FileFault::ReportLocked;
    QTest::newRow("symbolic link at the report path") << FileFault::ReportIsLink;
    QTest::newRow("report of another user") << FileFault::ReportOfAnotherUser;
    QTest::newRow("report writable by all") << FileFault::ReportWritableByAll;
    QTest::newRow("report with a second name") << FileFault::ReportWithSecondName;
    QTest::newRow("disk full (file-size limit)") << FileFault::DiskFull;
}

// Four ticks over three sites: a.ru is written, b.ru fails under the fault, then b.ru is tried
// again and c.ru ends the run.
void TstWindowFileFaults::reportFaults() {
    QFETCH(FileFault, fault);
    if (fault == FileFault::ReportOfAnotherUser && ::geteuid() != 0)
        QSKIP("giving a file to another user needs the superuser");
    WindowOver<ScriptedServer> fixture;
    auto& [folders, server, form] = fixture;
    server.SetHandler(AnswerEachAtOnce(Page()));
    // Declared after the fixture, so it is destroyed first and clears the fault while the window's
    // folders still exist.
    ReportFault reportFault(fault, folders.TempFolder());

    QVERIFY(ShowWindow(form));
    QByteArray fileDuringFault;
    QByteArray victimDuringFault;
    // Reads both files while the box is open, before the fault is taken away and a later tick
    // rewrites the report.
    MessageBoxWatcher watcher(0, [&] {
        fileDuringFault = folders.Report();
        victimDuringFault = ReadWholeFile(reportFault.VictimPath());
    });

    const SearchAddress address = server.Address();
    const QByteArray rowA = ExpectedRow(address, "a.ru", "yellow", kOnePagePhrase);
    const QByteArray rowB = ExpectedRow(address, "b.ru", "yellow", kOnePagePhrase);
    const QByteArray rowC = ExpectedRow(address, "c.ru", "yellow", kOnePagePhrase);

    QVERIFY(StartRunByHand(form, "a.ru\r\nb.ru\r\nc.ru\r\n"));
    QVERIFY(RunTick(form));
    const QByteArray beforeFault = folders.Report();
    QCOMPARE(ReportLines(beforeFault).value(2), rowA);

    // Applied only after a good tick because several faults change an existing report, and the
    // disk-full limit is worked out from its size.
    const QString message = reportFault.Apply();
    QVERIFY(RunTick(form));
    QCOMPARE(watcher.Texts(), QStringList{message});
    QCOMPARE(form.Timer1->Tag(), 1); // the same site again next time
    QVERIFY(form.Timer1->Enabled());
    if (fault == FileFault::ReportLocked)
        QCOMPARE(fileDuringFault, beforeFault); // a held file is left as it was
    if (fault == FileFault::ReportIsLink)
        QCOMPARE(victimDuringFault, ReportFault::kVictim); // the link's target is untouched
    // Disk full is left out because a write cut short may have changed the file, and the link case
    // because the report's path then leads to the victim.
    if (fault == FileFault::TempFolderMissing || fault == FileFault::ReportIsFolder ||
        fault == FileFault::ReportOfAnotherUser || fault == FileFault::ReportWritableByAll ||
        fault == FileFault::ReportWithSecondName)
        QCOMPARE(fileDuringFault, beforeFault);

    reportFault.Remove();
    QVERIFY(RunTick(form));
    QVERIFY(RunTick(form));
    QCOMPARE(watcher.Seen().size(), 1);
    QVERIFY(!form.Timer1->Enabled());
    QVERIFY(form.Button10->Enabled());

    // One request for a.ru, two for b.ru and one for c.ru: the failing tick had already made its
    // query when the write failed.
    QCOMPARE(server.Requests().size(), 4);
    const QList<QByteArray> lines = ReportLines(folders.Report());
    // The first rowB belongs to the failed tick. The window kept it and wrote it out together with
    // the row of the second attempt.
    QCOMPARE(lines.mid(2), (QList<QByteArray>{rowA, rowB, rowB, rowC, "</table>"}));
    QCOMPARE(ReadWholeFile(reportFault.VictimPath()),
             fault == FileFault::ReportIsLink ? ReportFault::kVictim : QByteArray());
}

// Under a locale whose encoding is not UTF-8, the box reads in the user's
// language and shows the folder by the name the user gave it; that same
// folder then takes the report once the fault is gone.
void TstWindowFileFaults::failureBoxReadsInTheUserLocale_data() {
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("folder"); // in that encoding
    QTest::addColumn<QString>("message");   // "@": the folder it is in
    const QString russian =
        QStringLiteral("Cannot create file \"@/врем/rivezavirirozo.html\". Это каталог.");
    // The two Russian rows spell the same folder name in different bytes, so they share one
    // expected message.
    QTest::newRow("KOI8-R") << QByteArray("ru_RU") << QByteArray("KOI8-R")
                            << QByteArray("\xd7\xd2\xc5\xcd") << russian;
    QTest::newRow("CP1251") << QByteArray("ru_RU") << QByteArray("CP1251")
                            << QByteArray("\xe2\xf0\xe5\xec") << russian;
    QTest::newRow("Latin-1") << QByteArray("de_DE") << QByteArray("ISO-8859-1")
                             << QByteArray("gr\xfcn")
                             << QStringLiteral("Cannot create file \"@/grün/rivezavirirozo.html\". "
                                               "Ist ein Verzeichnis.");
}

// The fault is there from the first tick, so the first site is the one repeated. Rows are skipped
// where the locale cannot be set up.
void TstWindowFileFaults::failureBoxReadsInTheUserLocale() {
    QFETCH(QByteArray, language);
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, folder);
    QFETCH(QString, message);
    UserLocale locale(language, encoding);
    if (!locale.Problem().isEmpty())
        QSKIP(qPrintable(locale.Problem()));
    WindowFolders folders;
    QTemporaryDir root;
    // The folder's name is appended as raw bytes and goes straight to the system calls, so that no
    // conversion by Qt can alter its encoding.
    const QByteArray tmpdir = QFile::encodeName(root.path()) + '/' + folder;
    const QByteArray reportPath = tmpdir + "/rivezavirirozo.html";
    QCOMPARE(::mkdir(tmpdir.constData(), 0700), 0);
    QCOMPARE(::mkdir(reportPath.constData(), 0700), 0); // the fault
    // QTemporaryDir cannot remove what it cannot name.
    const auto removed = qScopeGuard([&] {
        ::unlink(reportPath.constData());
        ::rmdir(reportPath.constData());
        ::rmdir(tmpdir.constData());
    });
    ScopedEnv temp("TMPDIR", &tmpdir);
    ScriptedServer server;
    server.SetHandler(AnswerEachAtOnce(Page()));
    TForm1 form(server.Address());
    QVERIFY(ShowWindow(form));
    MessageBoxWatcher watcher;

    QVERIFY(StartRunByHand(form, "a.ru\r\nb.ru\r\n"));
    QVERIFY(RunTick(form));
    QCOMPARE(watcher.Texts(), QStringList{QString(message).replace('@', root.path())});
    // Still at index 0: the failed tick did not move on from a.ru.
    QCOMPARE(form.Timer1->Tag(), 0);

    QCOMPARE(::rmdir(reportPath.constData()), 0);
    QVERIFY(RunTick(form));
    QVERIFY(RunTick(form));
    QCOMPARE(watcher.Seen().size(), 1);
    QVERIFY(!form.Timer1->Enabled());
    const SearchAddress address = server.Address();
    const QByteArray rowA = ExpectedRow(address, "a.ru", "yellow", kOnePagePhrase);
    const QByteArray rowB = ExpectedRow(address, "b.ru", "yellow", kOnePagePhrase);
    // a.ru appears twice, once for the failed attempt and once for the retry.
    QCOMPARE(ReportLines(ReadWholeFileAt(reportPath)).mid(2),
             (QList<QByteArray>{rowA, rowA, rowB, "</table>"}));
}

// The closing write fails: its message shows once, the run stays
// finished and nothing is repeated; the rows stay in the file.
void TstWindowFileFaults::diskFullAtTheEnd() {
    WindowOver<ScriptedServer> fixture;
    auto& [folders, server, form] = fixture;
    server.SetHandler(AnswerEachAtOnce(Page()));
    QVERIFY(ShowWindow(form));
    MessageBoxWatcher watcher;

    QVERIFY(StartRunByHand(form, "a.ru\r\nb.ru\r\n"));
    QVERIFY(RunTick(form));
    // Room for the second row, none for the closing line after it.
    const qint64 rowsOnly = folders.Report().size() +
                            ExpectedRow(server.Address(), "b.ru", "yellow", kOnePagePhrase).size() +
                            2;
    // The 2 added above is the CR LF that ends the row. If the report is 600 bytes and the row
    // 200, the limit is 802: the row just fits, and "</table>" has no room.
    FileSizeLimit limit(rowsOnly);
    QVERIFY(limit.Held());
    QVERIFY(RunTick(form));
    limit.Lift();

    QCOMPARE(watcher.Texts(), QStringList{"Stream write error."});
    QVERIFY(!form.Timer1->Enabled());
    QVERIFY(form.Button10->Enabled());
    QCOMPARE(form.Button10->Caption(), QString::fromUtf16(kIdleCaption));
    QCOMPARE(server.Requests().size(), 2);
    const QList<QByteArray> lines = ReportLines(folders.Report());
    // An exact match shows that the second row was written whole and that no byte of the closing
    // line followed it.
    QCOMPARE(folders.Report().size(), rowsOnly);
    QCOMPARE(lines.mid(2),
             (QList<QByteArray>{ExpectedRow(server.Address(), "a.ru", "yellow", kOnePagePhrase),
                                ExpectedRow(server.Address(), "b.ru", "yellow", kOnePagePhrase)}));
}

// "aaa" cannot be written: the query still counts, silently.
void TstWindowFileFaults::rawCopyUnwritable_data() {
    QTest::addColumn<RawCopyFault>("fault");
    QTest::newRow("\"aaa\" is a folder") << RawCopyFault::IsFolder;
    QTest::newRow("current folder removed") << RawCopyFault::FolderGone;
    QTest::newRow("\"aaa\" is a link to another file") << RawCopyFault::IsLink;
}

void TstWindowFileFaults::rawCopyUnwritable() {
    QFETCH(RawCopyFault, fault);
    WindowFolders folders;
    ScriptedServer server;
    server.SetHandler(AnswerEachAtOnce(Page()));
    QTemporaryDir gone;
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath("victim");
    const QByteArray precious = "someone else's file\n";
    // Set only for FolderGone. Being declared after gone, it is destroyed before it.
    std::unique_ptr<ScopedCurrentFolder> current;
    switch (fault) {
    case RawCopyFault::IsFolder:
        QVERIFY(QDir().mkdir("aaa"));
        break;
    case RawCopyFault::FolderGone:
        current = std::make_unique<ScopedCurrentFolder>(gone.path());
        // Linux lets a process's current folder be removed; after that, no file can be created
        // under the relative name "aaa".
        QVERIFY(QDir().rmdir(gone.path()));
        break;
    case RawCopyFault::IsLink: {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(precious);
        file.close();
        // A write that followed this link would overwrite the victim, which the last check would
        // notice.
        QVERIFY(QFile::link(victim, "aaa"));
        break;
    }
    }

    // Built by hand after the switch, not through WindowOver, so that the fault is already in
    // place when the window is created.
    TForm1 form(server.Address());
    QVERIFY(ShowWindow(form));
    MessageBoxWatcher watcher;
    QVERIFY(StartRunByHand(form, "a.ru\r\nb.ru\r\n"));
    QVERIFY(RunTick(form));
    QVERIFY(RunTick(form));

    QVERIFY2(watcher.Seen().isEmpty(), qPrintable(watcher.Texts().join('\n')));
    QVERIFY(!form.Timer1->Enabled());
    // The box still shows the response although its copy on disk could not be written.
    QCOMPARE(form.Memo9->Lines().Text(), Page());
    const QList<QByteArray> lines = ReportLines(folders.Report());
    QCOMPARE(lines.mid(2),
             (QList<QByteArray>{ExpectedRow(server.Address(), "a.ru", "yellow", kOnePagePhrase),
                                ExpectedRow(server.Address(), "b.ru", "yellow", kOnePagePhrase),
                                "</table>"}));
    QCOMPARE(server.Requests().size(), 2);
    if (fault == RawCopyFault::IsLink)
        QCOMPARE(ReadWholeFile(victim), precious);
}

INDEXCHECK_WINDOW_TEST_MAIN(TstWindowFileFaults)
#include "tst_window_file_faults.moc"
