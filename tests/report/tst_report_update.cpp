// How the view goes from the report it shows to the file's new text: rows
// added in place only when the file is exactly the shown text plus whole row
// lines as the row builder writes them; a reload of the whole file otherwise.
#include "report/report_row.h"
#include "report/report_update.h"

#include <QTest>

Q_DECLARE_METATYPE(TReportUpdate::Kind)

namespace {

using Kind = TReportUpdate::Kind;

const QByteArray kHead = ReportHeadLine() + "\r\n" + ReportTableLine() + "\r\n";

QByteArray Line(const QByteArray& site, TIndexVerdict verdict = ivOther,
                const QByteArray& result = "42") {
    return ReportRow(site, verdict, result, kYandexSearch) + "\r\n";
}

} // namespace

class TstReportUpdate : public QObject {
    Q_OBJECT

private slots:
    void decide_data();
    void decide();
    void countsRows_data();
    void countsRows();
};

void TstReportUpdate::decide_data() {
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<QByteArray>("current");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<int>("rowCount");

    const QByteArray a = Line("a.example", ivOnePage, "\xd0\xbd\xd0\xb0\xd1\x88\xd0\xbb\xd0\xb0");
    const QByteArray b = Line("b.example", ivNothingFound);
    const QByteArray c = Line("c.example");
    // Markup pasted into a site or sent as a result line is escaped by the
    // row builder, so the row still qualifies.
    const QByteArray pasted = Line("<script>x</script>", ivOther, "</table><b>\"it's\"</b>");

    QTest::newRow("one row added") << kHead + a << kHead + a + b << Kind::AppendRows << b << 1;
    QTest::newRow("two rows added after a failed write")
        << kHead + a << kHead + a + b + b << Kind::AppendRows << b + b << 2;
    QTest::newRow("first row after the table line")
        << kHead << kHead + a << Kind::AppendRows << a << 1;
    QTest::newRow("escaped markup in the row")
        << kHead + a << kHead + a + pasted << Kind::AppendRows << pasted << 1;
    QTest::newRow("unchanged") << kHead + a << kHead + a << Kind::Nothing << QByteArray() << 0;

    QTest::newRow("nothing shown yet")
        << QByteArray() << kHead + a << Kind::Reload << QByteArray() << 0;
    QTest::newRow("new run, fewer rows")
        << kHead + a + b << kHead + c << Kind::Reload << QByteArray() << 0;
    QTest::newRow("new run, same size") << kHead + b << kHead + Line("x.example", ivNothingFound)
                                        << Kind::Reload << QByteArray() << 0;
    QTest::newRow("new run, more rows")
        << kHead + b << kHead + a + b << Kind::Reload << QByteArray() << 0;
    QTest::newRow("shrunk") << kHead + a + b << kHead + a << Kind::Reload << QByteArray() << 0;
    QTest::newRow("emptied") << kHead + a << QByteArray() << Kind::Reload << QByteArray() << 0;
    QTest::newRow("closing line") << kHead + a << kHead + a + ReportClosingLine() + "\r\n"
                                  << Kind::Reload << QByteArray() << 0;
    QTest::newRow("row, then closing line")
        << kHead + a << kHead + a + b + ReportClosingLine() + "\r\n"
        << Kind::Reload << QByteArray() << 0;
    QTest::newRow("row cut short")
        << kHead + a << kHead + a + b.left(b.size() - 2) << Kind::Reload << QByteArray() << 0;
    QTest::newRow("row without its CR") << kHead + a << kHead + a + b.left(b.size() - 2) + "\n"
                                        << Kind::Reload << QByteArray() << 0;
    QTest::newRow("shown text ends mid-line")
        << kHead + a.left(20) << kHead + a + b << Kind::Reload << QByteArray() << 0;
    QTest::newRow("line that is not a row") << kHead + a << kHead + a + "<p>note</p>\r\n"
                                            << Kind::Reload << QByteArray() << 0;
    QTest::newRow("blank line") << kHead + a << kHead + a + "\r\n"
                                << Kind::Reload << QByteArray() << 0;
    QTest::newRow("row with a tag the builder never writes")
        << kHead + a << kHead + a + "<tr><td>x</td></tr></table><p>after</p><tr></tr>\r\n"
        << Kind::Reload << QByteArray() << 0;
    QTest::newRow("row that is not UTF-8")
        << kHead + a << kHead + a + Line("d.example", ivOther, "\xd0\x28 \xff") << Kind::Reload
        << QByteArray() << 0;
}

void TstReportUpdate::decide() {
    QFETCH(QByteArray, shown);
    QFETCH(QByteArray, current);
    QFETCH(Kind, kind);
    QFETCH(QByteArray, rows);
    QFETCH(int, rowCount);

    const TReportUpdate update = DecideReportUpdate(shown, current);
    QCOMPARE(update.kind, kind);
    QCOMPARE(update.rows, rows);
    QCOMPARE(update.rowCount, rowCount);
}

void TstReportUpdate::countsRows_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("rows");

    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("head only") << kHead << 0;
    QTest::newRow("three rows") << kHead + Line("a") + Line("b") + Line("c") << 3;
    QTest::newRow("closed") << kHead + Line("a") + ReportClosingLine() + "\r\n" << 1;
    QTest::newRow("row text that looks like a row") << kHead + Line("a", ivOther, "\r\n<tr>") << 1;
}

void TstReportUpdate::countsRows() {
    QFETCH(QByteArray, text);
    QFETCH(int, rows);
    QCOMPARE(CountReportRows(text), rows);
}

QTEST_APPLESS_MAIN(TstReportUpdate)
#include "tst_report_update.moc"
