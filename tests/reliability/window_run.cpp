/*
 * Drives a TForm1 through its own controls and builds the bytes the tests expect back. A run goes
 * either by the form's timer, with RunOver() waiting for RunFinished(), or by StartRunByHand() and
 * then one RunTick() per step. ReportLines() cuts the written report so that its rows can be
 * compared with ExpectedRow().
 */
#include "tests/reliability/window_run.h"

#include <QTest>

QByteArray SearchPage(const QByteArray& resultLine) {
    return "<html>\r\n<head>\r\n<title>search</title>\r\n</head>\r\n<body>\r\n<p>\r\nfound:\r\n" +
           resultLine + "\r\n</p>\r\n";
}

QByteArray ExpectedRow(const SearchAddress& address, const QByteArray& site,
                       const QByteArray& colour, const QByteArray& resultLine) {
    // Nothing is escaped here, so pass only sites and lines free of markup characters.
    return "<tr><td align=center>" + site + "</td><td align=center" +
           (colour.isEmpty() ? QByteArray() : " bgcolor=" + colour) + "><a href=\"" +
           address.Url() + "?text=&site=" + site + "&ras=1&site_manually=true\"> " + resultLine +
           "</a></td></tr>";
}

bool RunFinished(const TForm1& form) {
    return !form.Timer1->Enabled() && form.Button10->Enabled() && !form.TickInProgress();
}

bool RunOver(TForm1& form, const QByteArray& sites, int timeoutMs) {
    form.Memo2->setPlainText(QString::fromLocal8Bit(sites));
    form.Edit1->SetText(QStringLiteral("1"));
    QTest::mouseClick(form.Button10, Qt::LeftButton);
    // The click started no run, so waiting would be pointless.
    if (!form.Timer1->Enabled())
        return false;
    return QTest::qWaitFor([&form] { return RunFinished(form); }, timeoutMs);
}

bool StartRunByHand(TForm1& form, const QByteArray& sites) {
    form.Memo2->setPlainText(QString::fromLocal8Bit(sites));
    form.Edit1->SetText(QStringLiteral("100000"));
    QTest::mouseClick(form.Button10, Qt::LeftButton);
    return form.Timer1->Enabled();
}

bool RunTick(TForm1& form, int timeoutMs) {
    form.Timer1Timer(form.Timer1);
    return QTest::qWaitFor([&form] { return !form.TickInProgress(); }, timeoutMs);
}

QList<QByteArray> ReportLines(const QByteArray& report) {
    QList<QByteArray> lines = report.split('\n');
    // A final LF leaves an empty last piece: "a\r\nb\r\n" splits into three and must give two
    // lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}
