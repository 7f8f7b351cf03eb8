// How the view keeps up with the report, event by event, without a browser:
// each row of a table is what the view hands on in order (a report, a load's
// end, the page's answer to an addition, the renderer's end), each with the
// step the view must then carry out.
#include "report/report_pacing.h"
#include "report/report_row.h"

#include <QTest>

namespace {

using Kind = PacingStep::Kind;
constexpr ReportChange kExtended = ReportChange::Extended;
constexpr ReportChange kRewritten = ReportChange::Rewritten;

// The page shows the file and is loading nothing; it is loading; it shows no
// file, or another address.
constexpr PageState kAtFile{false, true};
// The first flag says a load is under way, the second that the page is at the report's file. With
// both set the address is already right but rows must still wait, so the address alone does not
// settle whether a page can take them.
constexpr PageState kLoading{true, true};
constexpr PageState kBlank{false, false};

// Both head lines end in CR LF like the rows, so a text of this head and n rows is a true prefix
// of the same run's text with more rows.
const QByteArray kHead = ReportHeadLine() + "\r\n" + ReportTableLine() + "\r\n";

// Row i of a run's report: runs differ in their sites.
QByteArray Line(char run, int i) {
    // Line('a', 1) is the row of site a1.example. The same run and index give the same bytes, so a
    // longer report of a run really extends a shorter one, while another run differs from row 0
    // on.
    return ReportRow(QByteArray(1, run) + QByteArray::number(i) + ".example", ivOther, "42",
                     kYandexSearch) +
           "\r\n";
}
// The range is half open: Lines('a', 1, 3) holds a1 and a2, and equal bounds give an empty text.
// An addition from "before" to "after" rows is therefore Lines(run, before, after).
QByteArray Lines(char run, int from, int to) {
    QByteArray lines;
    for (int i = from; i < to; ++i)
        lines += Line(run, i);
    return lines;
}

// One flat struct serves the four kinds of event. steps() reads just the fields its kind needs and
// the rest keep their defaults; the expected step is checked for every kind.
struct Event {
    enum class What { Show, LoadEnd, Answer, RendererEnd };
    What what = What::Show;
    // Show: the report of a run with its first rows, closed or not, and how
    // it stands to the one before.
    char run = 'a';
    int rows = 0;
    bool closed = false;
    // What the caller claims, handed on as it stands. The text built from run and rows need not
    // bear it out, which lets a table row test a wrong claim.
    ReportChange change = kExtended;
    bool sameFile = true;
    // LoadEnd: the load ended well; Answer: the rows are in.
    bool ok = true;
    // Answer: to the latest addition (0), or to the one before it (1).
    int answerTo = 0;
    PageState page = kAtFile;
    // The step expected, and for an addition the rows it takes the page from
    // and to (the sites of run "run").
    Kind expect = Kind::Nothing;
    // Row counts, compared only when the step is AddRows: 1 and 3 mean the page has a0 and the
    // addition brings a1 and a2.
    int before = 0;
    int after = 0;
};

// The report is run 'a' unless a caller changes it afterwards, and steps() compares added rows
// with run 'a' too. Sequences that expect an addition must therefore have run 'a' as the report
// last shown.
Event Show(int rows, ReportChange change, PageState page, Kind expect, int before = 0,
           int after = 0) {
    Event e;
    e.rows = rows;
    e.change = change;
    e.page = page;
    e.expect = expect;
    e.before = before;
    e.after = after;
    return e;
}
Event ShowRun(char run, int rows, PageState page, Kind expect) {
    Event e = Show(rows, kRewritten, page, expect);
    e.run = run;
    return e;
}
// The closing line does extend the text, but it is no table row, so it cannot be added in place
// even when the number of rows stays the same.
Event ShowClosed(int rows, Kind expect) {
    Event e = Show(rows, kExtended, kAtFile, expect);
    e.closed = true;
    return e;
}
// The text is a plain extension and is said to be one, so after Loaded(2) the changed file is the
// only reason left for a whole load.
Event ShowOtherFile(int rows, Kind expect) {
    Event e = Show(rows, kExtended, kAtFile, expect);
    e.sameFile = false;
    return e;
}
// The 0 rows and kExtended are fillers: for a load's end steps() passes on just ok and the page
// state. The expected step may be an addition, since rows that waited for the load go out here.
Event LoadEnd(bool ok, PageState page, Kind expect = Kind::Nothing, int before = 0, int after = 0) {
    Event e = Show(0, kExtended, page, expect, before, after);
    e.what = Event::What::LoadEnd;
    e.ok = ok;
    return e;
}
// The page state is kAtFile for each answer. With added false the rows did not go in, and for the
// latest addition a whole load is expected.
Event Answer(bool added, Kind expect = Kind::Nothing, int before = 0, int after = 0,
             int answerTo = 0) {
    Event e = Show(0, kExtended, kAtFile, expect, before, after);
    e.what = Event::What::Answer;
    e.ok = added;
    e.answerTo = answerTo;
    return e;
}
// Answers the addition before the latest, so at least two must have been handed out. Even a
// refusal must then change nothing: no load, and the newer addition still counts as out, so later
// rows go on waiting for its own answer.
Event StaleAnswer(bool added) {
    return Answer(added, Kind::Nothing, 0, 0, 1);
}
Event RendererEnd(Kind expect) {
    Event e;
    e.what = Event::What::RendererEnd;
    e.expect = expect;
    return e;
}

// The first report of a run with rows rows, loaded and settled.
QList<Event> Loaded(int rows) {
    return {Show(rows, kRewritten, kBlank, Kind::Load), LoadEnd(true, kAtFile)};
}

} // namespace

// Lets lists of Event be a column of the test table. The macro specialises a Qt template, so it
// has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Event)

class TstReportPacing : public QObject {
    Q_OBJECT

private slots:
    void steps_data();
    void steps();
    void cannotShowText();
};

void TstReportPacing::steps_data() {
    QTest::addColumn<QList<Event>>("events");
    // Loads asked for whose end has not been reported, after the last event.
    QTest::addColumn<int>("unfinished");

    const Kind load = Kind::Load;
    const Kind add = Kind::AddRows;
    const Kind none = Kind::Nothing;
    const Kind tell = Kind::TellCannotShow;

    QTest::newRow("first report loads whole")
        << QList<Event>{Show(1, kRewritten, kBlank, load)} << 1;
    QTest::newRow("said extended, yet nothing shown before")
        << QList<Event>{Show(1, kExtended, kBlank, load)} << 1;
    // The second addition starts at 2 because the answer confirmed the first. It is itself left
    // unanswered, yet 0 is expected: only loads count as unfinished, not additions.
    QTest::newRow("rows join a settled page in place")
        << Loaded(1) + QList<Event>{Show(2, kExtended, kAtFile, add, 1, 2), Answer(true),
                                    Show(4, kExtended, kAtFile, add, 2, 4)}
        << 0;
    // The load was asked for with one row, so the page is taken to hold one when it ends, and both
    // later rows go in a single addition, 1 to 3.
    QTest::newRow("rows that come while the file loads go once it has")
        << QList<Event>{Show(1, kRewritten, kBlank, load), Show(2, kExtended, kLoading, none),
                        Show(3, kExtended, kLoading, none), LoadEnd(true, kAtFile, add, 1, 3)}
        << 0;
    // The answer to 1-2 releases 2-4 in one step. Sending row 2 as soon as it came would put a
    // second addition out before the first was known to be in.
    QTest::newRow("one addition out, the rows behind it go together")
        << Loaded(1) + QList<Event>{Show(2, kExtended, kAtFile, add, 1, 2),
                                    Show(3, kExtended, kAtFile, none),
                                    Show(4, kExtended, kAtFile, none), Answer(true, add, 2, 4),
                                    Answer(true)}
        << 0;
    // The load that follows the refusal brings all three rows, the waiting one included, so the
    // next addition starts at 3 and not at 1 or 2.
    QTest::newRow("addition refused: the whole file, then in place again")
        << Loaded(1) + QList<Event>{Show(2, kExtended, kAtFile, add, 1, 2),
                                    Show(3, kExtended, kAtFile, none), Answer(false, load),
                                    LoadEnd(true, kAtFile), Show(4, kExtended, kAtFile, add, 3, 4)}
        << 0;
    QTest::newRow("unchanged report")
        << Loaded(2) + QList<Event>{Show(2, kExtended, kAtFile, none)} << 0;
    // The last event is run 'a' again, said to extend what is shown, which is now run 'b'. The
    // shown last line b0 is not in that text, so the claim fails and the file is loaded whole.
    QTest::newRow("next run loads whole")
        << Loaded(2) + QList<Event>{ShowRun('b', 1, kAtFile, load), LoadEnd(true, kAtFile),
                                    Show(2, kExtended, kAtFile, load)}
        << 1;
    QTest::newRow("closing line loads whole") << Loaded(2) + QList<Event>{ShowClosed(2, load)} << 1;
    QTest::newRow("another file loads whole")
        << Loaded(2) + QList<Event>{ShowOtherFile(3, load)} << 1;
    // A load that ended well is not enough if the page is not at the file: the row waits, and goes
    // in at the first load end that finds the page there.
    QTest::newRow("page elsewhere takes no rows")
        << QList<Event>{Show(1, kRewritten, kBlank, load), LoadEnd(true, kBlank),
                        Show(2, kExtended, kBlank, none), LoadEnd(true, kAtFile, add, 1, 2)}
        << 0;

    // An answer from a page a load has since replaced.
    QTest::newRow("answer from a replaced page")
        << Loaded(1) + QList<Event>{Show(2, kExtended, kAtFile, add, 1, 2),
                                    ShowRun('a', 1, kAtFile, load),
                                    LoadEnd(true, kAtFile),
                                    Show(2, kExtended, kAtFile, add, 1, 2),
                                    StaleAnswer(false),
                                    Show(3, kExtended, kAtFile, none),
                                    Answer(true, add, 2, 3)}
        << 0;

    // Loads asked for in quick succession may end as one: once the page is
    // no longer loading, none is unfinished, and rows go in place again.
    QTest::newRow("five loads, two ends")
        << QList<Event>{ShowRun('a', 1, kBlank, load),   ShowRun('b', 1, kLoading, load),
                        ShowRun('c', 1, kLoading, load), ShowRun('d', 1, kLoading, load),
                        ShowRun('e', 1, kLoading, load), LoadEnd(true, kLoading),
                        LoadEnd(true, kAtFile)}
        << 0;
    // The last of the five reports is run 'a', so the two-row report after it is a true extension
    // and can go in place.
    QTest::newRow("five loads, two ends, then rows in place")
        << QList<Event>{ShowRun('a', 1, kBlank, load),   ShowRun('b', 1, kLoading, load),
                        ShowRun('c', 1, kLoading, load), ShowRun('d', 1, kLoading, load),
                        ShowRun('a', 1, kLoading, load), LoadEnd(true, kLoading),
                        LoadEnd(true, kAtFile),          Show(2, kExtended, kAtFile, add, 1, 2)}
        << 0;
    // The first end still finds the page loading, so the waiting row stays back; the second finds
    // it settled and sends row 1.
    QTest::newRow("five loads, rows waiting, two ends")
        << QList<Event>{ShowRun('a', 1, kBlank, load),   ShowRun('b', 1, kLoading, load),
                        ShowRun('c', 1, kLoading, load), ShowRun('d', 1, kLoading, load),
                        ShowRun('a', 1, kLoading, load), Show(2, kExtended, kLoading, none),
                        LoadEnd(true, kLoading),         LoadEnd(true, kAtFile, add, 1, 2)}
        << 0;
    // An end reported while the page is still loading leaves one load open, hence 1, and the new
    // row waits for it.
    QTest::newRow("two loads, one end while still loading")
        << QList<Event>{ShowRun('b', 1, kBlank, load), ShowRun('a', 1, kLoading, load),
                        LoadEnd(true, kLoading), Show(2, kExtended, kLoading, none)}
        << 1;

    // The failed load has ended and is no longer counted; the 1 is the load that brings both rows.
    QTest::newRow("failed load: the next rows come with the whole file")
        << QList<Event>{Show(1, kRewritten, kBlank, load), LoadEnd(false, kBlank),
                        Show(2, kExtended, kBlank, load)}
        << 1;
    // The failure is that of an earlier load. The end that finds the page settled decides, and it
    // is a good one, so the row goes in place.
    QTest::newRow("failed load with another under way")
        << QList<Event>{ShowRun('b', 1, kBlank, load), ShowRun('a', 1, kLoading, load),
                        LoadEnd(false, kLoading), LoadEnd(true, kAtFile),
                        Show(2, kExtended, kAtFile, add, 1, 2)}
        << 0;
    // The mirror case: the last end failed, so neither the earlier good end nor a page standing at
    // the file's address lets rows go in place.
    QTest::newRow("failed last load after a good one")
        << QList<Event>{ShowRun('b', 1, kBlank, load), ShowRun('a', 1, kLoading, load),
                        LoadEnd(true, kLoading), LoadEnd(false, kAtFile),
                        Show(2, kExtended, kAtFile, load)}
        << 1;

    // The renderer ends: the page holds nothing, and the file is loaded
    // again at once, whether or not another site comes.
    QTest::newRow("renderer ends before any report")
        << QList<Event>{RendererEnd(none), Show(1, kExtended, kBlank, load)} << 1;
    QTest::newRow("renderer ends between sites")
        << Loaded(2) + QList<Event>{RendererEnd(load), LoadEnd(true, kAtFile),
                                    Show(3, kExtended, kAtFile, add, 2, 3)}
        << 0;
    QTest::newRow("renderer ends after the run")
        << Loaded(2) + QList<Event>{RendererEnd(load), LoadEnd(true, kAtFile)} << 0;
    // The reload takes all three rows, so nothing is left waiting. The late refusal belongs to the
    // page that is gone and must not ask for a second load; the next row then goes in as 3-4.
    QTest::newRow("renderer ends with an addition out and rows waiting")
        << Loaded(1) + QList<Event>{Show(2, kExtended, kAtFile, add, 1, 2),
                                    Show(3, kExtended, kAtFile, none),
                                    RendererEnd(load),
                                    Answer(false),
                                    LoadEnd(true, kAtFile),
                                    Show(4, kExtended, kAtFile, add, 3, 4)}
        << 0;
    // The failed end is that of the load the renderer took down with it, while the reload is still
    // under way. It must not spoil the good end after it, which leaves two rows on the page.
    QTest::newRow("renderer ends while the file loads")
        << QList<Event>{Show(1, kRewritten, kBlank, load),
                        Show(2, kExtended, kLoading, none),
                        RendererEnd(load),
                        LoadEnd(false, kLoading),
                        LoadEnd(true, kAtFile),
                        Show(3, kExtended, kAtFile, add, 2, 3)}
        << 0;
    // Each good load clears the count of ends, so even the fourth end gets a load and no message.
    QTest::newRow("renderer ends again after its reload")
        << Loaded(1) + QList<Event>{RendererEnd(load), LoadEnd(true, kAtFile),
                                    RendererEnd(load), LoadEnd(true, kAtFile),
                                    RendererEnd(load), LoadEnd(true, kAtFile),
                                    RendererEnd(load)}
        << 1;

    // A renderer that ends three times with no load done between is given up:
    // the user is told once, and the file is loaded only for a next report.
    QTest::newRow("three ends in a row")
        << QList<Event>{Show(1, kRewritten, kBlank, load), RendererEnd(load), RendererEnd(load),
                        RendererEnd(tell), RendererEnd(none)}
        << 3;
    // Failed loads do not clear the count, so the third end still gives up. They do close their
    // loads, and giving up asks for none, hence 0.
    QTest::newRow("three ends, failed loads between")
        << QList<Event>{Show(1, kRewritten, kBlank, load),
                        RendererEnd(load),
                        LoadEnd(false, kBlank),
                        RendererEnd(load),
                        LoadEnd(false, kBlank),
                        RendererEnd(tell)}
        << 0;
    // Once given up, an end brings neither a load nor a second message, yet each new report still
    // loads. Three loads before giving up and two after make 5, none of them ended.
    QTest::newRow("given up: the next report still loads, and is not told again")
        << QList<Event>{Show(1, kRewritten, kBlank, load),
                        RendererEnd(load),
                        RendererEnd(load),
                        RendererEnd(tell),
                        Show(2, kExtended, kBlank, load),
                        RendererEnd(none),
                        Show(3, kExtended, kBlank, load),
                        RendererEnd(none)}
        << 5;
    // The good load closes the three before it and clears the count, so it takes three more ends
    // to give up. The two loads asked for in between are the 2 expected.
    QTest::newRow("a load done starts the count again")
        << QList<Event>{Show(1, kRewritten, kBlank, load),
                        RendererEnd(load),
                        RendererEnd(load),
                        LoadEnd(true, kAtFile),
                        RendererEnd(load),
                        RendererEnd(load),
                        RendererEnd(tell)}
        << 2;
    // The good load clears the count of ends but not the fact that the user was told: the third
    // end of the second series gives Nothing where the first gave the message. Two reloads and the
    // last report's load make 3.
    QTest::newRow("given up, back, given up again: told once")
        << QList<Event>{Show(1, kRewritten, kBlank, load),
                        RendererEnd(load),
                        RendererEnd(load),
                        RendererEnd(tell),
                        Show(2, kExtended, kBlank, load),
                        LoadEnd(true, kAtFile),
                        RendererEnd(load),
                        RendererEnd(load),
                        RendererEnd(none),
                        Show(3, kExtended, kBlank, load)}
        << 3;
}

// Plays one table row against a fresh pacing object, feeding it the events in order and checking
// each step before the next goes in, since every step depends on the state the earlier ones left.
void TstReportPacing::steps() {
    QFETCH(QList<Event>, events);
    QFETCH(int, unfinished);

    ReportPacing pacing;
    // The generation of each addition handed out, oldest first, by which an answer names the
    // addition it belongs to.
    QList<quint64> additions;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const Event& e = events[i];
        PacingStep step;
        switch (e.what) {
        case Event::What::Show: {
            // The text is the whole report from row 0 each time, as the view gets it; finding
            // which rows are new is left to the code under test.
            const QByteArray text = kHead + Lines(e.run, 0, e.rows) +
                                    (e.closed ? ReportClosingLine() + "\r\n" : QByteArray());
            step = pacing.Show(e.sameFile, text, e.change, e.page);
            break;
        }
        case Event::What::LoadEnd:
            step = pacing.LoadFinished(e.ok, e.page);
            break;
        case Event::What::Answer:
            // Stops the row with the event's number if the table answers an addition that was
            // never handed out; the index below would otherwise be negative.
            QVERIFY2(additions.size() > e.answerTo, qPrintable(QString::number(i)));
            // Counts back from the newest: with two additions out so far, answerTo 0 picks index 1
            // and answerTo 1 picks index 0.
            step =
                pacing.AdditionAnswered(additions[additions.size() - 1 - e.answerTo], e.ok, e.page);
            break;
        case Event::What::RendererEnd:
            step = pacing.RendererEnded();
            break;
        }
        // A table row holds a whole sequence, so a failure has to say which event, counted from 0,
        // went wrong.
        const QByteArray where = "event " + QByteArray::number(i);
        QVERIFY2(step.kind == e.expect, where + ": step " + QByteArray::number(int(step.kind)) +
                                            ", expected " + QByteArray::number(int(e.expect)));
        if (step.kind == Kind::AddRows) {
            QCOMPARE(step.rowsBefore, e.before);
            QCOMPARE(step.rowsAfter, e.after);
            QCOMPARE(step.rows, Lines('a', e.before, e.after));
            additions << step.generation;
        } else {
            // Rows belong to an addition alone; a load takes them from the file, so any other step
            // must carry none.
            QVERIFY2(step.rows.isEmpty(), where);
        }
    }
    // Checked once, after the last event, so a table row's count is what the whole sequence leaves
    // open.
    QCOMPARE(pacing.LoadsUnfinished(), unfinished);
}

void TstReportPacing::cannotShowText() {
    // The blank in the folder's name must come through as it is, inside quotes, so that the user
    // can read where the path begins and ends.
    QCOMPARE(CannotShowReportText(QStringLiteral("/tmp/a b/rivezavirirozo.html")),
             QStringLiteral("The report view cannot show the report. The report is in "
                            "\"/tmp/a b/rivezavirirozo.html\"."));
}

// No application object is made: the pacing is plain logic that needs neither an event loop nor a
// screen.
QTEST_APPLESS_MAIN(TstReportPacing)
#include "tst_report_pacing.moc"
