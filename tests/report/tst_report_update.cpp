// How the view goes from the report it has to the report's new text: rows
// added in place only when the caller says the text was extended and it is
// the shown text's end plus whole row lines as the row builder writes them;
// a reload of the whole file otherwise.
#include "report/report_row.h"
#include "report/report_update.h"

#include <QTest>

#include <limits>

Q_DECLARE_METATYPE(ReportUpdate::Kind)
Q_DECLARE_METATYPE(ReportChange)

namespace {

using Kind = ReportUpdate::Kind;
constexpr ReportChange kExtended = ReportChange::Extended;
constexpr ReportChange kRewritten = ReportChange::Rewritten;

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
    void lastLine_data();
    void lastLine();
    void countsRows_data();
    void countsRows();
    void changeAtSite_data();
    void changeAtSite();
};

void TstReportUpdate::decide_data() {
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<QByteArray>("current");
    QTest::addColumn<ReportChange>("change");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<int>("rowCount");

    const QByteArray a = Line("a.example", ivOnePage, "\xd0\xbd\xd0\xb0\xd1\x88\xd0\xbb\xd0\xb0");
    const QByteArray b = Line("b.example", ivNothingFound);
    const QByteArray c = Line("c.example");
    // Markup pasted into a site or sent as a result line is escaped by the
    // row builder, so the row still qualifies.
    const QByteArray pasted = Line("<script>x</script>", ivOther, "</table><b>\"it's\"</b>");
    const QByteArray none;

    QTest::newRow("one row added")
        << kHead + a << kHead + a + b << kExtended << Kind::AppendRows << b << 1;
    QTest::newRow("two rows added after a failed write")
        << kHead + a << kHead + a + b + b << kExtended << Kind::AppendRows << b + b << 2;
    QTest::newRow("first row after the table line")
        << kHead << kHead + a << kExtended << Kind::AppendRows << a << 1;
    QTest::newRow("escaped markup in the row")
        << kHead + a << kHead + a + pasted << kExtended << Kind::AppendRows << pasted << 1;
    QTest::newRow("unchanged") << kHead + a << kHead + a << kExtended << Kind::Nothing << none << 0;

    // The caller's word decides; the text alone never makes a rewritten
    // report an extended one.
    QTest::newRow("rows added, said rewritten")
        << kHead + a << kHead + a + b << kRewritten << Kind::Reload << none << 0;
    QTest::newRow("unchanged, said rewritten")
        << kHead + a << kHead + a << kRewritten << Kind::Reload << none << 0;
    QTest::newRow("nothing shown yet")
        << none << kHead + a << kExtended << Kind::Reload << none << 0;
    QTest::newRow("new run, fewer rows")
        << kHead + a + b << kHead + c << kRewritten << Kind::Reload << none << 0;
    QTest::newRow("new run, more rows")
        << kHead + b << kHead + a + b << kRewritten << Kind::Reload << none << 0;

    // Said extended, yet the shown text's end is not where it was: the word
    // was wrong, and the file is loaded whole.
    QTest::newRow("last shown row changed, same size")
        << kHead + b << kHead + Line("x.example", ivNothingFound) << kExtended << Kind::Reload
        << none << 0;
    QTest::newRow("last shown row changed, rows added")
        << kHead + a + b << kHead + a + Line("x.example", ivNothingFound) + c << kExtended
        << Kind::Reload << none << 0;
    QTest::newRow("shrunk") << kHead + a + b << kHead + a << kExtended << Kind::Reload << none << 0;
    QTest::newRow("emptied") << kHead + a << none << kExtended << Kind::Reload << none << 0;
    QTest::newRow("shown text ends mid-line")
        << kHead + a.left(20) << kHead + a + b << kExtended << Kind::Reload << none << 0;

    // Extended, but not by rows the page can take in place.
    QTest::newRow("closing line") << kHead + a << kHead + a + ReportClosingLine() + "\r\n"
                                  << kExtended << Kind::Reload << none << 0;
    QTest::newRow("row, then closing line")
        << kHead + a << kHead + a + b + ReportClosingLine() + "\r\n"
        << kExtended << Kind::Reload << none << 0;
    QTest::newRow("row cut short")
        << kHead + a << kHead + a + b.left(b.size() - 2) << kExtended << Kind::Reload << none << 0;
    QTest::newRow("row without its CR") << kHead + a << kHead + a + b.left(b.size() - 2) + "\n"
                                        << kExtended << Kind::Reload << none << 0;
    QTest::newRow("line that is not a row") << kHead + a << kHead + a + "<p>note</p>\r\n"
                                            << kExtended << Kind::Reload << none << 0;
    QTest::newRow("blank line") << kHead + a << kHead + a + "\r\n"
                                << kExtended << Kind::Reload << none << 0;
    // A row's own tags, but not a whole row: its start or its end is missing.
    QTest::newRow("row's end without its start")
        << kHead + a << kHead + a + b.sliced(4) << kExtended << Kind::Reload << none << 0;
    QTest::newRow("row's start without its end") << kHead + a << kHead + a + b.chopped(7) + "\r\n"
                                                 << kExtended << Kind::Reload << none << 0;
    QTest::newRow("row with a tag the builder never writes")
        << kHead + a << kHead + a + "<tr><td>x</td></tr></table><p>after</p><tr></tr>\r\n"
        << kExtended << Kind::Reload << none << 0;
    QTest::newRow("row that is not UTF-8")
        << kHead + a << kHead + a + Line("d.example", ivOther, "\xd0\x28 \xff") << kExtended
        << Kind::Reload << none << 0;
}

void TstReportUpdate::decide() {
    QFETCH(QByteArray, shown);
    QFETCH(QByteArray, current);
    QFETCH(ReportChange, change);
    QFETCH(Kind, kind);
    QFETCH(QByteArray, rows);
    QFETCH(int, rowCount);

    const ReportUpdate update = DecideReportUpdate(ShownReportOf(shown), current, change);
    QCOMPARE(update.kind, kind);
    QCOMPARE(update.rows, rows);
    QCOMPARE(update.rowCount, rowCount);
    // Whatever it does, the view then has the current text: the next decision
    // starts from there.
    QCOMPARE(update.shown.size, current.size());
    QCOMPARE(update.shown.lastLine, ShownReportOf(current).lastLine);
}

// The last line is the one part of the shown text the next decision looks at.
void TstReportUpdate::lastLine_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("lastLine");

    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("head") << kHead << ReportTableLine() + "\r\n";
    QTest::newRow("rows") << kHead + Line("a") + Line("b") << Line("b");
    QTest::newRow("one line") << QByteArray("x\r\n") << QByteArray("x\r\n");
    QTest::newRow("line break alone") << QByteArray("\r\n") << QByteArray("\r\n");
    QTest::newRow("last line unfinished") << kHead + "<tr>" << QByteArray("<tr>");
}

void TstReportUpdate::lastLine() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, lastLine);
    const ShownReport shown = ShownReportOf(text);
    QCOMPARE(shown.size, text.size());
    QCOMPARE(shown.lastLine, lastLine);
}

void TstReportUpdate::countsRows_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("rows");

    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("head only") << kHead << 0;
    QTest::newRow("three rows") << kHead + Line("a") + Line("b") + Line("c") << 3;
    QTest::newRow("a row as the first line") << Line("a") + Line("b") << 2;
    QTest::newRow("a row after a first, empty line") << "\r\n" + Line("a") << 1;
    QTest::newRow("closed") << kHead + Line("a") + ReportClosingLine() + "\r\n" << 1;
    QTest::newRow("row text that looks like a row") << kHead + Line("a", ivOther, "\r\n<tr>") << 1;
}

void TstReportUpdate::countsRows() {
    QFETCH(QByteArray, text);
    QFETCH(int, rows);
    QCOMPARE(CountReportRows(text), rows);
}

// A run's first row is a new report; each later one extends the report shown
// at the site before.
void TstReportUpdate::changeAtSite_data() {
    QTest::addColumn<qint32>("index");
    QTest::addColumn<ReportChange>("change");

    QTest::newRow("first site") << 0 << kRewritten;
    QTest::newRow("second site") << 1 << kExtended;
    QTest::newRow("third site") << 2 << kExtended;
    QTest::newRow("last of the longest list") << std::numeric_limits<qint32>::max() << kExtended;
}

void TstReportUpdate::changeAtSite() {
    QFETCH(qint32, index);
    QFETCH(ReportChange, change);
    QCOMPARE(ReportChangeAtSite(index), change);
}

QTEST_APPLESS_MAIN(TstReportUpdate)
#include "tst_report_update.moc"
