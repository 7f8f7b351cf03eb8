// Network faults through the whole window: each fault hits the first site of
// a two-site run, and hostile replies fill one longer run. Whatever the
// fault, the failed site gets its row with an empty result line and no
// colour, no message is shown, nothing is retried, and the run goes on to
// the next site and finishes.
#include "check/http/http_client.h"
#include "check/http/http_reply_parser.h"
#include "tests/support/loopback_address.h"
#include "tests/support/nginx_server.h"
#include "tests/support/scripted_server.h"
#include "tests/support/search_phrases.h"
#include "tests/support/window_driver.h"
#include "tests/support/window_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using After = ScriptedServer::Step::After;

namespace {

enum class Peer { Scripted, Unresolvable, Refused };

// A label over 63 bytes: Qt refuses the name before any resolver is asked,
// so the row needs no DNS server and leaves no resolver state behind.
const QByteArray kNoHostName = QByteArray(64, 'n') + ".invalid";

quint16 RefusedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Kibibytes from a line of /proc/self/status ("VmRSS:", "VmHWM:").
qint64 StatusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Lets VmHWM start again from the current size.
void ResetPeakRss() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

constexpr bool kAddressSanitizer =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

} // namespace

Q_DECLARE_METATYPE(Peer)
Q_DECLARE_METATYPE(After)

class TstWindowFaults : public QObject {
    Q_OBJECT

private slots:
    void faults_data();
    void faults();
    void hostileRepliesInOneRun();
    void largestBody();
};

void TstWindowFaults::faults_data() {
    QTest::addColumn<Peer>("peer");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<After>("after");
    QTest::addColumn<QByteArray>("colour");     // of the first site's row
    QTest::addColumn<QByteArray>("resultLine"); // of the first site's row

    const QByteArray none;
    QTest::newRow("name that is no host name")
        << Peer::Unresolvable << none << After::Keep << none << none;
    QTest::newRow("refused port") << Peer::Refused << none << After::Keep << none << none;
    QTest::newRow("reset while the headers are read")
        << Peer::Scripted << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 40\r\nX-Par")
        << After::Reset << none << none;
    // A body cut short by the close still counts, with what arrived.
    QTest::newRow("close in mid-body")
        << Peer::Scripted
        << "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + SearchPage(kNothingFoundPhrase)
        << After::Close << QByteArray("FF8264") << kNothingFoundPhrase;
    QTest::newRow("silent server") << Peer::Scripted << none << After::Silent << none << none;
    QTest::newRow("silent after the status line")
        << Peer::Scripted << QByteArray("HTTP/1.1 200 OK\r\n") << After::Silent << none << none;
    QTest::newRow("garbage status line")
        << Peer::Scripted
        << QByteArray("\x01\x02 garbage \xff\r\n\r\n") + SearchPage(kOnePagePhrase) << After::Keep
        << none << none;
    QTest::newRow("100 only, then close")
        << Peer::Scripted << QByteArray("HTTP/1.1 100 Continue\r\n\r\n") << After::Close << none
        << none;
    QTest::newRow("100 only, then silence")
        << Peer::Scripted << QByteArray("HTTP/1.1 100 Continue\r\n\r\n") << After::Silent << none
        << none;
    QTest::newRow("1xx other than 100")
        << Peer::Scripted << QByteArray("HTTP/1.1 102 Processing\r\n\r\n") << After::Keep << none
        << none;
}

void TstWindowFaults::faults() {
    QFETCH(Peer, peer);
    QFETCH(QByteArray, reply);
    QFETCH(After, after);
    QFETCH(QByteArray, colour);
    QFETCH(QByteArray, resultLine);

    WindowFolders folders;
    ScriptedServer server;
    server.Enqueue({reply, after, 0});
    server.Enqueue({ScriptedServer::Ok(SearchPage(kOnePagePhrase)), After::Keep, 0});
    SearchAddress address = server.Address();
    if (peer == Peer::Unresolvable)
        address = SearchAddress{"http", kNoHostName, 80, "/yandsearch"};
    else if (peer == Peer::Refused)
        address = LoopbackSearchAddress(RefusedPort());

    TForm1 form(address);
    form.IdHTTP1->SetConnectTimeout(10s);
    form.IdHTTP1->SetReadTimeout(2s);
    QVERIFY(ShowWindow(form));
    MessageBoxWatcher watcher;

    QVERIFY2(RunOver(form, "first.ru\r\nsecond.ru\r\n", 90000), "the run did not finish");

    QVERIFY2(watcher.Seen().isEmpty(), qPrintable(watcher.Texts().join('\n')));
    const QList<QByteArray> lines = ReportLines(folders.Report());
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[2], ExpectedRow(address, "first.ru", colour, resultLine));
    QCOMPARE(lines[4], QByteArray("</table>"));
    if (peer == Peer::Scripted) {
        QCOMPARE(lines[3], ExpectedRow(address, "second.ru", "yellow", kOnePagePhrase));
        QCOMPARE(server.Requests().size(), 2); // a failed site is not asked again
        QCOMPARE(ReadWholeFile(folders.RawResponsePath()), SearchPage(kOnePagePhrase));
    } else {
        QCOMPARE(lines[3], ExpectedRow(address, "second.ru", "", ""));
        QVERIFY(!QFile::exists(folders.RawResponsePath()));
    }
}

// One run over hostile replies, limits set small, with a normal site
// last: each hostile site gets its empty row, the last one its yellow
// row, and the window is still there.
void TstWindowFaults::hostileRepliesInOneRun() {
    constexpr qint64 kBodyLimit = 64 * 1024;
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    QByteArray headerFlood = ok;
    for (int i = 0; i < 5000; ++i)
        headerFlood += "Set-Cookie: c" + QByteArray::number(i) + "=1; path=/\r\n";
    QByteArray interimFlood;
    for (int i = 0; i < 100; ++i)
        interimFlood += "HTTP/1.1 100 Continue\r\n\r\n";
    const QByteArray page = SearchPage(kOnePagePhrase);
    // A whole page, but three times the body limit: it fails all the same.
    QByteArray chunks = QByteArray::number(page.size(), 16) + "\r\n" + page + "\r\n";
    while (chunks.size() < 3 * kBodyLimit)
        chunks += "400\r\n" + QByteArray(0x3fe, 'c') + "\r\n\r\n";
    chunks += "0\r\n\r\n";

    WindowFolders folders;
    ScriptedServer server;
    server.Enqueue({ok + "Transfer-Encoding: chunked\r\n\r\n" + chunks, After::Keep, 0});
    server.Enqueue({headerFlood, After::Keep, 0});
    server.Enqueue({interimFlood, After::Keep, 0});
    server.Enqueue({ok + "Content-Length: 1 0\r\n\r\n" + page, After::Keep, 0});
    server.Enqueue({ScriptedServer::Ok(page), After::Keep, 0, 4, 50});
    server.Enqueue({ScriptedServer::Ok(page), After::Keep, 0});
    const QByteArray sites = "chunked.ru\r\nheaders.ru\r\ninterim.ru\r\nlength.ru\r\n"
                             "drip.ru\r\nlast.ru\r\n";

    TForm1 form(server.Address());
    form.IdHTTP1->SetReadTimeout(2s);
    form.IdHTTP1->SetRequestTimeout(1s);
    form.IdHTTP1->SetBodyLimit(kBodyLimit);
    QVERIFY(ShowWindow(form));
    MessageBoxWatcher watcher;

    QVERIFY2(RunOver(form, sites, 90000), "the run did not finish");

    QVERIFY2(watcher.Seen().isEmpty(), qPrintable(watcher.Texts().join('\n')));
    const QList<QByteArray> lines = ReportLines(folders.Report());
    QCOMPARE(lines.size(), 9);
    int row = 2;
    for (const QByteArray site : {"chunked.ru", "headers.ru", "interim.ru", "length.ru", "drip.ru"})
        QCOMPARE(lines[row++], ExpectedRow(server.Address(), site, "", ""));
    QCOMPARE(lines[7], ExpectedRow(server.Address(), "last.ru", "yellow", kOnePagePhrase));
    QCOMPARE(lines[8], QByteArray("</table>"));
    QCOMPARE(ReadWholeFile(folders.RawResponsePath()), page);
    QVERIFY(form.isVisible());
}

// nginx, in its own process, serves the large body so that the memory
// counted here is the window's alone. The body is the largest the client
// takes, less a little.
void TstWindowFaults::largestBody() {
    constexpr qint64 kBodyBytes = HttpReplyParser::kMaxBodyBytes - 64 * 1024;
    NginxServer nginx(R"(
        location = /yandsearch {
            if ($arg_site = "big.ru") { rewrite ^ /big last; }
            rewrite ^ /page last;
        }
    )");
    QString error;
    QVERIFY2(nginx.Start(&error), qPrintable(error));
    QByteArray big = SearchPage(kOnePagePhrase);
    const QByteArray filler = QByteArray(1022, 'x') + "\r\n";
    big.reserve(kBodyBytes + filler.size());
    while (big.size() < kBodyBytes)
        big += filler;
    nginx.WriteDocument("big", big);
    const qint64 bodyBytes = big.size();
    big = QByteArray();
    nginx.WriteDocument("page", SearchPage(kNothingFoundPhrase));

    WindowFolders folders;
    const SearchAddress address{"http", "127.0.0.1", nginx.Port(), "/yandsearch"};
    TForm1 form(address);
    QVERIFY(ShowWindow(form));
    MessageBoxWatcher watcher;
    // The baseline is the window as a run leaves it: a small run first,
    // and its report loaded in the view, whose engine starts with it.
    QSignalSpy loaded(form.WebBrowser1, &QWebEngineView::loadFinished);
    QVERIFY2(RunOver(form, "small.ru\r\n", 120000), "the first run did not finish");
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 60000);
    const qint64 baselineKb = StatusKb("VmRSS:");
    ResetPeakRss();

    // One run for the large page, which the response box then holds; the
    // next run's query replaces it.
    QVERIFY2(RunOver(form, "big.ru\r\n", 120000), "the large page's run did not finish");
    QCOMPARE(form.Memo9->Lines().Text().size(), bodyBytes);
    QCOMPARE(ReportLines(folders.Report()).value(2),
             ExpectedRow(address, "big.ru", "yellow", kOnePagePhrase));
    const qint64 heldKb = StatusKb("VmRSS:");
    const qint64 peakKb = StatusKb("VmHWM:");

    QVERIFY2(RunOver(form, "small.ru\r\n", 120000), "the run after it did not finish");
    QCOMPARE(ReportLines(folders.Report()).value(2),
             ExpectedRow(address, "small.ru", "FF8264", kNothingFoundPhrase));
    QCOMPARE(QFileInfo(folders.RawResponsePath()).size(), SearchPage(kNothingFoundPhrase).size());
    QVERIFY(watcher.Seen().isEmpty());
    const qint64 afterKb = StatusKb("VmRSS:");

    const qint64 bodyKb = bodyBytes / 1024;
    qInfo("body %lld KiB; RSS before %lld, holding it %lld, peak %lld, after the next query "
          "%lld KiB",
          bodyKb, baselineKb, heldKb, peakKb, afterKb);
    if (kAddressSanitizer)
        QSKIP("memory figures mean nothing under AddressSanitizer's quarantine");
    QVERIFY2(peakKb - baselineKb < 4 * bodyKb, "more than a few times the body at its peak");
    QVERIFY2(afterKb - baselineKb < bodyKb / 2, "the body was not given back");
}

INDEXCHECK_WINDOW_TEST_MAIN(TstWindowFaults)
#include "tst_window_faults.moc"
