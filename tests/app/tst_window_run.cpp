// Check runs through the real window against a scripted loopback server,
// with the real report file and "aaa" in temporary folders.
#include "app/main_window.h"
#include "app/start_up.h"
#include "tests/support/file_faults.h"
#include "tests/support/gated_search_service.h"
#include "tests/support/scripted_server.h"
#include "tests/support/search_phrases.h"
#include "tests/support/window_driver.h"
#include "tests/support/window_fixture.h"

#include <QElapsedTimer>
#include <QSignalSpy>

namespace {

// Shown before a run's first tick and again once the run has ended, so it stands on both sides of
// the counters in a recorded run.
const QString kIdle = QStringLiteral("Запустить проверку по Я");
// Ticks the tests drive by hand never fall due by themselves.
constexpr quint32 kNever = 3600u * 1000u;

// text with its breaks as a line list makes them.
QByteArray LineListText(const QByteArray& text) {
    // Going through the list itself, instead of replacing breaks here, keeps the expected text in
    // step with whatever rules the list applies.
    LineList lines;
    lines.SetText(text);
    return lines.Text();
}

// Drives a whole run tick by tick; returns the captions in order.
QStringList RunByHand(TForm1& form) {
    QStringList captions;
    if (!StartRun(form, kNever))
        return captions;
    while (form.Timer1->Enabled() && captions.size() < 50)
        captions << RunTickCaption(form);
    return captions;
}

} // namespace

class TstWindowRun : public QObject {
    Q_OBJECT

private slots:
    void runOverInitialList();
    void runByTicks_data();
    void runByTicks();
    void productionDelay();
    void linesAddedDuringRunAreQueried();
    void shortenedListFinishesEarly();
    void siteEditedDuringRequestKeepsItsRow();
    void failedRequestStillGetsItsRow();
    void failedReportWriteRetriesTheSite();
    void ticksDuringFailureDisplayMakeOne();
    void slowReplyKeepsWindowResponsive();
    void ticksDueDuringATickMakeOne();
    void ticksDueDuringTheLastTickMakeNone();
    void nextRunStartsAfresh();
    void closingDuringRequestEndsTheRun();
};

void TstWindowRun::runOverInitialList() {
    WindowFolders folders;
    ScriptedServer server;
    server.SetHandler([](const QByteArray& head) {
        const QByteArray site = SiteOf(head);
        if (site == "example.com")
            return ScriptedServer::Step{ScriptedServer::Ok(SearchPage(kOnePagePhrase))};
        if (site == "example.org")
            return ScriptedServer::Step{ScriptedServer::Ok(SearchPage(kNothingFoundPhrase))};
        return ScriptedServer::Step{ScriptedServer::Ok("few\nlines\n")};
    });
    TForm1 form(server.Address());
    QVERIFY(ShowWindow(form));

    CaptionRecorder recorder(form.Button10);
    QVERIFY(StartRun(form, 100));
    QTRY_VERIFY_WITH_TIMEOUT(form.Button10->Enabled(), 30000);

    QCOMPARE(recorder.Captions(), (QStringList{kIdle, "1/4", "2/4", "3/4", "4/4", kIdle}));
    const QByteArray hint = QStringLiteral("Список сайтов, например:").toLocal8Bit();
    QCOMPARE(SitesQueried(server),
             (QList<QByteArray>{hint, "example.com", "example.org", "example.net"}));
    QVERIFY(!form.Timer1->Enabled());
    QCOMPARE(form.Timer1->Tag(), 3);

    const QByteArray report = folders.Report();
    const QList<QByteArray> lines = ReportLines(report);
    QCOMPARE(lines.size(), 7);
    QVERIFY(lines[0].startsWith("<html>"));
    QCOMPARE(lines[1], QByteArray("<table border=1>"));
    QCOMPARE(RowSites(report),
             (QList<QByteArray>{hint, "example.com", "example.org", "example.net"}));
    QVERIFY(!lines[2].contains("bgcolor"));
    QVERIFY(lines[3].contains(" bgcolor=yellow>"));
    QVERIFY(lines[4].contains(" bgcolor=FF8264>"));
    QVERIFY(!lines[5].contains("bgcolor"));
    // The links point where the queries went.
    QVERIFY(lines[3].contains("\"" + server.Address().Url() +
                              "?text=&site=example.com&ras=1&site_manually=true\""));
    QVERIFY(lines[3].contains("> " + kOnePagePhrase + "</a>"));
    QCOMPARE(lines[6], QByteArray("</table>"));
    QVERIFY(report.endsWith("</table>\r\n"));
    QCOMPARE(form.Memo8->Lines().Text(), report);

    // The latest response, in the box and in "aaa".
    QCOMPARE(form.Memo9->Lines().Text(), QByteArray("few\r\nlines\r\n"));
    QCOMPARE(ReadWholeFile(folders.RawResponsePath()), QByteArray("few\r\nlines\r\n"));
}

// Qt Test calls this first, then runs runByTicks once per row with that row's values. The captions
// show index plus one, then the number of lines; the sites are expected both as queries and as
// report rows.
void TstWindowRun::runByTicks_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QList<QByteArray>>("sites");

    // Even an empty list makes one tick: index 0 is already past the end, so the site is empty,
    // the caption is "1/0", and the run ends after that one row.
    QTest::newRow("empty list") << "" << QStringList{"1/0"} << QList<QByteArray>{""};
    QTest::newRow("one site") << "example.com" << QStringList{"1/1"}
                              << QList<QByteArray>{"example.com"};
    QTest::newRow("one site and a break") << "example.com\n"
                                          << QStringList{"1/1"} << QList<QByteArray>{"example.com"};
    // The breaks end the lines "a", "", "b" and "", which makes four. The final break closes the
    // fourth line and does not open a fifth.
    QTest::newRow("empty lines count but the last")
        << "a\n\nb\n\n"
        << QStringList{"1/4", "2/4", "3/4", "4/4"} << QList<QByteArray>{"a", "", "b", ""};
    QTest::newRow("blanks are part of the site")
        << "  spaced site  \n"
        << QStringList{"1/1"} << QList<QByteArray>{"  spaced site  "};
    // A line of 308 characters stays one site, whether or not the box folds it for display.
    QTest::newRow("a wide site is one site")
        << QString(300, QLatin1Char('w')) + ".example\nnext\n"
        << QStringList{"1/2", "2/2"}
        << QList<QByteArray>{QByteArray(300, 'w') + ".example", "next"};
    QTest::newRow("non-ASCII site in the locale's encoding")
        << QStringLiteral("пример.рф\n") << QStringList{"1/1"}
        << QList<QByteArray>{QStringLiteral("пример.рф").toLocal8Bit()};
    // Characters as typed or pasted, however a plain-text reading of the box
    // would rewrite them; only the editor's own breaks end a line.
    QTest::newRow("a no-break space stays")
        << QStringLiteral("a\u00a0b.example\n") << QStringList{"1/1"}
        << QList<QByteArray>{QStringLiteral("a\u00a0b.example").toLocal8Bit()};
    QTest::newRow("a line separator stays within its line")
        << QStringLiteral("a\u2028b.example\nnext\n") << QStringList{"1/2", "2/2"}
        << QList<QByteArray>{QStringLiteral("a\u2028b.example").toLocal8Bit(), "next"};
    QTest::newRow("other blanks and invisibles stay")
        << QStringLiteral("\u2007a\u200b\u00ad\u202fb\u3000\n") << QStringList{"1/1"}
        << QList<QByteArray>{QStringLiteral("\u2007a\u200b\u00ad\u202fb\u3000").toLocal8Bit()};
    QTest::newRow("a paragraph separator ends a line")
        << QStringLiteral("a\u2029b") << QStringList{"1/2", "2/2"} << QList<QByteArray>{"a", "b"};
    // CR LF counts as one break: taken as two it would add an empty site between "c" and "d". The
    // last line counts although no break ends it.
    QTest::newRow("CR, LF and CR LF end a line")
        << QStringLiteral("a\rb\nc\r\nd") << QStringList{"1/4", "2/4", "3/4", "4/4"}
        << QList<QByteArray>{"a", "b", "c", "d"};
}

void TstWindowRun::runByTicks() {
    QFETCH(QString, list);
    QFETCH(QStringList, captions);
    QFETCH(QList<QByteArray>, sites);

    WindowOver<ScriptedServer> fixture;
    auto& [folders, server, form] = fixture;
    form.Memo2->setPlainText(list);

    QCOMPARE(RunByHand(form), captions);
    QCOMPARE(SitesQueried(server), sites);
    QVERIFY(form.Button10->Enabled());
    QCOMPARE(form.Button10->Caption(), kIdle);
    QCOMPARE(RowSites(folders.Report()), sites);
    QVERIFY(folders.Report().endsWith("</table>\r\n"));
    QCOMPARE(ReportLines(folders.Report()).size(), 3 + sites.size());
}

void TstWindowRun::productionDelay() {
    WindowOver<ScriptedServer> fixture;
    auto& [folders, server, form] = fixture;
    form.Memo2->setPlainText(QStringLiteral("example.com\n"));
    form.Edit1->SetText(QStringLiteral("1"));

    // Nothing is queried before the first period has run out: the first tick
    // comes a whole period after the start, and the first query with it.
    QElapsedTimer sinceStart;
    qint64 firstTickAfterMs = -1;
    qsizetype requestsBeforeFirstTick = -1;
    QString captionBeforeFirstTick;
    QObject context;
    QObject::connect(form.Timer1, &TTimer::OnTimer, &context, [&] {
        if (firstTickAfterMs >= 0)
            return;
        firstTickAfterMs = sinceStart.elapsed();
        requestsBeforeFirstTick = server.Requests().size();
    });
    QObject::connect(form.Button10, &TButton::CaptionChanged, &context, [&] {
        if (captionBeforeFirstTick.isNull())
            captionBeforeFirstTick = form.Button10->Caption();
    });
    sinceStart.start();
    QTest::mouseClick(form.Button10, Qt::LeftButton);
    QCOMPARE(form.Timer1->Interval(), 1000u);
    QVERIFY(form.Timer1->Enabled());
    QVERIFY(!form.Button10->Enabled());
    QCOMPARE(form.Button10->Caption(), kIdle);

    QTRY_VERIFY_WITH_TIMEOUT(form.Button10->Enabled(), 30000);
    QVERIFY2(firstTickAfterMs >= 1000, qPrintable(QString::number(firstTickAfterMs)));
    QCOMPARE(requestsBeforeFirstTick, 0);
    QCOMPARE(captionBeforeFirstTick, QStringLiteral("1/1"));
    QCOMPARE(SitesQueried(server), QList<QByteArray>{"example.com"});
    QCOMPARE(RowSites(folders.Report()), QList<QByteArray>{"example.com"});
}

void TstWindowRun::linesAddedDuringRunAreQueried() {
    WindowOver<ScriptedServer> fixture;
    auto& [folders, server, form] = fixture;
    form.Memo2->setPlainText(QStringLiteral("a\nb\n"));

    QVERIFY(StartRun(form, kNever));
    QCOMPARE(RunTickCaption(form), QStringLiteral("1/2"));
    form.Memo2->moveCursor(QTextCursor::End);
    form.Memo2->insertPlainText(QStringLiteral("c\nd\n"));
    QCOMPARE(RunTickCaption(form), QStringLiteral("2/4"));
    QCOMPARE(RunTickCaption(form), QStringLiteral("3/4"));
    QCOMPARE(RunTickCaption(form), QStringLiteral("4/4"));
    QVERIFY(!form.Timer1->Enabled());
    QCOMPARE(SitesQueried(server), (QList<QByteArray>{"a", "b", "c", "d"}));
}

void TstWindowRun::shortenedListFinishesEarly() {
    WindowOver<ScriptedServer> fixture;
    auto& [folders, server, form] = fixture;
    form.Memo2->setPlainText(QStringLiteral("a\nb\nc\nd\n"));

    QVERIFY(StartRun(form, kNever));
    QCOMPARE(RunTickCaption(form), QStringLiteral("1/4"));
    QCOMPARE(RunTickCaption(form), QStringLiteral("2/4"));
    form.Memo2->setPlainText(QStringLiteral("a\n"));
    // The index is past the list's end now: the empty site, and the run ends.
    QCOMPARE(RunTickCaption(form), QStringLiteral("3/1"));
    QVERIFY(!form.Timer1->Enabled());
    QVERIFY(form.Button10->Enabled());
    QCOMPARE(form.Timer1->Tag(), 2);
    QCOMPARE(SitesQueried(server), (QList<QByteArray>{"a", "b", ""}));
    QCOMPARE(RowSites(folders.Report()), (QList<QByteArray>{"a", "b", ""}));
}

void TstWindowRun::siteEditedDuringRequestKeepsItsRow() {
    WindowOver<ScriptedServer> fixture;
    auto& [folders, server, form] = fixture;
    server.Enqueue(
        {ScriptedServer::Ok(SearchPage(kOnePagePhrase)), ScriptedServer::Step::After::Keep, 500});
    form.Memo2->setPlainText(QStringLiteral("first.example\nsecond.example\n"));

    QVERIFY(StartRun(form, kNever));
    form.Timer1Timer(form.Timer1);
    QTRY_COMPARE(server.Requests().size(), 1);
    QVERIFY(form.TickInProgress());
    form.Memo2->setPlainText(QStringLiteral("edited.example\nsecond.example\n"));
    QTRY_VERIFY_WITH_TIMEOUT(!form.TickInProgress(), 20000);

    const QList<QByteArray> lines = ReportLines(folders.Report());
    QCOMPARE(RowSites(folders.Report()), QList<QByteArray>{"first.example"});
    QVERIFY(lines.last().contains("site=first.example&"));
    QVERIFY(lines.last().contains(" bgcolor=yellow>"));
    QCOMPARE(RunTickCaption(form), QStringLiteral("2/2"));
    QCOMPARE(SitesQueried(server), (QList<QByteArray>{"first.example", "second.example"}));
}

void TstWindowRun::failedRequestStillGetsItsRow() {
    WindowOver<ScriptedServer> fixture;
    auto& [folders, server, form] = fixture;
    server.Enqueue({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial",
                    ScriptedServer::Step::After::Reset});
    server.Enqueue({"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\n\r\noops\n"});
    server.Enqueue({ScriptedServer::Ok(SearchPage(kOnePagePhrase))});
    server.Enqueue({"HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\ngone\n"});
    form.Memo2->setPlainText(QStringLiteral("reset\nerror\ngood\nmissing\n"));

    MessageBoxWatcher watcher;
    QCOMPARE(RunByHand(form), (QStringList{"1/4", "2/4", "3/4", "4/4"}));
    // Query failures are dropped without a word; every site has its row.
    QVERIFY(watcher.Seen().isEmpty());
    QCOMPARE(RowSites(folders.Report()), (QList<QByteArray>{"reset", "error", "good", "missing"}));
    const QList<QByteArray> lines = ReportLines(folders.Report());
    for (int row : {2, 3, 5}) {
        QVERIFY(!lines[row].contains("bgcolor"));
        QVERIFY(lines[row].endsWith("> </a></td></tr>"));
    }
    QVERIFY(lines[4].contains(" bgcolor=yellow>"));
    // A failed request leaves the box empty and "aaa" as the last success left it.
    QCOMPARE(form.Memo9->Lines().Count(), 0);
    QCOMPARE(ReadWholeFile(folders.RawResponsePath()), LineListText(SearchPage(kOnePagePhrase)));
}

void TstWindowRun::failedReportWriteRetriesTheSite() {
    WindowOver<ScriptedServer> fixture;
    auto& [folders, server, form] = fixture;
    form.Memo2->setPlainText(QStringLiteral("locked.example\nnext.example\n"));
    {
        QFile earlier(folders.ReportPath());
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier report\r\n");
    }
    FileLock lock(folders.ReportPath());
    QVERIFY(lock.Held());

    MessageBoxWatcher watcher;
    QVERIFY(StartRun(form, kNever));
    QCOMPARE(RunTickCaption(form), QStringLiteral("1/2"));
    QCOMPARE(watcher.Seen().size(), 1);
    const ShownMessage& shown = watcher.Seen().first();
    QCOMPARE(shown.text, "Cannot create file \"" + folders.ReportPath() +
                             "\". Resource temporarily unavailable.");
    QCOMPARE(shown.title, QCoreApplication::applicationName());
    QCOMPARE(shown.icon, QMessageBox::Critical);
    QCOMPARE(shown.buttonCount, 1);
    // The run goes on at the same site; the file is as it was.
    QVERIFY(form.Timer1->Enabled());
    QCOMPARE(form.Timer1->Tag(), 0);
    QVERIFY(!form.Button10->Enabled());
    QCOMPARE(folders.Report(), QByteArray("earlier report\r\n"));
    QCOMPARE(form.Memo8->Lines().Count(), 3);

    lock.Release();
    QCOMPARE(RunTickCaption(form), QStringLiteral("1/2"));
    QCOMPARE(RowSites(folders.Report()), (QList<QByteArray>{"locked.example", "locked.example"}));
    QCOMPARE(RunTickCaption(form), QStringLiteral("2/2"));
    QVERIFY(!form.Timer1->Enabled());
    QCOMPARE(watcher.Seen().size(), 1);
    QCOMPARE(SitesQueried(server),
             (QList<QByteArray>{"locked.example", "locked.example", "next.example"}));
    QCOMPARE(RowSites(folders.Report()),
             (QList<QByteArray>{"locked.example", "locked.example", "next.example"}));
    QVERIFY(folders.Report().endsWith("</table>\r\n"));
}

void TstWindowRun::ticksDuringFailureDisplayMakeOne() {
    WindowOver<ScriptedServer> fixture;
    auto& [folders, server, form] = fixture;
    form.Memo2->setPlainText(QStringLiteral("locked.example\nnext.example\n"));
    FileLock lock(folders.ReportPath());
    QVERIFY(lock.Held());

    // While the message shows, many periods pass; the tick is still in
    // progress, so none starts, and they make one tick once it is closed.
    int requestsWhileShown = -1;
    bool inProgressWhileShown = false;
    MessageBoxWatcher watcher(600, [&] {
        requestsWhileShown = static_cast<int>(server.Requests().size());
        inProgressWhileShown = form.TickInProgress();
        lock.Release();
    });
    QVERIFY(StartRun(form, 30));
    QTRY_VERIFY_WITH_TIMEOUT(form.Button10->Enabled(), 30000);

    QCOMPARE(watcher.Seen().size(), 1);
    QCOMPARE(requestsWhileShown, 1);
    QVERIFY(inProgressWhileShown);
    QCOMPARE(SitesQueried(server),
             (QList<QByteArray>{"locked.example", "locked.example", "next.example"}));
    QCOMPARE(RowSites(folders.Report()),
             (QList<QByteArray>{"locked.example", "locked.example", "next.example"}));
}

void TstWindowRun::slowReplyKeepsWindowResponsive() {
    WindowFolders folders;
    GatedSearchService service([](const QByteArray&) {
        return ScriptedServer::Step{ScriptedServer::Ok(SearchPage(kNothingFoundPhrase))};
    });
    const ScriptedServer& server = service.Server();
    TForm1 form(server.Address());
    QVERIFY(ShowWindow(form));
    form.Memo2->setPlainText(QStringLiteral("slow.example\nnext.example\n"));

    QVERIFY(StartRun(form, 50));
    QTRY_COMPARE_WITH_TIMEOUT(server.Requests().size(), 1, 20000);

    // While the request is out, events are processed: timers fire, typing
    // reaches the boxes, and no second tick starts however many periods pass.
    // The reply waits until the test lets it go.
    bool timerFired = false;
    QTimer::singleShot(100, &form, [&] { timerFired = true; });
    QSignalSpy periods(form.Timer1, &TTimer::OnTimer);
    QTest::keyClicks(form.Edit1, "7");
    QTRY_VERIFY_WITH_TIMEOUT(timerFired && periods.count() >= 10, 20000);
    QCOMPARE(form.Edit1->Text(), QStringLiteral("27"));
    QVERIFY(form.TickInProgress());
    QCOMPARE(server.Requests().size(), 1);
    QCOMPARE(form.Button10->Caption(), QStringLiteral("1/2"));

    service.LetOneThrough();
    service.LetOneThrough();
    QTRY_VERIFY_WITH_TIMEOUT(form.Button10->Enabled(), 30000);
    QCOMPARE(SitesQueried(server), (QList<QByteArray>{"slow.example", "next.example"}));
    QCOMPARE(RowSites(folders.Report()), (QList<QByteArray>{"slow.example", "next.example"}));
    QVERIFY(ReportLines(folders.Report())[2].contains(" bgcolor=FF8264>"));
    // A delay changed during the run waits for the next start.
    QCOMPARE(form.Timer1->Interval(), 50u);
}

void TstWindowRun::ticksDueDuringATickMakeOne() {
    WindowOver<GatedSearchService> fixture;
    auto& [folders, service, form] = fixture;
    const ScriptedServer& server = service.Server();
    form.Memo2->setPlainText(QStringLiteral("a\nb\nc\n"));

    QVERIFY(StartRun(form, kNever));
    form.Timer1Timer(form.Timer1);
    QTRY_COMPARE(server.Requests().size(), 1);
    // Three more ticks fall due while the first is out.
    for (int k = 0; k < 3; ++k) {
        form.Timer1Timer(form.Timer1);
        QCoreApplication::processEvents();
    }
    QCOMPARE(server.Requests().size(), 1);

    // They come as one tick, right after the first has ended, and no more:
    // another would start from the event loop as soon as that one ended.
    service.LetOneThrough();
    QTRY_COMPARE_WITH_TIMEOUT(server.Requests().size(), 2, 20000);
    service.LetOneThrough();
    QTRY_VERIFY_WITH_TIMEOUT(!form.TickInProgress(), 20000);
    QCoreApplication::processEvents();
    QVERIFY(!form.TickInProgress());
    QCOMPARE(SitesQueried(server), (QList<QByteArray>{"a", "b"}));
    QCOMPARE(form.Timer1->Tag(), 2);
    QVERIFY(form.Timer1->Enabled());
    service.LetOneThrough();
    QCOMPARE(RunTickCaption(form), QStringLiteral("3/3"));
    QVERIFY(!form.Timer1->Enabled());
}

// Once the last site's tick has ended the run is over: ticks that fell due
// during it make none, and no site is queried again.
void TstWindowRun::ticksDueDuringTheLastTickMakeNone() {
    WindowOver<GatedSearchService> fixture;
    auto& [folders, service, form] = fixture;
    const ScriptedServer& server = service.Server();
    form.Memo2->setPlainText(QStringLiteral("a\n"));

    QVERIFY(StartRun(form, kNever));
    form.Timer1Timer(form.Timer1);
    QTRY_COMPARE(server.Requests().size(), 1);
    form.Timer1Timer(form.Timer1);
    QCoreApplication::processEvents();

    // One answer more than the run asks for: a tick that should not come
    // gets it and ends, rather than wait.
    service.LetOneThrough();
    service.LetOneThrough();
    QTRY_VERIFY_WITH_TIMEOUT(!form.TickInProgress(), 20000);
    QCoreApplication::processEvents();
    QVERIFY(!form.TickInProgress());
    QVERIFY(!form.Timer1->Enabled());
    QCOMPARE(form.Button10->Caption(), kIdle);
    QCOMPARE(SitesQueried(server), QList<QByteArray>{"a"});
    QCOMPARE(RowSites(folders.Report()), QList<QByteArray>{"a"});
}

void TstWindowRun::nextRunStartsAfresh() {
    WindowOver<ScriptedServer> fixture;
    auto& [folders, server, form] = fixture;
    form.Memo2->setPlainText(QStringLiteral("a\nb\n"));
    QCOMPARE(RunByHand(form), (QStringList{"1/2", "2/2"}));
    const QByteArray firstReport = folders.Report();

    form.Memo2->setPlainText(QStringLiteral("c\n"));
    QVERIFY(StartRun(form, kNever));
    QCOMPARE(form.Timer1->Tag(), 0);
    QCOMPARE(form.Memo8->Lines().Count(), 2);
    // The file stays as the last run left it until the first site is done.
    QCOMPARE(folders.Report(), firstReport);
    QCOMPARE(RunTickCaption(form), QStringLiteral("1/1"));
    QCOMPARE(RowSites(folders.Report()), QList<QByteArray>{"c"});
}

// The user closes the window while a request is out: the program's loop
// ends, and the reply that comes later finds no window.
void TstWindowRun::closingDuringRequestEndsTheRun() {
    WindowFolders folders;
    GatedSearchService service(
        [](const QByteArray&) { return ScriptedServer::Step{ScriptedServer::Ok("late")}; });
    const ScriptedServer& server = service.Server();

    // Once the window is up: start a run, and close the window while the
    // first request is out.
    QTimer driver;
    driver.setInterval(10);
    bool started = false;
    bool closed = false;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (!Form1)
            return;
        if (!started) {
            started = true;
            Form1->Button10->click();
            Form1->Timer1->SetInterval(20);
        } else if (!closed && server.Requests().size() == 1 && Form1->TickInProgress()) {
            closed = true;
            Form1->close();
        }
    });
    driver.start();
    // Should the loop not end, it is ended here and the test fails below. The
    // timer goes with this test, so that it cannot end a later test's loop.
    QObject deadline;
    QTimer::singleShot(30000, &deadline, [] { QCoreApplication::exit(99); });

    QElapsedTimer clock;
    clock.start();
    const int code = RunMainWindow([&] { return std::make_unique<TForm1>(server.Address()); });
    driver.stop();
    QVERIFY(closed);
    QCOMPARE(code, 0);
    QVERIFY(clock.elapsed() < 30000);
    QCOMPARE(Form1, nullptr);

    // The reply that comes later finds no window: no row, no "aaa".
    service.LetOneThrough();
    service.AwaitAnswersAndClose();
    QCoreApplication::processEvents();
    QCOMPARE(server.Requests().size(), 1);
    QVERIFY(!QFile::exists(folders.ReportPath()));
    QVERIFY(!QFile::exists(folders.RawResponsePath()));
}

INDEXCHECK_WINDOW_TEST_MAIN(TstWindowRun)
#include "tst_window_run.moc"
