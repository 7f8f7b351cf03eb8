#include "tests/support/window_driver.h"

#include "tests/support/expected_report.h"

#include <QTest>

QByteArray SearchPage(const QByteArray& resultLine) {
    return "<html>\r\n<head>\r\n<title>search</title>\r\n</head>\r\n<body>\r\n<p>\r\nfound:\r\n" +
           resultLine + "\r\n</p>\r\n";
}

ScriptedServer::Handler AnswerEachAtOnce(const QByteArray& body) {
    return [body](const QByteArray&) { return ScriptedServer::Step{ScriptedServer::Ok(body)}; };
}

QByteArray SiteOf(const QByteArray& requestHead) {
    const QByteArray before = "GET /yandsearch?text=&site=";
    const QByteArray after = "&ras=1&site_manually=true&lr=0 HTTP/1.1\r\n";
    const qsizetype end = requestHead.indexOf(after);
    if (!requestHead.startsWith(before) || end < 0)
        return "<unexpected request: " + requestHead.left(80) + ">";
    return requestHead.mid(before.size(), end - before.size());
}

QList<QByteArray> SitesQueried(const ScriptedServer& server) {
    QList<QByteArray> sites;
    for (const QByteArray& head : server.Requests())
        sites << SiteOf(head);
    return sites;
}

QList<QByteArray> ReportLines(const QByteArray& report) {
    QList<QByteArray> lines = report.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

QList<QByteArray> RowSites(const QByteArray& report) {
    const QByteArray start = "<tr><td align=center>";
    QList<QByteArray> sites;
    for (const QByteArray& line : ReportLines(report))
        if (line.startsWith(start))
            sites << line.mid(start.size(), line.indexOf("</td>") - start.size());
    return sites;
}

QByteArray ExpectedRow(const SearchAddress& address, const QByteArray& site,
                       const QByteArray& colour, const QByteArray& resultLine) {
    return ExpectedRowBytes(address.Url(), site, colour, site, resultLine);
}

bool ShowWindow(QWidget& window) {
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

bool RunFinished(const TForm1& form) {
    return !form.Timer1->Enabled() && form.Button10->Enabled() && !form.TickInProgress();
}

bool StartRunOver(TForm1& form, const QByteArray& sites) {
    form.Memo2->setPlainText(QString::fromLocal8Bit(sites));
    form.Edit1->SetText(QStringLiteral("1"));
    QTest::mouseClick(form.Button10, Qt::LeftButton);
    return form.Timer1->Enabled();
}

bool AwaitRunFinished(const TForm1& form, int timeoutMs) {
    return QTest::qWaitFor([&form] { return RunFinished(form); }, timeoutMs);
}

bool RunOver(TForm1& form, const QByteArray& sites, int timeoutMs) {
    return StartRunOver(form, sites) && AwaitRunFinished(form, timeoutMs);
}

bool StartRun(TForm1& form, quint32 periodMs) {
    QTest::mouseClick(form.Button10, Qt::LeftButton);
    if (!form.Timer1->Enabled())
        return false;
    form.Timer1->SetInterval(periodMs);
    return true;
}

bool StartRunByHand(TForm1& form, const QByteArray& sites) {
    form.Memo2->setPlainText(QString::fromLocal8Bit(sites));
    form.Edit1->SetText(QStringLiteral("100000"));
    QTest::mouseClick(form.Button10, Qt::LeftButton);
    return form.Timer1->Enabled();
}

bool RunTick(TForm1& form, int timeoutMs) {
    return !RunTickCaption(form, timeoutMs).isNull();
}

QString RunTickCaption(TForm1& form, int timeoutMs) {
    form.Timer1Timer(form.Timer1);
    const QString caption = form.Button10->Caption();
    if (!QTest::qWaitFor([&form] { return !form.TickInProgress(); }, timeoutMs))
        return {};
    return caption;
}

CaptionRecorder::CaptionRecorder(const TButton* button) : captions_{button->Caption()} {
    QObject::connect(button, &TButton::CaptionChanged, &context_,
                     [this](const QString& caption) { captions_ << caption; });
}
