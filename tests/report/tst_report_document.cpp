/*
 * Checks the bytes of a report document in memory and on disk, and what is left when the file
 * cannot be written. The tests fill a LineList with BeginReport() and AddReportRow(), then save it
 * through Write() or End(), which work out the path from TMPDIR on each call. A ReportFolder or
 * ScopedEnv must therefore exist before the first such write and last until the file has been
 * read.
 */
#include "report/report_document.h"
#include "tests/support/expected_report.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <sys/stat.h>

// Needed for the verdict column in row_data() and its QFETCH in row().
Q_DECLARE_METATYPE(TIndexVerdict)

namespace {

const QByteArray kHead = ExpectedHeadLine();
const QByteArray kOnePage = "Нашлась 1 страница"; // any UTF-8 line will do here

// The site is passed twice, once for the cell and once for the link, and nothing is escaped for
// the caller. The tests spell out the escaped form by hand, so a mistake in escaping cannot hide
// in the expected value.
QByteArray Row(const QByteArray& cell, const QByteArray& colour, const QByteArray& linkSite,
               const QByteArray& text) {
    return ExpectedRowBytes("http://yandex.ru/yandsearch", cell, colour, linkSite, text);
}

// The document written where the window writes it.
std::optional<FileFailure> Write(const LineList& document) {
    return WriteReport(document, ReportFileName());
}

// Takes the document by non-const reference because ending the report also adds the closing line
// to it.
std::optional<FileFailure> End(LineList& document) {
    return EndReport(document, ReportFileName());
}

// The message a failed write makes; empty when it succeeded.
QString MessageOf(const std::optional<FileFailure>& failure) {
    // Comparing this with an empty string makes a failed check print the reason, not just a false
    // value.
    return failure ? FileFailureText(*failure) : QString();
}

// A temporary folder that TMPDIR points at for the test's lifetime.
struct ReportFolder {
    QTemporaryDir dir;
    QByteArray path = QFile::encodeName(dir.path());
    // The order of the fields matters: path is made from dir, and env points at path. Destruction
    // runs backwards, so TMPDIR is restored before the folder is deleted.
    ScopedEnv env{"TMPDIR", &path};
    QString ReportPath() const { return dir.filePath("rivezavirirozo.html"); }
};

} // namespace

class TestReportDocument : public QObject {
    Q_OBJECT

private slots:
    void threeVerdictRunWritesExactBytes();
    void beginReportLeavesTheOldFileAlone();
    void writesWhereItIsTold();
    void row_data();
    void row();
    void linkFollowsTheSearchAddress();
    void lockedFileIsLeftAloneAndTheRowStays();
    void unwritableFolder_data();
    void unwritableFolder();
    void reportFileIsPrivate();
    void reportFileName_data();
    void reportFileName();
};

void TestReportDocument::threeVerdictRunWritesExactBytes() {
    ReportFolder folder;
    LineList document;
    BeginReport(document);
    AddReportRow(document, "a.ru", ivOnePage, kOnePage);
    // A write returns a failure or nothing, so the negation means success.
    QVERIFY(!Write(document));
    AddReportRow(document, "b.ru", ivNothingFound, "nothing");
    QVERIFY(!Write(document));
    AddReportRow(document, "c.ru", ivOther, "");
    QVERIFY(!Write(document));
    QVERIFY(!End(document));

    const QByteArray expected = kHead + "\r\n" + "<table border=1>\r\n" +
                                Row("a.ru", "yellow", "a.ru", kOnePage) + "\r\n" +
                                Row("b.ru", "FF8264", "b.ru", "nothing") + "\r\n" +
                                Row("c.ru", "", "c.ru", "") + "\r\n" + "</table>\r\n";
    const QByteArray file = ReadWholeFile(folder.ReportPath());
    // Three row writes and the closing one went to the same file, yet each row stands there once:
    // a write replaces the contents and does not append.
    QCOMPARE(file, expected);
    QVERIFY(file.startsWith("<html>"));
    // Six lines: the head, the table tag, three rows and the closing tag.
    QCOMPARE(file.count("\r\n"), 6);
    QCOMPARE(kHead.size(), 85);
    QCOMPARE(document.Text(), expected);
}

void TestReportDocument::beginReportLeavesTheOldFileAlone() {
    ReportFolder folder;
    LineList document;
    BeginReport(document);
    AddReportRow(document, "old.ru", ivOther, "x");
    QVERIFY(!End(document));
    const QByteArray oldRun = ReadWholeFile(folder.ReportPath());

    BeginReport(document);
    // Only the head and the table tag are left, so starting a report also drops the rows and the
    // closing line of the previous run.
    QCOMPARE(document.Count(), 2);
    QCOMPARE(ReadWholeFile(folder.ReportPath()), oldRun);

    AddReportRow(document, "new.ru", ivOther, "y");
    QVERIFY(!Write(document));
    const QByteArray newRun = ReadWholeFile(folder.ReportPath());
    // The two rows are equally long, so the new file is shorter by just the 10 bytes of the old
    // closing line. Without truncation that "</table>" would still stand at the end.
    QCOMPARE(newRun,
             kHead + "\r\n<table border=1>\r\n" + Row("new.ru", "", "new.ru", "y") + "\r\n");
}

// The caller works the path out once and shows that same file; the write
// goes nowhere else.
void TestReportDocument::writesWhereItIsTold() {
    ReportFolder folder;
    QTemporaryDir elsewhere;
    const QByteArray path = QFile::encodeName(elsewhere.filePath("given.html"));
    LineList document;
    BeginReport(document);
    QVERIFY(!WriteReport(document, path));
    QVERIFY(!EndReport(document, path));
    QCOMPARE(ReadWholeFile(QFile::decodeName(path)), document.Text());
    QVERIFY(document.Text().endsWith("</table>\r\n"));
    // TMPDIR points at this folder, so a write that ignored the given path would leave a file
    // here.
    QVERIFY(!QFile::exists(folder.ReportPath()));
}

void TestReportDocument::row_data() {
    QTest::addColumn<QByteArray>("site");
    QTest::addColumn<TIndexVerdict>("verdict");
    QTest::addColumn<QByteArray>("resultLine");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("plain host") << QByteArray("example.com") << ivOnePage << kOnePage
                                << Row("example.com", "yellow", "example.com", kOnePage);
    // An empty site still gets a full row, with an empty cell and nothing after "site=" in the
    // link.
    QTest::newRow("empty site") << QByteArray() << ivNothingFound << QByteArray("n")
                                << Row("", "FF8264", "", "n");
    QTest::newRow("empty result line: the link text is one space")
        << QByteArray("a.ru") << ivOther << QByteArray() << Row("a.ru", "", "a.ru", "");
    // One input holds all four characters, which also shows that the ampersands brought in by
    // escaping are not escaped again.
    QTest::newRow("four escaped characters")
        << QByteArray("a.ru") << ivOther << QByteArray("a&b<c>d\"e")
        << Row("a.ru", "", "a.ru", "a&amp;b&lt;c&gt;d&quot;e");
    // The site lands in the cell and inside the quoted href, so a quote left as it is would end
    // the attribute.
    QTest::newRow("site with markup")
        << QByteArray("x\"><script>alert(1)</script>") << ivOther << QByteArray("r")
        << Row("x&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;", "",
               "x&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;", "r");
    QTest::newRow("site with ampersand") << QByteArray("a.ru&lr=0") << ivOther << QByteArray("r")
                                         << Row("a.ru&amp;lr=0", "", "a.ru&amp;lr=0", "r");
    // Characters of two, three and four bytes, to show that escaping leaves bytes above 0x7f
    // alone.
    QTest::newRow("UTF-8 result line kept byte for byte")
        << QByteArray("a.ru") << ivOther << QByteArray("\xd0\xaf \xe2\x80\x94 \xf0\x9f\x98\x80")
        << Row("a.ru", "", "a.ru", "\xd0\xaf \xe2\x80\x94 \xf0\x9f\x98\x80");
    // An 8-bit site in a Cyrillic code page (cp1251 "сайт.рф"), not UTF-8.
    QTest::newRow("8-bit site kept byte for byte")
        << QByteArray("\xf1\xe0\xe9\xf2.\xf0\xf4") << ivOther << QByteArray("r")
        << Row("\xf1\xe0\xe9\xf2.\xf0\xf4", "", "\xf1\xe0\xe9\xf2.\xf0\xf4", "r");
}

void TestReportDocument::row() {
    QFETCH(QByteArray, site);
    QFETCH(TIndexVerdict, verdict);
    QFETCH(QByteArray, resultLine);
    QFETCH(QByteArray, line);
    LineList document;
    BeginReport(document);
    AddReportRow(document, site, verdict, resultLine);
    QCOMPARE(document.Count(), 3);
    // The row follows the head and the table tag, hence index 2.
    QCOMPARE(document.Get(2), line);
    QVERIFY(!document.Text().contains("&lr=0\""));
    QVERIFY(document.Text().endsWith("</a></td></tr>\r\n"));
}

void TestReportDocument::linkFollowsTheSearchAddress() {
    LineList document;
    AddReportRow(document, "a.ru", ivOther, "r", LoopbackSearchAddress(8080));
    QCOMPARE(document.Get(0), QByteArray("<tr><td align=center>a.ru</td><td align=center><a "
                                         "href=\"http://127.0.0.1:8080/yandsearch?text=&site="
                                         "a.ru&ras=1&site_manually=true\"> r</a></td></tr>"));
}

void TestReportDocument::lockedFileIsLeftAloneAndTheRowStays() {
    ReportFolder folder;
    LineList document;
    BeginReport(document);
    AddReportRow(document, "a.ru", ivOther, "first");
    QVERIFY(!Write(document));
    const QByteArray before = ReadWholeFile(folder.ReportPath());

    // Taken after a good write, so that there are earlier contents to compare with once the second
    // write is refused.
    FileLock lock(folder.ReportPath());
    QVERIFY(lock.Held());
    AddReportRow(document, "b.ru", ivOther, "second");
    const std::optional<FileFailure> failure = Write(document);
    // Released before any check, so that the file can be read and the later write can succeed.
    lock.Release();
    QVERIFY(failure);
    // The refusal comes at the create step, before any output, which is why the old contents
    // survive.
    QCOMPARE(failure->step, FileStep::Create);
    // No full stop at the end here, while the message the window shows has one.
    QCOMPARE(MessageOf(failure), "Cannot create file \"" + folder.ReportPath() +
                                     "\". Resource temporarily unavailable");
    QCOMPARE(ReadWholeFile(folder.ReportPath()), before);
    // Head, table tag and two rows: the refused row stays in the document and goes out with the
    // next write.
    QCOMPARE(document.Count(), 4);

    // The next tick asks for the same site again; the file then shows both tries.
    AddReportRow(document, "b.ru", ivOther, "second");
    QVERIFY(!Write(document));
    const QByteArray after = ReadWholeFile(folder.ReportPath());
    QCOMPARE(after, document.Text());
    // One row for a.ru and two for b.ru, from the refused attempt and the repeated one.
    QCOMPARE(after.count("<tr>"), 3);
    QCOMPARE(after.count("<td align=center>b.ru</td>"), 2);
}

void TestReportDocument::unwritableFolder_data() {
    QTest::addColumn<QString>("sub");          // TMPDIR below the temporary folder
    QTest::addColumn<bool>("reportIsAFolder"); // a folder stands at the report path
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing folder") << "missing" << false << "No such file or directory";
}

void TestReportDocument::unwritableFolder() {
    QFETCH(QString, sub);
    QFETCH(bool, reportIsAFolder);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    // An empty sub means the temporary folder itself; otherwise TMPDIR names a path below it,
    // which this test does not create.
    const QString folderPath = sub.isEmpty() ? dir.path() : dir.filePath(sub);
    const QByteArray tmpdir = QFile::encodeName(folderPath);
    ScopedEnv env("TMPDIR", &tmpdir);
    if (reportIsAFolder)
        QVERIFY(QDir(folderPath).mkdir("rivezavirirozo.html"));

    LineList document;
    BeginReport(document);
    AddReportRow(document, "a.ru", ivOther, "r");
    const std::optional<FileFailure> failure = Write(document);
    QVERIFY(failure);
    QCOMPARE(failure->step, FileStep::Create);
    QCOMPARE(MessageOf(failure),
             "Cannot create file \"" + folderPath + "/rivezavirirozo.html\". " + reason);
    // A failed write leaves the document as it was: head, table tag and one row.
    QCOMPARE(document.Count(), 3);
}

void TestReportDocument::reportFileIsPrivate() {
    ReportFolder folder;
    // With an empty mask nothing is taken off the requested mode, so the file is private only if
    // it was asked to be. The mask belongs to the whole process, so it is put back before the
    // first check that could leave the test.
    const mode_t oldMask = ::umask(0);
    LineList document;
    BeginReport(document);
    AddReportRow(document, "a.ru", ivOther, "r");
    const std::optional<FileFailure> failure = Write(document);
    ::umask(oldMask);
    QCOMPARE(MessageOf(failure), QString());
    // Mode 0600 shows as four flags, because Qt reports the owner's rights and also those of the
    // current user, who is the owner here.
    QCOMPARE(QFileInfo(folder.ReportPath()).permissions(),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

void TestReportDocument::reportFileName_data() {
    QTest::addColumn<bool>("set");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("name");
    // Unset and empty must both fall back to /tmp; an empty value taken literally would put the
    // report in the root folder.
    QTest::newRow("unset") << false << QByteArray() << QByteArray("/tmp/rivezavirirozo.html");
    QTest::newRow("empty") << true << QByteArray("") << QByteArray("/tmp/rivezavirirozo.html");
    // The slash must not be doubled. The folder need not exist, as only the name is worked out.
    QTest::newRow("trailing slash")
        << true << QByteArray("/var/y/") << QByteArray("/var/y/rivezavirirozo.html");
}

void TestReportDocument::reportFileName() {
    QFETCH(bool, set);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, name);
    // A null pointer stands for an unset variable, while a pointer to an empty value sets it to
    // nothing; the first two rows differ only in this.
    ScopedEnv env("TMPDIR", set ? &value : nullptr);
    QCOMPARE(ReportFileName(), name);
}

// No widgets are used, so the test runs without a display.
QTEST_GUILESS_MAIN(TestReportDocument)
#include "tst_report_document.moc"
