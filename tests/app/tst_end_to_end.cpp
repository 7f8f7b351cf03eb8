// The program end to end: the real window asks a loopback stand-in for the
// search service about each site, and the view shows the report growing by one
// coloured row per site. The checks are on what the view shows; a mark left in
// the page tells whether it has been replaced since (a load of the file anew
// would look the same, so only the mark can tell the view was left alone).
#include "app/main_window.h"
#include "tests/support/file_faults.h"
#include "tests/support/gated_search_service.h"
#include "tests/support/page_script.h"
#include "tests/support/search_phrases.h"
#include "tests/support/user_locale.h"
#include "tests/support/window_driver.h"
#include "tests/support/window_fixture.h"

#include "report/report_navigation.h"

#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>

#include <csignal>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kLoadTimeoutMs = 30000;

// What GatedSearchService answers a site whose name tells no verdict.
const QByteArray kOther = "42 results";

const QString kYellow = QStringLiteral("rgb(255, 255, 0)");
const QString kSalmon = QStringLiteral("rgb(255, 130, 100)");
const QString kNoColour = QStringLiteral("rgba(0, 0, 0, 0)");

// A blank and non-ASCII letters in the temporary folder's name: the page's
// address must still be recognised as the report file.
const QString kFolderToRecognise = QStringLiteral("/отчёт view-XXXXXX");

// A page whose result line tells no verdict.
const QByteArray kNoVerdictPage = "1\n2\n3\n4\n5\n6\n7\nresult\n";

// The row the view should show for a site with the given result line.
QString ShownRow(const QByteArray& site, const QByteArray& resultLine, const QString& colour) {
    return QString::fromLocal8Bit(site) + QStringLiteral("| ") + QString::fromUtf8(resultLine) +
           QLatin1Char('|') + colour;
}

// The window set for a run the test watches in its view.
struct RunningWindow {
    explicit RunningWindow(TForm1& window) : form(window) {
        form.WebBrowser1->SetLinkOpener([](const QUrl&) {});
        // The test holds requests back while it looks at the view.
        form.IdHTTP1->SetReadTimeout(std::chrono::minutes(3));
        form.Edit1->SetText(QStringLiteral("1"));
    }
    QStringList Rows() { return ReportRows(form.WebBrowser1->page()); }
    QStringList Sites() { return ReportSites(form.WebBrowser1->page()); }
    bool MarkPage() { return ::MarkPage(form.WebBrowser1->page()); }
    bool PageStillMarked() { return ::PageStillMarked(form.WebBrowser1->page()); }
    // Once the run has ended and every event it left has been handled: the
    // page has been neither loaded anew nor replaced since the mark.
    bool PageLeftAlone(const QSignalSpy& loads) {
        QCoreApplication::processEvents();
        return PageStillMarked() && loads.isEmpty() && !form.WebBrowser1->page()->isLoading();
    }

    TForm1& form;
};

} // namespace

class TstEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void reportGrowsInTheViewSiteBySite();
    void laterRowsOfARunJoinThePageInPlace();
    void rendererGoneAfterTheRun();
    void failedWriteDoesNotReachTheView();
    void reportShownFromATemporaryFolderWithDots_data();
    void reportShownFromATemporaryFolderWithDots();
    void reportShownFromAFolderNamedInTheLocaleEncoding_data();
    void reportShownFromAFolderNamedInTheLocaleEncoding();
};

void TstEndToEnd::reportGrowsInTheViewSiteBySite() {
    WindowOver<GatedSearchService> fixture;
    auto& [folders, service, form] = fixture;
    RunningWindow window(form);
    form.Memo2->setPlainText(QStringLiteral("one.example\nnone.example\nother.example\n"));
    QVERIFY(ShowWindow(form));

    const QStringList expected = {
        ShownRow("one.example", kOnePagePhrase, kYellow),
        ShownRow("none.example", kNothingFoundPhrase, kSalmon),
        ShownRow("other.example", kOther, kNoColour),
    };
    QTest::mouseClick(form.Button10, Qt::LeftButton);
    for (int k = 1; k <= expected.size(); ++k) {
        service.LetOneThrough();
        QTRY_COMPARE_WITH_TIMEOUT(window.Rows(), expected.mid(0, k), kLoadTimeoutMs);
    }
    QVERIFY(window.MarkPage());
    QSignalSpy loads(form.WebBrowser1->page(), &QWebEnginePage::loadStarted);

    QTRY_VERIFY_WITH_TIMEOUT(form.Button10->isEnabled(), kLoadTimeoutMs);
    QVERIFY(folders.Report().endsWith("</table>\r\n"));
    QCOMPARE(service.SitesAsked(),
             (QList<QByteArray>{"one.example", "none.example", "other.example"}));
    // The closing line is not shown again: the view keeps the last site's page.
    QVERIFY(window.PageLeftAlone(loads));
    QCOMPARE(window.Rows(), expected);
    QCOMPARE(form.WebBrowser1->url(), QUrl::fromLocalFile(folders.ReportPath()));
}

// A run's first row comes with a load of the file, each later one joins the
// page in place, and the next run's report, which starts afresh, is loaded
// whole.
void TstEndToEnd::laterRowsOfARunJoinThePageInPlace() {
    WindowOver<ScriptedServer> fixture(QDir::tempPath() + kFolderToRecognise);
    auto& [folders, server, form] = fixture;
    server.SetHandler(AnswerEachAtOnce(kNoVerdictPage));
    RunningWindow window(form);
    QVERIFY(ShowWindow(form));

    // The first row comes a second before the next: the page is marked in
    // between, and a load of the file would take the mark away.
    QVERIFY(StartRunOver(form, "a.example\nb.example\nc.example\n"));
    QTRY_COMPARE_WITH_TIMEOUT(window.Sites(), QStringList{"a.example"}, kLoadTimeoutMs);
    QVERIFY(window.MarkPage());
    QVERIFY(AwaitRunFinished(form, kLoadTimeoutMs));
    QTRY_COMPARE_WITH_TIMEOUT(window.Sites(), (QStringList{"a.example", "b.example", "c.example"}),
                              kLoadTimeoutMs);
    QVERIFY(window.PageStillMarked());

    QVERIFY(RunOver(form, "a.example\nx.example\n", kLoadTimeoutMs));
    QTRY_COMPARE_WITH_TIMEOUT(window.Sites(), (QStringList{"a.example", "x.example"}),
                              kLoadTimeoutMs);
    QVERIFY(!window.PageStillMarked());
}

// The run is over and its last rows are on screen when the renderer dies;
// they come back with nothing more from the window.
void TstEndToEnd::rendererGoneAfterTheRun() {
    WindowOver<ScriptedServer> fixture(QDir::tempPath() + kFolderToRecognise);
    auto& [folders, server, form] = fixture;
    server.SetHandler(AnswerEachAtOnce(kNoVerdictPage));
    RunningWindow window(form);
    QVERIFY(ShowWindow(form));
    TWebBrowser& view = *form.WebBrowser1;
    QSignalSpy gone(view.page(), &QWebEnginePage::renderProcessTerminated);
    const std::shared_ptr<bool> settled = WatchSettled(view);
    QVERIFY(RunOver(form, "a.example\nb.example\n", kLoadTimeoutMs));
    const QStringList sites = {"a.example", "b.example"};
    QTRY_COMPARE_WITH_TIMEOUT(window.Sites(), sites, kLoadTimeoutMs);

    const qint64 renderer = view.page()->renderProcessPid();
    QVERIFY(renderer > 0);
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    QCOMPARE(::kill(static_cast<pid_t>(renderer), SIGKILL), 0);
    // A page without its renderer answers no script: wait for the load.
    QVERIFY(QTest::qWaitFor([&] { return gone.count() == 1 && !loaded.isEmpty() && *settled; },
                            kLoadTimeoutMs));
    QCOMPARE(window.Sites(), sites);
    QVERIFY(view.page()->renderProcessPid() != renderer);
}

void TstEndToEnd::failedWriteDoesNotReachTheView() {
    WindowOver<GatedSearchService> fixture;
    auto& [folders, service, form] = fixture;
    RunningWindow window(form);
    form.Memo2->setPlainText(QStringLiteral("one.example\nnone.example\n"));
    QVERIFY(ShowWindow(form));

    QTest::mouseClick(form.Button10, Qt::LeftButton);
    service.LetOneThrough();
    const QString first = ShownRow("one.example", kOnePagePhrase, kYellow);
    QTRY_COMPARE_WITH_TIMEOUT(window.Rows(), QStringList{first}, kLoadTimeoutMs);
    QVERIFY(window.MarkPage());

    // While the message of the failed write is up, the view must still show
    // the very page it showed before: not pointed at the file again.
    QStringList rowsWhileShown;
    bool markedWhileShown = false;
    MessageBoxWatcher watcher(1500, [&] {
        rowsWhileShown = window.Rows();
        markedWhileShown = window.PageStillMarked();
    });
    FileLock lock(folders.ReportPath());
    QVERIFY(lock.Held());
    service.LetOneThrough();
    QTRY_COMPARE_WITH_TIMEOUT(watcher.Seen().size(), 1, kLoadTimeoutMs);
    QVERIFY2(watcher.Texts().first().startsWith(QStringLiteral("Cannot create file \"")),
             qPrintable(watcher.Texts().first()));
    QTRY_COMPARE_WITH_TIMEOUT(rowsWhileShown, QStringList{first}, kLoadTimeoutMs);
    QVERIFY(markedWhileShown);
    QCOMPARE(window.Rows(), QStringList{first});

    // Once the file is free the same site is asked again, and the report holds
    // a row for each attempt.
    lock.Release();
    service.LetOneThrough();
    const QString second = ShownRow("none.example", kNothingFoundPhrase, kSalmon);
    QTRY_COMPARE_WITH_TIMEOUT(window.Rows(), (QStringList{first, second, second}), kLoadTimeoutMs);
    QVERIFY(window.MarkPage());
    QSignalSpy loads(form.WebBrowser1->page(), &QWebEnginePage::loadStarted);
    QTRY_VERIFY_WITH_TIMEOUT(form.Button10->isEnabled(), kLoadTimeoutMs);
    QVERIFY(window.PageLeftAlone(loads));
    QCOMPARE(window.Rows(), (QStringList{first, second, second}));
    QCOMPARE(service.SitesAsked(),
             (QList<QByteArray>{"one.example", "none.example", "none.example"}));
}

void TstEndToEnd::reportShownFromATemporaryFolderWithDots_data() {
    // "@" stands for a private folder; the current folder is its a/b, and the
    // report is expected in its a/b/t or a/t or x/t.
    QTest::addColumn<QByteArray>("tmpdir");
    QTest::addColumn<QString>("reportFolder");
    QTest::newRow("the current folder") << QByteArray("t/.") << QStringLiteral("a/b/t");
    QTest::newRow("a dot alone") << QByteArray(".") << QStringLiteral("a/b");
    QTest::newRow("up and down") << QByteArray("../t") << QStringLiteral("a/t");
    QTest::newRow("absolute with a dot part") << QByteArray("@/x/./t") << QStringLiteral("x/t");
    QTest::newRow("absolute with doubled slashes")
        << QByteArray("@//x/y/..//t/") << QStringLiteral("x/t");
}

// The file the view is pointed at is the file written, by the name the view's
// engine makes of it: a temporary folder given with dots still shows the rows.
void TstEndToEnd::reportShownFromATemporaryFolderWithDots() {
    QFETCH(QByteArray, tmpdir);
    QFETCH(QString, reportFolder);

    QTemporaryDir root;
    const QDir base(root.path());
    for (const char* folder : {"a/b/t", "a/t", "x/t", "x/y"})
        QVERIFY(base.mkpath(QString::fromLatin1(folder)));
    const QString reportPath = base.filePath(reportFolder + QStringLiteral("/rivezavirirozo.html"));
    tmpdir.replace('@', QFile::encodeName(root.path()));
    ScopedEnv temp("TMPDIR", &tmpdir);
    ScopedCurrentFolder current(base.filePath(QStringLiteral("a/b")));

    GatedSearchService service;
    TForm1 form(AddressOf(service));
    RunningWindow window(form);
    form.Memo2->setPlainText(QStringLiteral("one.example\n"));
    QVERIFY(ShowWindow(form));
    QTest::mouseClick(form.Button10, Qt::LeftButton);
    service.LetOneThrough();
    QTRY_COMPARE_WITH_TIMEOUT(window.Rows(),
                              QStringList{ShownRow("one.example", kOnePagePhrase, kYellow)},
                              kLoadTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(form.Button10->isEnabled(), kLoadTimeoutMs);
    QCOMPARE(form.WebBrowser1->url(), QUrl::fromLocalFile(reportPath));
    QVERIFY(ReadWholeFile(reportPath).endsWith("</table>\r\n"));
}

void TstEndToEnd::reportShownFromAFolderNamedInTheLocaleEncoding_data() {
    QTest::addColumn<QByteArray>("language"); // empty: the locale the test runs in
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("folder");
    // "врем" in each encoding.
    QTest::newRow("KOI8-R") << QByteArray("ru_RU") << QByteArray("KOI8-R")
                            << QByteArray("koi_\xd7\xd2\xc5\xcd");
    QTest::newRow("CP1251") << QByteArray("ru_RU") << QByteArray("CP1251")
                            << QByteArray("cp_\xe2\xf0\xe5\xec");
    QTest::newRow("bytes that are no UTF-8") << QByteArray() << QByteArray() << QByteArray("t\xff");
}

// A temporary folder named in the locale's own encoding (or in bytes that are
// no UTF-8 at all) holds the report, and the view shows it from there, the
// rows joining the page in place.
void TstEndToEnd::reportShownFromAFolderNamedInTheLocaleEncoding() {
    QFETCH(QByteArray, language);
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, folder);
    std::optional<UserLocale> locale;
    if (!language.isEmpty()) {
        locale.emplace(language, encoding);
        if (!locale->Problem().isEmpty())
            QSKIP(qPrintable(locale->Problem()));
    }
    QTemporaryDir root;
    const QByteArray tmpdir = QFile::encodeName(root.path()) + '/' + folder;
    const QByteArray reportPath = tmpdir + "/rivezavirirozo.html";
    QCOMPARE(::mkdir(tmpdir.constData(), 0700), 0);
    // QTemporaryDir cannot remove what it cannot name.
    const auto removed = qScopeGuard([&] {
        ::unlink(reportPath.constData());
        ::rmdir(tmpdir.constData());
    });
    ScopedEnv temp("TMPDIR", &tmpdir);
    ScopedCurrentFolder current(root.path());

    GatedSearchService service;
    TForm1 form(AddressOf(service));
    RunningWindow window(form);
    form.Memo2->setPlainText(QStringLiteral("one.example\nother.example\n"));
    QVERIFY(ShowWindow(form));
    MessageBoxWatcher watcher;
    QTest::mouseClick(form.Button10, Qt::LeftButton);
    service.LetOneThrough();
    const QStringList first = {ShownRow("one.example", kOnePagePhrase, kYellow)};
    QTRY_COMPARE_WITH_TIMEOUT(window.Rows(), first, kLoadTimeoutMs);
    QCOMPARE(FileOfAddress(form.WebBrowser1->url()), reportPath);
    QVERIFY(window.MarkPage());
    service.LetOneThrough();
    QTRY_COMPARE_WITH_TIMEOUT(window.Rows(),
                              first + QStringList{ShownRow("other.example", kOther, kNoColour)},
                              kLoadTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(form.Button10->isEnabled(), kLoadTimeoutMs);
    QVERIFY(window.PageStillMarked());
    QVERIFY2(watcher.Seen().isEmpty(), qPrintable(watcher.Texts().join('\n')));
    QVERIFY(ReadWholeFileAt(reportPath).endsWith("</table>\r\n"));
}

INDEXCHECK_WINDOW_TEST_MAIN(TstEndToEnd)
#include "tst_end_to_end.moc"
