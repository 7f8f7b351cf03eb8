// The program end to end: the real window asks a loopback stand-in for the
// search service about each site, and the view shows the report growing by one
// coloured row per site. The checks are on what the view shows; a mark left in
// the page tells whether it has been replaced since (a load of the file anew
// would look the same, so only the mark can tell the view was left alone).
#include "tests/app/window_fixture.h"

#include "app/main_window.h"
#include "tests/support/page_script.h"
#include "tests/support/file_faults.h"
#include "tests/support/scripted_server.h"

#include <QSemaphore>

namespace {

constexpr int kLoadTimeoutMs = 30000;

// The two phrases as the service sends them, in UTF-8.
const QByteArray kOnePage = "\xD0\xBD\xD0\xB0\xD1\x88\xD0\xBB\xD0\xB0\xD1\x81\xD1\x8C\x20\x31\x20"
                            "\xD1\x81\xD1\x82\xD1\x80\xD0\xB0\xD0\xBD\xD0\xB8\xD1\x86\xD0\xB0";
const QByteArray kNothingFound = "\xD0\xBD\xD0\xB8\xD1\x87\xD0\xB5\xD0\xB3\xD0\xBE\x20\xD0\xBD\xD0"
                                 "\xB5\x20\xD0\xBD\xD0\xB0\xD0\xB9\xD0\xB4\xD0\xB5\xD0\xBD\xD0\xBE";
const QByteArray kOther = "42 results";

const QString kYellow = QStringLiteral("rgb(255, 255, 0)");
const QString kSalmon = QStringLiteral("rgb(255, 130, 100)");
const QString kNoColour = QStringLiteral("rgba(0, 0, 0, 0)");

QByteArray SiteOf(const QByteArray& requestHead) {
    const qsizetype start = requestHead.indexOf("site=") + 5;
    return requestHead.mid(start, requestHead.indexOf('&', start) - start);
}

// A search page whose eighth line is the given result line.
QByteArray SearchPage(const QByteArray& resultLine) {
    return "<html>\n<head>\n<title>search</title>\n</head>\n<body>\n<div>\n<p>\n" + resultLine +
           "\n</p>\n</div>\n</body>\n</html>\n";
}

// The row the view should show for a site with the given result line.
QString ShownRow(const QByteArray& site, const QByteArray& resultLine, const QString& colour) {
    return QString::fromLocal8Bit(site) + QStringLiteral("| ") + QString::fromUtf8(resultLine) +
           QLatin1Char('|') + colour;
}

// The stand-in answers each site by its name, but only when the test lets the
// next request through: the test can look at the view after every site before
// the next one may change it.
class GatedSearchService {
public:
    GatedSearchService() {
        server_.SetHandler([this](const QByteArray& head) {
            // Bounded, so that a failing test cannot hang the server's thread.
            gate_.tryAcquire(1, 120000);
            const QByteArray site = SiteOf(head);
            QByteArray result = kOther;
            if (site.startsWith("one"))
                result = kOnePage;
            else if (site.startsWith("none"))
                result = kNothingFound;
            return ScriptedServer::Step{ScriptedServer::Ok(SearchPage(result))};
        });
    }
    ~GatedSearchService() { gate_.release(1000); }

    void LetOneThrough() { gate_.release(); }
    const ScriptedServer& Server() const { return server_; }

    QByteArrayList SitesAsked() const {
        QByteArrayList sites;
        for (const QByteArray& head : server_.Requests())
            sites << SiteOf(head);
        return sites;
    }

private:
    QSemaphore gate_;
    ScriptedServer server_;
};

struct RunningWindow {
    explicit RunningWindow(const SearchAddress& address) : form(address) {
        form.WebBrowser1->SetLinkOpener([](const QUrl&) {});
        // The test holds requests back while it looks at the view.
        form.IdHTTP1->SetReadTimeout(std::chrono::minutes(3));
        form.Edit1->SetText(QStringLiteral("1"));
    }
    QStringList Rows() { return ReportRows(form.WebBrowser1->page()); }
    bool MarkPage() {
        return RunPageScript(form.WebBrowser1->page(), "window.testMark = 'kept'") ==
               QVariant(QStringLiteral("kept"));
    }
    bool PageStillMarked() {
        return RunPageScript(form.WebBrowser1->page(), "window.testMark === 'kept'").toBool();
    }

    TForm1 form;
};

} // namespace

class TstEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void reportGrowsInTheViewSiteBySite();
    void failedWriteDoesNotReachTheView();
};

void TstEndToEnd::reportGrowsInTheViewSiteBySite() {
    WindowFolders folders;
    GatedSearchService service;
    RunningWindow window(service.Server().Address());
    TForm1& form = window.form;
    form.Memo2->setPlainText(QStringLiteral("one.example\nnone.example\nother.example\n"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    const QStringList expected = {
        ShownRow("one.example", kOnePage, kYellow),
        ShownRow("none.example", kNothingFound, kSalmon),
        ShownRow("other.example", kOther, kNoColour),
    };
    QTest::mouseClick(form.Button10, Qt::LeftButton);
    for (int k = 1; k <= expected.size(); ++k) {
        service.LetOneThrough();
        QTRY_COMPARE_WITH_TIMEOUT(window.Rows(), expected.mid(0, k), kLoadTimeoutMs);
    }
    QVERIFY(window.MarkPage());

    QTRY_VERIFY_WITH_TIMEOUT(form.Button10->isEnabled(), kLoadTimeoutMs);
    QVERIFY(folders.Report().endsWith("</table>\r\n"));
    QCOMPARE(service.SitesAsked(),
             (QByteArrayList{"one.example", "none.example", "other.example"}));
    // The closing line is not shown again: the view keeps the last site's page.
    QTest::qWait(1500);
    QVERIFY(window.PageStillMarked());
    QCOMPARE(window.Rows(), expected);
    QCOMPARE(form.WebBrowser1->url(), QUrl::fromLocalFile(folders.ReportPath()));
}

void TstEndToEnd::failedWriteDoesNotReachTheView() {
    WindowFolders folders;
    GatedSearchService service;
    RunningWindow window(service.Server().Address());
    TForm1& form = window.form;
    form.Memo2->setPlainText(QStringLiteral("one.example\nnone.example\n"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QTest::mouseClick(form.Button10, Qt::LeftButton);
    service.LetOneThrough();
    const QString first = ShownRow("one.example", kOnePage, kYellow);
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
    const QString second = ShownRow("none.example", kNothingFound, kSalmon);
    QTRY_COMPARE_WITH_TIMEOUT(window.Rows(), (QStringList{first, second, second}), kLoadTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(form.Button10->isEnabled(), kLoadTimeoutMs);
    QTest::qWait(500);
    QCOMPARE(window.Rows(), (QStringList{first, second, second}));
    QCOMPARE(service.SitesAsked(), (QByteArrayList{"one.example", "none.example", "none.example"}));
}

INDEXCHECK_WINDOW_TEST_MAIN(TstEndToEnd)
#include "tst_end_to_end.moc"
