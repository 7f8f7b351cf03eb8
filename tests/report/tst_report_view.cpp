// The report view: blank until the first ShowReport, the file's new content at
// every call though the path stays the same, and followed links handed to the
// user's browser while the view keeps the report.
#include "common/platform_files.h"
#include "report/report_document.h"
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
