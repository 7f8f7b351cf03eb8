// The report view: blank until the first ShowReport, the file's new content at
// every call though the path stays the same (rows added to the page in place
// when that is all that changed, the whole file loaded anew otherwise, the
// same to see either way), and followed links handed to the user's browser
// while the view keeps the report.
#include "common/platform.h"
#include "report/report_document.h"
#include "report/report_update.h"
#include "report/report_view.h"
#include "tests/report/page_script.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

constexpr int kLoadTimeoutMs = 30000;

const QByteArray kHead = "<html><head><meta http-equiv=\"content-type\" "
                         "content=\"text/html;charset=utf-8\"></head>\r\n<table border=1>\r\n";

QByteArray Row(const QByteArray& site, const QByteArray& linkAttributes = {}) {
    return "<tr><td align=center>" + site + "</td><td align=center><a href=\"http://127.0.0.1:9/" +
           "yandsearch?text=&site=" + site + "&ras=1&site_manually=true\"" + linkAttributes +
           "> x</a></td></tr>\r\n";
}

void WriteReportFile(const QByteArray& bytes) {
    WriteWholeFile(ReportFileName(), bytes, FileWriteMode::Plain);
}

// What a view that loads the file whole shows of it.
QStringList RowsOfFreshLoad() {
    TWebBrowser view;
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    view.resize(753, 337);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return {QStringLiteral("window not shown")};
    ShowReport(view);
    if (!QTest::qWaitFor([&] { return !loaded.isEmpty(); }, kLoadTimeoutMs))
        return {QStringLiteral("not loaded")};
    return ReportRows(view.page());
}

// A mark left in the page: gone once the page is replaced by a load, kept
// while rows are added to it.
bool MarkPage(TWebBrowser& view) {
    return RunPageScript(view.page(), "window.testMark = 'kept'") == QVariant("kept");
}
bool PageStillMarked(TWebBrowser& view) {
    return RunPageScript(view.page(), "window.testMark === 'kept'").toBool();
}

// First cells of the rows the view shows.
QStringList ShownSites(TWebBrowser& view) {
    QStringList sites;
    for (const QString& row : ReportRows(view.page()))
        sites << row.section(QLatin1Char('|'), 0, 0);
    return sites;
}

} // namespace

class TstReportView : public QObject {
    Q_OBJECT

private slots:
    // First: it changes the process's effective user, which is safe only
    // before Qt WebEngine has started its threads.
    void sandboxSwitchedOffOnlyForRoot();

    void init();
    void cleanup();

    void showsNothingBeforeFirstReport();
    void sameAddressShowsNewContentEveryTime();
    void appendedRowsJoinThePageInPlace();
    void otherChangesLoadTheWholeFile_data();
    void otherChangesLoadTheWholeFile();
    void shownAgainWhileStillLoading();
    void followedLinkGoesToBrowser_data();
    void followedLinkGoesToBrowser();

private:
    std::unique_ptr<QTemporaryDir> tmp_;
    std::unique_ptr<ScopedEnv> tmpdirEnv_;
};

void TstReportView::init() {
    tmp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp_->isValid());
    const QByteArray folder = QFile::encodeName(tmp_->path());
    tmpdirEnv_ = std::make_unique<ScopedEnv>("TMPDIR", &folder);
}

void TstReportView::cleanup() {
    tmpdirEnv_.reset();
    tmp_.reset();
}

void TstReportView::sandboxSwitchedOffOnlyForRoot() {
    const char* const name = "QTWEBENGINE_DISABLE_SANDBOX";
    ScopedEnv restore(name, nullptr);
    const uid_t user = ::geteuid();
    const uid_t nobody = 65534;

    if (user != 0) {
        DisableWebEngineSandboxWhenRoot();
        QVERIFY(!qEnvironmentVariableIsSet(name));
        return;
    }
    QCOMPARE(::seteuid(nobody), 0);
    DisableWebEngineSandboxWhenRoot();
    const bool setForOther = qEnvironmentVariableIsSet(name);
    QCOMPARE(::seteuid(0), 0);
    QVERIFY(!setForOther);

    DisableWebEngineSandboxWhenRoot();
    QCOMPARE(qgetenv(name), QByteArray("1"));
}

void TstReportView::showsNothingBeforeFirstReport() {
    WriteReportFile(kHead + Row("already.there"));
    TWebBrowser view;
    QSignalSpy loads(&view, &QWebEngineView::loadStarted);
    view.resize(753, 337);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Give a stray start-up load time to begin; none may.
    QTest::qWait(1000);
    QCOMPARE(loads.count(), 0);
    QVERIFY(view.url().isEmpty());
    QCOMPARE(RunPageScript(view.page(), "document.querySelectorAll('tr').length").toInt(), 0);
}

void TstReportView::sameAddressShowsNewContentEveryTime() {
    TWebBrowser view;
    view.resize(753, 337);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // Written in quick succession: the second file has the same size as the
    // first and, likely, the same modification time, so neither may serve to
    // decide that the file is unchanged.
    const QList<QPair<QByteArray, QStringList>> versions = {
        {kHead + Row("first.example"), {"first.example"}},
        {kHead + Row("other.example"), {"other.example"}},
        {kHead + Row("other.example") + Row("third.example") + Row("fourth.example"),
         {"other.example", "third.example", "fourth.example"}},
        {kHead + Row("back.to.one"), {"back.to.one"}},
    };
    for (const auto& [bytes, sites] : versions) {
        WriteReportFile(bytes);
        ShowReport(view);
        QTRY_COMPARE_WITH_TIMEOUT(ShownSites(view), sites, kLoadTimeoutMs);
    }
    QCOMPARE(view.url(), QUrl::fromLocalFile(QString::fromLocal8Bit(ReportFileName())));
}

void TstReportView::appendedRowsJoinThePageInPlace() {
    TWebBrowser view;
    QSignalSpy loads(&view, &QWebEngineView::loadStarted);
    view.resize(753, 337);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    QByteArray report = kHead + Row("first.example");
    WriteReportFile(report);
    ShowReport(view);
    QTRY_COMPARE_WITH_TIMEOUT(ShownSites(view), QStringList{"first.example"}, kLoadTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(loads.count(), 1, kLoadTimeoutMs);
    QVERIFY(MarkPage(view));

    // One row at a time as a run adds them, then two at once as after a
    // failed write. The text is what the row builder makes of markup, quotes,
    // backslashes and line separators: it must stay text.
    const QByteArray tricky = "<tr><td align=center>&lt;script&gt;document.title = 1&lt;/script&gt;"
                              "</td><td align=center bgcolor=FF8264><a href=\"http://127.0.0.1:9/"
                              "yandsearch?text=&site=x&ras=1&site_manually=true\"> "
                              "'); document.title = 'injected'; (' &quot;]); \\ "
                              "\xe2\x80\xa8 \xd0\xbd\xd0\xb0</a></td></tr>\r\n";
    const QList<QByteArray> additions = {
        Row("second.example"),
        Row("yellow.example", " bgcolor=yellow"),
        tricky + Row("last.example"),
    };
    for (const QByteArray& added : additions) {
        report += added;
        WriteReportFile(report);
        ShowReport(view);
        const QStringList expected = RowsOfFreshLoad();
        QCOMPARE(expected.size(), CountReportRows(report));
        QTRY_COMPARE_WITH_TIMEOUT(ReportRows(view.page()), expected, kLoadTimeoutMs);
    }
    QTest::qWait(500);
    QVERIFY(PageStillMarked(view));
    QCOMPARE(loads.count(), 1);
    QCOMPARE(RunPageScript(view.page(), "document.title").toString(), QString());
    QCOMPARE(view.url(), QUrl::fromLocalFile(QString::fromLocal8Bit(ReportFileName())));
}

void TstReportView::otherChangesLoadTheWholeFile_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    const QByteArray two = kHead + Row("a.example") + Row("b.example");
    QTest::newRow("new run") << two << kHead + Row("c.example");
    QTest::newRow("new run, same size") << two << kHead + Row("x.example") + Row("y.example");
    QTest::newRow("new run, more rows") << two << kHead + Row("c.example") + two.mid(kHead.size());
    QTest::newRow("closing line") << two << two + "</table>\r\n";
    QTest::newRow("line that is not a row")
        << two << two + "<tr><td>x</td></tr></table><p>after the table</p>\r\n";
    QTest::newRow("last line unfinished") << two << two + Row("c.example").chopped(2);
}

void TstReportView::otherChangesLoadTheWholeFile() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    TWebBrowser view;
    QSignalSpy loads(&view, &QWebEngineView::loadFinished);
    view.resize(753, 337);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    WriteReportFile(before);
    ShowReport(view);
    QTRY_COMPARE_WITH_TIMEOUT(loads.count(), 1, kLoadTimeoutMs);
    QVERIFY(MarkPage(view));

    WriteReportFile(after);
    ShowReport(view);
    QTRY_COMPARE_WITH_TIMEOUT(loads.count(), 2, kLoadTimeoutMs);
    QVERIFY(!PageStillMarked(view));
    QCOMPARE(ReportRows(view.page()), RowsOfFreshLoad());
}

void TstReportView::shownAgainWhileStillLoading() {
    TWebBrowser view;
    QSignalSpy loads(&view, &QWebEngineView::loadStarted);
    view.resize(753, 337);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // Ticks a few milliseconds apart: the page is still loading the file when
    // the next version comes.
    QByteArray report = kHead;
    QStringList sites;
    for (int i = 0; i < 5; ++i) {
        sites << QStringLiteral("s%1.example").arg(i);
        report += Row(sites.last().toLatin1());
        WriteReportFile(report);
        ShowReport(view);
        QTest::qWait(i % 2 == 0 ? 0 : 5);
    }
    QTRY_COMPARE_WITH_TIMEOUT(ShownSites(view), sites, kLoadTimeoutMs);

    // Once it has settled, a row is added in place again.
    QTest::qWait(500);
    QVERIFY(MarkPage(view));
    const int loadsSoFar = loads.count();
    report += Row("after.example");
    WriteReportFile(report);
    ShowReport(view);
    sites << QStringLiteral("after.example");
    QTRY_COMPARE_WITH_TIMEOUT(ShownSites(view), sites, kLoadTimeoutMs);
    QVERIFY(PageStillMarked(view));
    QCOMPARE(loads.count(), loadsSoFar);
}

void TstReportView::followedLinkGoesToBrowser_data() {
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QUrl>("opened");

    const QUrl search(
        "http://127.0.0.1:9/yandsearch?text=&site=a.example&ras=1&site_manually=true");
    QTest::newRow("click") << kHead + Row("a.example") << Qt::LeftButton << search;
    QTest::newRow("new window") << kHead + Row("a.example", " target=_blank") << Qt::LeftButton
                                << search;
    QTest::newRow("middle click") << kHead + Row("a.example") << Qt::MiddleButton << search;
    QTest::newRow("not a web address")
        << kHead + "<tr><td>a</td><td><a href=\"file:///etc/hostname\"> x</a></td></tr>\r\n"
        << Qt::LeftButton << QUrl();
}

void TstReportView::followedLinkGoesToBrowser() {
    QFETCH(QByteArray, report);
    QFETCH(Qt::MouseButton, button);
    QFETCH(QUrl, opened);

    TWebBrowser view;
    QList<QUrl> openedUrls;
    view.SetLinkOpener([&](const QUrl& url) { openedUrls << url; });
    view.resize(753, 337);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    WriteReportFile(report);
    ShowReport(view);
    QTRY_COMPARE_WITH_TIMEOUT(ShownSites(view).size(), 1, kLoadTimeoutMs);
    const QUrl reportUrl = view.url();

    const QVariantList centre =
        RunPageScript(view.page(), "var r = document.querySelector('a').getBoundingClientRect();"
                                   "[r.left + r.width / 2, r.top + r.height / 2]")
            .toList();
    QCOMPARE(centre.size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(view.focusProxy() != nullptr, kLoadTimeoutMs);
    QTest::mouseClick(view.focusProxy(), button, {},
                      QPoint(qRound(centre[0].toDouble()), qRound(centre[1].toDouble())));

    if (opened.isValid()) {
        QTRY_COMPARE_WITH_TIMEOUT(openedUrls, QList<QUrl>{opened}, kLoadTimeoutMs);
    } else {
        // Nothing to wait for: give a wrong hand-over the time to show.
        QTest::qWait(1000);
        QCOMPARE(openedUrls, QList<QUrl>{});
    }
    // The view still shows the report, not the followed address.
    QTest::qWait(500);
    QCOMPARE(view.url(), reportUrl);
    QCOMPARE(ShownSites(view).size(), 1);
}

int main(int argc, char** argv) {
    DisableWebEngineSandboxWhenRoot();
    QApplication app(argc, argv);
    TstReportView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_report_view.moc"
