// The report view: blank until the first ShowReport, the file's new content at
// every call though the path stays the same (rows added to the page in place
// when that is all that changed, the whole file loaded anew otherwise, the
// same to see either way), followed links handed to the user's browser while
// the view keeps the report, and a file rewritten by someone else that can
// neither run script nor take the view anywhere.
#include "common/platform.h"
#include "report/append_rows.h"
#include "report/report_document.h"
#include "report/report_navigation.h"
#include "report/report_row.h"
#include "report/report_update.h"
#include "report/report_view.h"
#include "tests/support/expected_report.h"
#include "tests/support/page_script.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_support.h"
#include "tests/support/window_fixture.h"

#include <QApplication>
#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(QWebEnginePage::NavigationType)
Q_DECLARE_METATYPE(NavigationAnswer)
Q_DECLARE_METATYPE(ReportChange)

namespace {

constexpr int kLoadTimeoutMs = 30000;

const QUrl kSomeReport = QUrl::fromLocalFile(QStringLiteral("/tmp/a b/отчёт.html"));

const QByteArray kHead = ExpectedHeadLine() + "\r\n<table border=1>\r\n";

QByteArray Row(const QByteArray& site, const QByteArray& colour = {},
               const QByteArray& linkAttributes = {}) {
    return ExpectedRowBytes("http://127.0.0.1:9/yandsearch", site, colour, site, "x",
                            linkAttributes) +
           "\r\n";
}

void WriteReportFile(const QByteArray& bytes) {
    QVERIFY(!WriteWholeFile(ReportFileName(), bytes, FileWriteMode::OwnFolder));
}

// Writes the report and shows it, as a tick does.
void WriteAndShow(TWebBrowser& view, const QByteArray& bytes, ReportChange change) {
    WriteReportFile(bytes);
    ShowReport(view, ReportFileName(), bytes, change);
}

QUrl ReportUrl() {
    return QUrl::fromLocalFile(QFile::decodeName(ReportFileName()));
}

// Shows the view at the window's size for it; returns whether it is on screen.
bool ShowView(TWebBrowser& view) {
    view.resize(753, 337);
    view.show();
    return QTest::qWaitForWindowExposed(&view);
}

// What a view that loads the file whole shows of it.
QStringList RowsOfFreshLoad() {
    TWebBrowser view;
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    if (!ShowView(view))
        return {QStringLiteral("window not shown")};
    ShowReport(view, ReportFileName(), ReadWholeFile(QFile::decodeName(ReportFileName())),
               ReportChange::Rewritten);
    if (!QTest::qWaitFor([&] { return !loaded.isEmpty(); }, kLoadTimeoutMs))
        return {QStringLiteral("not loaded")};
    return ReportRows(view.page());
}

// A view on screen at the window's size that shows a first report of one
// row, loaded and settled: where the tests of a growing report start. The
// spies are connected after the view's own handlers.
struct ViewWithFirstRow {
    ViewWithFirstRow() : settled(WatchSettled(view)) {}

    // Shows the view and the first report; returns whether its row is on
    // screen, the load ended and no other under way.
    bool Start() {
        if (!ShowView(view))
            return false;
        WriteAndShow(view, report, ReportChange::Rewritten);
        return QTest::qWaitFor([this] { return *settled; }, kLoadTimeoutMs) &&
               ReportSites(view.page()) == QStringList{QStringLiteral("first.example")};
    }

    TWebBrowser view;
    QSignalSpy loads{&view, &QWebEngineView::loadStarted};
    QSignalSpy loaded{&view, &QWebEngineView::loadFinished};
    QSignalSpy gone{view.page(), &QWebEnginePage::renderProcessTerminated};
    QSignalSpy notShown{&view, &TWebBrowser::ReportNotShown};
    std::shared_ptr<bool> settled;
    QByteArray report = kHead + Row("first.example");
};

} // namespace

class TstReportView : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void navigationAnswer_data();
    void navigationAnswer();
    void showsNothingBeforeFirstReport();
    void sameAddressShowsNewContentEveryTime();
    void appendedRowsJoinThePageInPlace();
    void otherChangesLoadTheWholeFile_data();
    void otherChangesLoadTheWholeFile();
    void rowsWhileAnAdditionRunsGoTogether();
    void rewrittenWhileAnAdditionRuns();
    void shownAgainWhileStillLoading();
    void loadsThatEndAsOneStillTakeRows();
    void pageThatRefusesRowsIsLoadedAgain();
    void scriptAddsOnlyToThePageTheViewBelieves_data();
    void scriptAddsOnlyToThePageTheViewBelieves();
    void pageWithoutTheScriptIsGivenIt();
    void failedLoadIsFollowedByAWholeLoad();
    void rendererGoneLoadsTheFileAgain();
    void rendererGoneWhileIdleShowsTheRowsAgain_data();
    void rendererGoneWhileIdleShowsTheRowsAgain();
    void fileAddress_data();
    void fileAddress();
    void navigationToAReportNamedInBytes_data();
    void navigationToAReportNamedInBytes();
    void pathNotInUtf8IsShownByItsBytes();
    void followedLinkGoesToBrowser_data();
    void followedLinkGoesToBrowser();
    void rewrittenReportRunsNothingAndGoesNowhere_data();
    void rewrittenReportRunsNothingAndGoesNowhere();

private:
    std::optional<WindowFolders> folders_;
};

void TstReportView::init() {
    // A blank and non-ASCII letters in the path: the page's address must still
    // be recognised as the report file.
    folders_.emplace(QDir::tempPath() + QStringLiteral("/отчёт view-XXXXXX"));
    QVERIFY(folders_->Made());
}

void TstReportView::cleanup() {
    folders_.reset();
}

void TstReportView::navigationAnswer_data() {
    QTest::addColumn<QUrl>("target");
    QTest::addColumn<QWebEnginePage::NavigationType>("type");
    QTest::addColumn<bool>("mainFrame");
    QTest::addColumn<NavigationAnswer>("answer");

    const QUrl report = kSomeReport;
    const QUrl web("http://127.0.0.1:9/yandsearch?text=&site=a.ru");
    const auto load = NavigationAnswer::Load;
    const auto browser = NavigationAnswer::ToBrowser;
    const auto refuse = NavigationAnswer::Refuse;
    using Page = QWebEnginePage;

    QTest::newRow("the program loads the report")
        << report << Page::NavigationTypeTyped << true << load;
    QTest::newRow("the report, address written encoded")
        << QUrl("file:///tmp/a%20b/%D0%BE%D1%82%D1%87%D1%91%D1%82.html")
        << Page::NavigationTypeTyped << true << load;
    QTest::newRow("reload") << report << Page::NavigationTypeReload << true << load;
    QTest::newRow("back to the report")
        << report << Page::NavigationTypeBackForward << true << load;
    QTest::newRow("link clicked") << web << Page::NavigationTypeLinkClicked << true << browser;
    QTest::newRow("link clicked in a frame")
        << web << Page::NavigationTypeLinkClicked << false << browser;
    QTest::newRow("refresh to the network")
        << web << Page::NavigationTypeRedirect << true << refuse;
    QTest::newRow("refresh to the report")
        << report << Page::NavigationTypeRedirect << true << refuse;
    QTest::newRow("form") << web << Page::NavigationTypeFormSubmitted << true << refuse;
    QTest::newRow("form to the report")
        << report << Page::NavigationTypeFormSubmitted << true << refuse;
    QTest::newRow("other") << report << Page::NavigationTypeOther << true << refuse;
    QTest::newRow("another address") << web << Page::NavigationTypeTyped << true << refuse;
    QTest::newRow("another local file")
        << QUrl::fromLocalFile("/etc/passwd") << Page::NavigationTypeTyped << true << refuse;
    QTest::newRow("the report with a query")
        << QUrl("file:///tmp/a%20b/%D0%BE%D1%82%D1%87%D1%91%D1%82.html?x=1")
        << Page::NavigationTypeTyped << true << refuse;
    QTest::newRow("the report in a frame")
        << report << Page::NavigationTypeTyped << false << refuse;
    QTest::newRow("the report's path on another host")
        << QUrl("file://otherhost/tmp/a%20b/%D0%BE%D1%82%D1%87%D1%91%D1%82.html")
        << Page::NavigationTypeTyped << true << refuse;
}

void TstReportView::navigationAnswer() {
    QFETCH(QUrl, target);
    QFETCH(QWebEnginePage::NavigationType, type);
    QFETCH(bool, mainFrame);
    QFETCH(NavigationAnswer, answer);
    QCOMPARE(DecideNavigation(target, type, mainFrame, kSomeReport), answer);
}

// A name that reads as UTF-8 gets the very address it had before (the page's
// address is compared with it); any name comes back byte for byte.
void TstReportView::fileAddress_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("plain") << QByteArray("/tmp/rivezavirirozo.html");
    QTest::newRow("blank and non-ASCII letters")
        << QByteArray("/tmp/a b/\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82.html");
    QTest::newRow("every printable ASCII character")
        << QByteArray("/tmp/ !\"#$%&'()*+,-.:;<=>?@[\\]^_`{|}~/r.html");
    QTest::newRow("percent signs that read as escapes") << QByteArray("/tmp/%41%2F%ff%/r.html");
    QTest::newRow("KOI8-R") << QByteArray("/tmp/koi_\xd7\xd2\xc5\xcd/rivezavirirozo.html");
    QTest::newRow("a byte no UTF-8 has") << QByteArray("/tmp/t\xff/rivezavirirozo.html");
    QTest::newRow("control bytes") << QByteArray("/tmp/\x01\x1f\x7f/r.html");
}

void TstReportView::fileAddress() {
    QFETCH(QByteArray, path);
    const QUrl address = FileAddress(path);
    QVERIFY(address.isValid());
    QVERIFY(address.isLocalFile());
    QCOMPARE(FileOfAddress(address), path);
    // As the engine hands it back.
    QCOMPARE(FileOfAddress(QUrl(address.toString(QUrl::FullyEncoded))), path);
    const QString name = QFile::decodeName(path);
    if (QFile::encodeName(name) == path)
        QCOMPARE(address, QUrl::fromLocalFile(name));
}

// Names in another encoding than UTF-8 all read alike as text: only the very
// bytes are the report.
void TstReportView::navigationToAReportNamedInBytes_data() {
    QTest::addColumn<QUrl>("target");
    QTest::addColumn<NavigationAnswer>("answer");
    QTest::newRow("the report") << QUrl("file:///tmp/koi_%D7%D2%C5%CD/r.html")
                                << NavigationAnswer::Load;
    QTest::newRow("other bytes that read the same")
        << QUrl("file:///tmp/koi_%FF%FE%FD%FC/r.html") << NavigationAnswer::Refuse;
    QTest::newRow("the name they read as")
        << QUrl::fromLocalFile(QStringLiteral("/tmp/koi_\uFFFD\uFFFD\uFFFD\uFFFD/r.html"))
        << NavigationAnswer::Refuse;
    QTest::newRow("percent signs in the name")
        << QUrl("file:///tmp/koi_%25D7%25D2%25C5%25CD/r.html") << NavigationAnswer::Refuse;
}

void TstReportView::navigationToAReportNamedInBytes() {
    QFETCH(QUrl, target);
    QFETCH(NavigationAnswer, answer);
    const QUrl report = FileAddress("/tmp/koi_\xd7\xd2\xc5\xcd/r.html");
    QCOMPARE(DecideNavigation(target, QWebEnginePage::NavigationTypeTyped, true, report), answer);
}

void TstReportView::showsNothingBeforeFirstReport() {
    const QByteArray report = kHead + Row("already.there");
    WriteReportFile(report);
    TWebBrowser view;
    QSignalSpy loads(&view, &QWebEngineView::loadStarted);
    QSignalSpy finished(&view, &QWebEngineView::loadFinished);
    QVERIFY(ShowView(view));
    // The page answers a script only once it is up; it shows no file then.
    QCOMPARE(RunPageScript(view.page(), "document.querySelectorAll('tr').length"), QVariant(0));
    QVERIFY(view.url().isEmpty());

    // The first load the view makes is the one asked for.
    ShowReport(view, ReportFileName(), report, ReportChange::Rewritten);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kLoadTimeoutMs);
    QCOMPARE(loads.count(), 1);
    QCOMPARE(ReportSites(view.page()), QStringList{"already.there"});
}

void TstReportView::sameAddressShowsNewContentEveryTime() {
    TWebBrowser view;
    QVERIFY(ShowView(view));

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
        WriteAndShow(view, bytes, ReportChange::Rewritten);
        QTRY_COMPARE_WITH_TIMEOUT(ReportSites(view.page()), sites, kLoadTimeoutMs);
    }
    QCOMPARE(view.url(), ReportUrl());
}

void TstReportView::appendedRowsJoinThePageInPlace() {
    ViewWithFirstRow first;
    QVERIFY(first.Start());
    QTRY_COMPARE_WITH_TIMEOUT(first.loads.count(), 1, kLoadTimeoutMs);
    QVERIFY(MarkPage(first.view.page()));
    // The view's script is in the page's own world from the page's start,
    // before any row is added: the rows need not bring it.
    QCOMPARE(RunPageScript(first.view.page(), "typeof window.indexcheckAppendRows"),
             QVariant("function"));

    // One row at a time as a run adds them, then two at once as after a
    // failed write. The text is what the row builder makes of markup, quotes,
    // backslashes and line separators: it must stay text.
    const QByteArray tricky =
        ExpectedRowBytes("http://127.0.0.1:9/yandsearch",
                         "&lt;script&gt;document.title = 1&lt;/script&gt;", "FF8264", "x",
                         "'); document.title = 'injected'; (' &quot;]); \\ "
                         "\xe2\x80\xa8 \xd0\xbd\xd0\xb0") +
        "\r\n";
    const QList<QByteArray> additions = {
        Row("second.example"),
        Row("yellow.example", "yellow"),
        tricky + Row("last.example"),
    };
    for (const QByteArray& added : additions) {
        first.report += added;
        WriteAndShow(first.view, first.report, ReportChange::Extended);
        const QStringList expected = RowsOfFreshLoad();
        QCOMPARE(expected.size(), CountReportRows(first.report));
        QTRY_COMPARE_WITH_TIMEOUT(ReportRows(first.view.page()), expected, kLoadTimeoutMs);
    }
    // The view's scripts and the test's answer in the order they were sent, so
    // the view has had the answer to its last one, and acted on it, by now.
    QVERIFY(PageStillMarked(first.view.page()));
    QCOMPARE(first.loads.count(), 1);
    QCOMPARE(RunPageScript(first.view.page(), "document.title").toString(), QString());
    QCOMPARE(first.view.url(), ReportUrl());
}

void TstReportView::otherChangesLoadTheWholeFile_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<ReportChange>("change");

    // Which changes are loaded whole is for the update and pacing tables to
    // decide (tst_report_update, tst_report_pacing); here, that the load the
    // view then makes replaces the page with the file as it now stands: a new
    // run's report, one of the same size written within the same second, and
    // the closing line.
    const QByteArray two = kHead + Row("a.example") + Row("b.example");
    const ReportChange rewritten = ReportChange::Rewritten;
    const ReportChange extended = ReportChange::Extended;
    QTest::newRow("new run") << two << kHead + Row("c.example") << rewritten;
    QTest::newRow("new run, same size")
        << two << kHead + Row("x.example") + Row("y.example") << rewritten;
    QTest::newRow("closing line") << two << two + "</table>\r\n" << extended;
}

void TstReportView::otherChangesLoadTheWholeFile() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(ReportChange, change);

    TWebBrowser view;
    QSignalSpy loads(&view, &QWebEngineView::loadFinished);
    QVERIFY(ShowView(view));
    WriteAndShow(view, before, ReportChange::Rewritten);
    QTRY_COMPARE_WITH_TIMEOUT(loads.count(), 1, kLoadTimeoutMs);
    QVERIFY(MarkPage(view.page()));

    WriteAndShow(view, after, change);
    QTRY_COMPARE_WITH_TIMEOUT(loads.count(), 2, kLoadTimeoutMs);
    QVERIFY(!PageStillMarked(view.page()));
    QCOMPARE(ReportRows(view.page()), RowsOfFreshLoad());
}

// A page slower than the run's pace: rows written while an addition is out
// wait for its answer and then go in one call, in order, and the page ends as
// a load of the file would show it.
void TstReportView::rowsWhileAnAdditionRunsGoTogether() {
    ViewWithFirstRow first;
    QVERIFY(first.Start());
    // Each time rows join the table, how many.
    QCOMPARE(RunPageScript(first.view.page(), QStringLiteral(R"(
        window.testAdditions = [];
        new MutationObserver(function (records) {
            records.forEach(function (record) {
                var rows = 0;
                record.addedNodes.forEach(function (node) {
                    if (node.nodeName === 'TR')
                        ++rows;
                });
                if (rows)
                    window.testAdditions.push(rows);
            });
        }).observe(document.querySelector('tbody'), {childList: true});
        1)")),
             QVariant(1));

    // Four sites with no turn of the event loop between them: the first row
    // is out in the page before the other three are written.
    QStringList sites = {QStringLiteral("first.example")};
    for (int i = 0; i < 4; ++i) {
        sites << QStringLiteral("s%1.example").arg(i);
        first.report += Row(sites.last().toLatin1());
        WriteAndShow(first.view, first.report, ReportChange::Extended);
    }
    QTRY_COMPARE_WITH_TIMEOUT(ReportSites(first.view.page()), sites, kLoadTimeoutMs);
    QCOMPARE(RunPageScript(first.view.page(), QStringLiteral("window.testAdditions")).toList(),
             (QVariantList{1, 3}));
    QCOMPARE(first.loads.count(), 1);
    QCOMPARE(ReportRows(first.view.page()), RowsOfFreshLoad());
}

// A new report comes while an addition is out and rows wait behind it: the
// new report is loaded whole, what waited is dropped with the old page, and
// the new report's later rows go in place again.
void TstReportView::rewrittenWhileAnAdditionRuns() {
    ViewWithFirstRow first;
    QVERIFY(first.Start());

    // No turn of the event loop between these: one addition out, one row
    // waiting, then the next run's report.
    WriteAndShow(first.view, first.report + Row("second.example"), ReportChange::Extended);
    WriteAndShow(first.view, first.report + Row("second.example") + Row("third.example"),
                 ReportChange::Extended);
    first.report = kHead + Row("next-run.example");
    WriteAndShow(first.view, first.report, ReportChange::Rewritten);
    QTRY_COMPARE_WITH_TIMEOUT(ReportSites(first.view.page()), QStringList{"next-run.example"},
                              kLoadTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(*first.settled, kLoadTimeoutMs);

    QVERIFY(MarkPage(first.view.page()));
    first.report += Row("later.example");
    WriteAndShow(first.view, first.report, ReportChange::Extended);
    QTRY_COMPARE_WITH_TIMEOUT(ReportSites(first.view.page()),
                              (QStringList{"next-run.example", "later.example"}), kLoadTimeoutMs);
    QVERIFY(PageStillMarked(first.view.page()));
    QCOMPARE(first.loads.count(), 2);
}

void TstReportView::shownAgainWhileStillLoading() {
    TWebBrowser view;
    QSignalSpy loads(&view, &QWebEngineView::loadStarted);
    const std::shared_ptr<bool> settled = WatchSettled(view);
    QVERIFY(ShowView(view));

    // Ticks a few milliseconds apart: the page is still loading the file when
    // the next version comes.
    QByteArray report = kHead;
    QStringList sites;
    for (int i = 0; i < 5; ++i) {
        sites << QStringLiteral("s%1.example").arg(i);
        report += Row(sites.last().toLatin1());
        WriteAndShow(view, report, i == 0 ? ReportChange::Rewritten : ReportChange::Extended);
        QTest::qWait(i % 2 == 0 ? 0 : 5);
    }
    QTRY_COMPARE_WITH_TIMEOUT(ReportSites(view.page()), sites, kLoadTimeoutMs);

    // Once it has settled, a row is added in place again.
    QTRY_VERIFY_WITH_TIMEOUT(*settled, kLoadTimeoutMs);
    QVERIFY(MarkPage(view.page()));
    const int loadsSoFar = loads.count();
    report += Row("after.example");
    WriteAndShow(view, report, ReportChange::Extended);
    sites << QStringLiteral("after.example");
    QTRY_COMPARE_WITH_TIMEOUT(ReportSites(view.page()), sites, kLoadTimeoutMs);
    QVERIFY(PageStillMarked(view.page()));
    QCOMPARE(loads.count(), loadsSoFar);
}

// Five loads asked for with no turn of the event loop between them end as
// fewer: the view must not wait for the ends that never come.
void TstReportView::loadsThatEndAsOneStillTakeRows() {
    TWebBrowser view;
    const std::shared_ptr<bool> settled = WatchSettled(view);
    QVERIFY(ShowView(view));
    QByteArray report;
    for (int run = 0; run < 5; ++run) {
        report = kHead + Row(QByteArray("run") + QByteArray::number(run) + ".example");
        WriteAndShow(view, report, ReportChange::Rewritten);
    }
    QTRY_VERIFY_WITH_TIMEOUT(*settled, kLoadTimeoutMs);
    QCOMPARE(ReportSites(view.page()), QStringList{"run4.example"});

    QVERIFY(MarkPage(view.page()));
    report += Row("next.example");
    WriteAndShow(view, report, ReportChange::Extended);
    QTRY_COMPARE_WITH_TIMEOUT(ReportSites(view.page()),
                              (QStringList{"run4.example", "next.example"}), kLoadTimeoutMs);
    QVERIFY(PageStillMarked(view.page()));
}

// When the page turns out not to be the one the view believes it shows, the
// rows cannot go in place; the view then loads the file whole, and later rows
// go in place again.
void TstReportView::pageThatRefusesRowsIsLoadedAgain() {
    ViewWithFirstRow first;
    QVERIFY(first.Start());

    // The page loses its row behind the view's back.
    QCOMPARE(RunPageScript(first.view.page(), "document.querySelector('tr').remove(); 1"),
             QVariant(1));
    first.report += Row("second.example");
    WriteAndShow(first.view, first.report, ReportChange::Extended);
    QTRY_COMPARE_WITH_TIMEOUT(ReportSites(first.view.page()),
                              (QStringList{"first.example", "second.example"}), kLoadTimeoutMs);
    QCOMPARE(first.loads.count(), 2);

    QTRY_VERIFY_WITH_TIMEOUT(*first.settled, kLoadTimeoutMs);
    QVERIFY(MarkPage(first.view.page()));
    first.report += Row("third.example");
    WriteAndShow(first.view, first.report, ReportChange::Extended);
    QTRY_COMPARE_WITH_TIMEOUT(ReportSites(first.view.page()),
                              (QStringList{"first.example", "second.example", "third.example"}),
                              kLoadTimeoutMs);
    QVERIFY(PageStillMarked(first.view.page()));
}

void TstReportView::scriptAddsOnlyToThePageTheViewBelieves_data() {
    QTest::addColumn<QList<int>>("before"); // one call per entry, each adding one row
    QTest::addColumn<int>("afterBeyond");   // added to the after of each call
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<int>("rowsTaken");

    QTest::newRow("as many rows as believed") << QList<int>{2} << 0 << QList<bool>{true} << 1;
    QTest::newRow("one more than believed") << QList<int>{1} << 0 << QList<bool>{false} << 0;
    QTest::newRow("one fewer than believed") << QList<int>{3} << 0 << QList<bool>{false} << 0;
    QTest::newRow("none believed") << QList<int>{0} << 0 << QList<bool>{false} << 0;
    QTest::newRow("the rows before the last addition")
        << QList<int>{2, 2} << 0 << QList<bool>{true, false} << 1;
    QTest::newRow("rows in, but not the number expected")
        << QList<int>{2} << 1 << QList<bool>{false} << 1;
}

// The view's script in the page the view shows, called as the view calls it:
// it takes the rows only into a page that holds as many rows as the view
// believes, and otherwise leaves the table as it was at every moment.
void TstReportView::scriptAddsOnlyToThePageTheViewBelieves() {
    QFETCH(QList<int>, before);
    QFETCH(int, afterBeyond);
    QFETCH(QList<bool>, answers);
    QFETCH(int, rowsTaken);

    TWebBrowser view;
    const std::shared_ptr<bool> settled = WatchSettled(view);
    QVERIFY(ShowView(view));
    WriteAndShow(view, kHead + Row("a.example") + Row("b.example"), ReportChange::Rewritten);
    QTRY_VERIFY_WITH_TIMEOUT(*settled, kLoadTimeoutMs);
    // Every row that ever joins the table, however briefly.
    QCOMPARE(RunPageScript(view.page(), QStringLiteral(R"(
        window.testRowsJoined = 0;
        new MutationObserver(function (records) {
            records.forEach(function (record) {
                record.addedNodes.forEach(function (node) {
                    if (node.nodeName === 'TR')
                        ++window.testRowsJoined;
                });
            });
        }).observe(document.querySelector('tbody'), {childList: true});
        1)")),
             QVariant(1));

    QList<bool> answered;
    for (int i = 0; i < before.size(); ++i) {
        const QByteArray row = Row(QByteArray("added") + QByteArray::number(i) + ".example");
        answered << RunPageScript(view.page(),
                                  AppendRowsCall(row, before[i], before[i] + 1 + afterBeyond))
                        .toBool();
    }
    QCOMPARE(answered, answers);
    QCOMPARE(RunPageScript(view.page(), "window.testRowsJoined"), QVariant(rowsTaken));
    QCOMPARE(ReportSites(view.page()).size(), 2 + rowsTaken);
}

// A page that lacks the view's script (the engine does not always give it to
// a renderer that replaces one that ended) is given it, and the rows still go
// in place.
void TstReportView::pageWithoutTheScriptIsGivenIt() {
    ViewWithFirstRow first;
    QVERIFY(first.Start());
    QCOMPARE(RunPageScript(first.view.page(),
                           "delete window.indexcheckAppendRows; window.testMark = "
                           "'kept'; typeof window.indexcheckAppendRows"),
             QVariant("undefined"));

    for (const QByteArray site : {"second.example", "third.example"}) {
        first.report += Row(site);
        WriteAndShow(first.view, first.report, ReportChange::Extended);
        QTRY_COMPARE_WITH_TIMEOUT(ReportSites(first.view.page()).size(),
                                  CountReportRows(first.report), kLoadTimeoutMs);
    }
    QCOMPARE(ReportRows(first.view.page()), RowsOfFreshLoad());
    QVERIFY(PageStillMarked(first.view.page()));
    QCOMPARE(first.loads.count(), 1);
}

// A load that fails (here the file is not there yet) leaves a page without
// the report: rows added to the file later come with a load of all of it.
void TstReportView::failedLoadIsFollowedByAWholeLoad() {
    TWebBrowser view;
    QSignalSpy finished(&view, &QWebEngineView::loadFinished);
    QVERIFY(ShowView(view));
    QByteArray report = kHead + Row("first.example");
    ShowReport(view, ReportFileName(), report, ReportChange::Rewritten);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kLoadTimeoutMs);
    QCOMPARE(finished.first().first().toBool(), false);

    report += Row("second.example");
    WriteAndShow(view, report, ReportChange::Extended);
    QTRY_COMPARE_WITH_TIMEOUT(ReportSites(view.page()),
                              (QStringList{"first.example", "second.example"}), kLoadTimeoutMs);
}

// The renderer dies (killed, out of memory): the page it leaves shows
// nothing and answers nothing, so the next site's rows come with a load of the
// whole file.
void TstReportView::rendererGoneLoadsTheFileAgain() {
    ViewWithFirstRow first;
    QVERIFY(first.Start());

    const qint64 renderer = first.view.page()->renderProcessPid();
    QVERIFY(renderer > 0);
    QCOMPARE(::kill(static_cast<pid_t>(renderer), SIGKILL), 0);
    QTRY_COMPARE_WITH_TIMEOUT(first.gone.count(), 1, kLoadTimeoutMs);

    first.report += Row("second.example");
    WriteAndShow(first.view, first.report, ReportChange::Extended);
    QTRY_COMPARE_WITH_TIMEOUT(ReportSites(first.view.page()),
                              (QStringList{"first.example", "second.example"}), kLoadTimeoutMs);
}

void TstReportView::rendererGoneWhileIdleShowsTheRowsAgain_data() {
    QTest::addColumn<bool>("runOver");
    QTest::newRow("between sites") << false;
    QTest::newRow("after the run") << true;
}

// The renderer dies when no site is coming soon (a long delay, or the run is
// over): the view loads the file again by itself, so the rows are back on
// screen without waiting for a next site; as the file now stands, so with
// the closing line written after the last site.
void TstReportView::rendererGoneWhileIdleShowsTheRowsAgain() {
    QFETCH(bool, runOver);
    ViewWithFirstRow first;
    QVERIFY(first.Start());
    first.report += Row("second.example");
    WriteAndShow(first.view, first.report, ReportChange::Extended);
    const QStringList sites = {"first.example", "second.example"};
    QTRY_COMPARE_WITH_TIMEOUT(ReportSites(first.view.page()), sites, kLoadTimeoutMs);
    if (runOver)
        WriteReportFile(first.report + "</table>\r\n");

    // Twice: a renderer that comes back is not one that keeps ending.
    for (int kill = 1; kill <= 2; ++kill) {
        const qint64 renderer = first.view.page()->renderProcessPid();
        QVERIFY(renderer > 0);
        const qsizetype loadsBefore = first.loaded.count();
        QCOMPARE(::kill(static_cast<pid_t>(renderer), SIGKILL), 0);
        // A page without its renderer answers no script: wait for the load.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return first.gone.count() == kill && first.loaded.count() > loadsBefore &&
                       *first.settled;
            },
            kLoadTimeoutMs));
        QCOMPARE(ReportSites(first.view.page()), sites);
        QVERIFY(first.view.page()->renderProcessPid() != renderer);
    }
    QCOMPARE(ReportRows(first.view.page()), RowsOfFreshLoad());
    QCOMPARE(first.view.url(), ReportUrl());

    // The page is the file again: the next row goes in place.
    if (!runOver) {
        QVERIFY(MarkPage(first.view.page()));
        first.report += Row("third.example");
        WriteAndShow(first.view, first.report, ReportChange::Extended);
        QTRY_COMPARE_WITH_TIMEOUT(ReportSites(first.view.page()),
                                  sites + QStringList{"third.example"}, kLoadTimeoutMs);
        QVERIFY(PageStillMarked(first.view.page()));
    }
    QCOMPARE(first.notShown.count(), 0);
}

// The view is given the path's bytes as written. A folder named in another
// encoding than UTF-8 (here a byte that is no UTF-8) is shown by those bytes;
// the name it would decode to, which someone else may have made and filled,
// is never shown. Rows added later join the page in place, as anywhere.
void TstReportView::pathNotInUtf8IsShownByItsBytes() {
    const QByteArray folder = QFile::encodeName(folders_->TempFolder()) + "/t\xff";
    QCOMPARE(::mkdir(folder.constData(), 0700), 0);
    const QByteArray path = folder + "/rivezavirirozo.html";
    const auto removed = qScopeGuard([&] {
        ::unlink(path.constData());
        ::rmdir(folder.constData());
    });
    const QString decoded = QFile::decodeName(folder);
    QVERIFY(QDir().mkpath(decoded));
    QFile planted(decoded + QStringLiteral("/rivezavirirozo.html"));
    QVERIFY(planted.open(QIODevice::WriteOnly));
    planted.write(kHead + Row("planted.example"));
    planted.close();

    const QByteArray first = kHead + Row("a.example");
    QVERIFY(!WriteWholeFile(path, first, FileWriteMode::SharedFolder));
    TWebBrowser view;
    QVERIFY(ShowView(view));
    ShowReport(view, path, first, ReportChange::Rewritten);
    QCOMPARE(FileOfAddress(view.FileUrl()), path);
    QTRY_COMPARE_WITH_TIMEOUT(ReportSites(view.page()), QStringList{"a.example"}, kLoadTimeoutMs);
    QCOMPARE(view.url(), view.FileUrl());
    QVERIFY(MarkPage(view.page()));

    const QByteArray second = first + Row("b.example");
    QVERIFY(!WriteWholeFile(path, second, FileWriteMode::SharedFolder));
    ShowReport(view, path, second, ReportChange::Extended);
    QTRY_COMPARE_WITH_TIMEOUT(ReportSites(view.page()), (QStringList{"a.example", "b.example"}),
                              kLoadTimeoutMs);
    QVERIFY(PageStillMarked(view.page()));
}

void TstReportView::followedLinkGoesToBrowser_data() {
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QUrl>("opened");

    const QUrl search(
        "http://127.0.0.1:9/yandsearch?text=&site=a.example&ras=1&site_manually=true");
    QTest::newRow("click") << kHead + Row("a.example") << Qt::LeftButton << search;
    QTest::newRow("new window") << kHead + Row("a.example", {}, " target=_blank") << Qt::LeftButton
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
    QVERIFY(ShowView(view));

    // A second row with an ordinary link: clicked after the first one, it
    // reaches the opener after whatever the first click led to.
    WriteAndShow(view, report + Row("next.example"), ReportChange::Rewritten);
    QTRY_COMPARE_WITH_TIMEOUT(ReportSites(view.page()).size(), 2, kLoadTimeoutMs);
    const QUrl reportUrl = view.url();
    QTRY_VERIFY_WITH_TIMEOUT(view.focusProxy() != nullptr, kLoadTimeoutMs);
    const auto click = [&](int link, Qt::MouseButton with) {
        const QVariantList centre =
            RunPageScript(view.page(),
                          QStringLiteral("var r = document.querySelectorAll('a')[%1]"
                                         ".getBoundingClientRect();"
                                         "[r.left + r.width / 2, r.top + r.height / 2]")
                              .arg(link))
                .toList();
        QCOMPARE(centre.size(), 2);
        QTest::mouseClick(view.focusProxy(), with, {},
                          QPoint(qRound(centre[0].toDouble()), qRound(centre[1].toDouble())));
    };

    click(0, button);
    if (opened.isValid()) {
        QTRY_COMPARE_WITH_TIMEOUT(openedUrls, QList<QUrl>{opened}, kLoadTimeoutMs);
    } else {
        click(1, Qt::LeftButton);
        const QUrl next(
            "http://127.0.0.1:9/yandsearch?text=&site=next.example&ras=1&site_manually=true");
        QTRY_COMPARE_WITH_TIMEOUT(openedUrls, QList<QUrl>{next}, kLoadTimeoutMs);
    }
    // The view still shows the report, not the followed address.
    QCOMPARE(view.url(), reportUrl);
    QCOMPARE(ReportSites(view.page()).size(), 2);
}

void TstReportView::rewrittenReportRunsNothingAndGoesNowhere_data() {
    QTest::addColumn<QByteArray>("planted"); // "PORT" stands for the loopback server's port
    QTest::addColumn<QString>("refused");    // where the page asks to go, if anywhere
    // Load ends the view reports: ours, the rewritten file's, and one more
    // when the page itself starts a load of its main frame, which ends at once
    // when refused and only after the server has answered when not.
    QTest::addColumn<int>("loadEnds");

    QTest::newRow("script") << QByteArray("<script>document.title = 'ran';"
                                          "location.href = 'http://127.0.0.1:PORT/script';"
                                          "</script>")
                            << QString() << 2;
    QTest::newRow("refresh")
        << QByteArray("<meta http-equiv=refresh content=\"0;url=http://127.0.0.1:PORT/\">")
        << QStringLiteral("http://127.0.0.1:PORT/") << 3;
    QTest::newRow("image from the network")
        << QByteArray("<img src=\"http://127.0.0.1:PORT/image\">") << QString() << 2;
    QTest::newRow("frame from the network")
        << QByteArray("<iframe src=\"http://127.0.0.1:PORT/frame\"></iframe>")
        << QStringLiteral("http://127.0.0.1:PORT/frame") << 2;
    QTest::newRow("frame of another local file")
        << QByteArray("<iframe src=\"file:///etc/hostname\"></iframe>")
        << QStringLiteral("file:///etc/hostname") << 2;
}

// The file is ours, but suppose someone could rewrite it between our write and
// the view's load: what they put there must not run, read or send anything.
void TstReportView::rewrittenReportRunsNothingAndGoesNowhere() {
    QFETCH(QByteArray, planted);
    QFETCH(QString, refused);
    QFETCH(int, loadEnds);
    ScriptedServer server;
    const QByteArray port = QByteArray::number(server.Port());
    planted.replace("PORT", port);
    refused.replace(QLatin1String("PORT"), QString::fromLatin1(port));

    TWebBrowser view;
    QList<QUrl> openedUrls;
    view.SetLinkOpener([&](const QUrl& url) { openedUrls << url; });
    QSignalSpy finished(&view, &QWebEngineView::loadFinished);
    QSignalSpy refusals(&view, &TWebBrowser::NavigationRefused);
    QVERIFY(ShowView(view));

    LineList document;
    BeginReport(document);
    AddReportRow(document, "a.ru", ivOnePage, "r", server.Address());
    QVERIFY(!WriteReport(document, ReportFileName()));
    ShowReport(view, ReportFileName(), document.Text(), ReportChange::Rewritten);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kLoadTimeoutMs);

    QFile file(QFile::decodeName(ReportFileName()));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QByteArray rewritten =
        "<html><head>" + planted + "</head>\r\n<table border=1>\r\n" + document.Get(2) + "\r\n";
    file.write(rewritten);
    file.close();
    ShowReport(view, ReportFileName(), rewritten, ReportChange::Rewritten);
    // Inline scripts, images and frames are all done with when the load ends.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), loadEnds, kLoadTimeoutMs);
    QCOMPARE(refusals.isEmpty() ? QString() : refusals.first().first().toUrl().toString(), refused);

    QCOMPARE(RunPageScript(view.page(), "document.title").toString(), QString());
    QCOMPARE(view.url(), view.FileUrl());
    QCOMPARE(ReportSites(view.page()), QStringList{"a.ru"});
    QCOMPARE(server.ConnectionCount(), 0);
    QCOMPARE(openedUrls, QList<QUrl>{});
}

INDEXCHECK_WINDOW_TEST_MAIN(TstReportView)
#include "tst_report_view.moc"
