// The client against a scripted loopback server: connection reuse, cookies
// across requests, time limits, failures named by their step, and when the
// completion runs.
#include "check/http/http_client.h"

#include "tests/check/http/http_test_helpers.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace check_test;
using After = ScriptedServer::Step::After;
using namespace std::chrono_literals;

namespace {

// What the time a hostile reply takes is bounded by.
enum class Within {
    NoLimit,      // it ends on its own bytes, before any time limit
    RequestLimit, // the whole request's limit ends it
};

// The limits the timing tests set, and so the bounds they check. A sanitizer
// build runs the client and the scripted server several times slower, so
// every limit there grows by the same factor and the bounds keep their
// proportion to each other and to the server's drip.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kTimeScale = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kTimeScale = 4;
#else
constexpr int kTimeScale = 1;
#endif
#else
constexpr int kTimeScale = 1;
#endif
constexpr auto kReadLimit = 500ms * kTimeScale;
constexpr auto kRequestLimit = 1000ms * kTimeScale;
constexpr qint64 kBodyLimit = 64 * 1024;

// The warnings written while a test records them, as "category: message";
// every other message goes on to Qt Test's own handler.
QStringList gWarnings;
QtMessageHandler gTestHandler = nullptr;

void RecordWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg)
        gWarnings << QString::fromLatin1(context.category) + QStringLiteral(": ") + message;
    else
        gTestHandler(type, context, message);
}

} // namespace

Q_DECLARE_METATYPE(After)
Q_DECLARE_METATYPE(Within)
Q_DECLARE_METATYPE(ScriptedServer::Step)
Q_DECLARE_METATYPE(HttpStep)
Q_DECLARE_METATYPE(StepAndCause)

class TestHttpClient : public QObject {
    Q_OBJECT

private slots:
    // The first reply decides whether the second request may use the same
    // connection; either way the second one must read its own reply intact.
    void reuse_data() {
        QTest::addColumn<QByteArray>("firstReply");
        QTest::addColumn<After>("after");
        QTest::addColumn<bool>("firstOk");
        QTest::addColumn<int>("connections");
        // clang-format off
        QTest::newRow("kept") << ScriptedServer::Ok("one") << After::Keep << true << 1;
        QTest::newRow("chunked, kept")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\none\r\n0\r\n\r\n") << After::Keep << true << 1;
        QTest::newRow("Connection: close") << ScriptedServer::Ok("one", "Connection: close\r\n") << After::Keep << true << 2;
        QTest::newRow("Proxy-Connection: close") << ScriptedServer::Ok("one", "Proxy-Connection: Close\r\n") << After::Keep << true << 2;
        QTest::newRow("server closes unannounced") << ScriptedServer::Ok("one") << After::Close << true << 2;
        QTest::newRow("server resets after the reply") << ScriptedServer::Ok("one") << After::Reset << true << 2;
        QTest::newRow("body until close") << QByteArray("HTTP/1.1 200 OK\r\n\r\none") << After::Close << true << 2;
        QTest::newRow("404 body dropped, connection kept")
            << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found") << After::Keep << false << 1;
        QTest::newRow("500 chunked body dropped, connection kept")
            << QByteArray("HTTP/1.1 500 Oops\r\nTransfer-Encoding: chunked\r\n\r\n4\r\noops\r\n0\r\n\r\n") << After::Keep << false << 1;
        QTest::newRow("redirect body dropped, connection kept")
            << QByteArray("HTTP/1.1 302 Found\r\nLocation: /a\r\nContent-Length: 5\r\n\r\nmoved") << After::Keep << false << 1;
        QTest::newRow("bytes beyond the reply") << ScriptedServer::Ok("one") + "junk" << After::Keep << true << 2;
        // What follows a final 1xx reply is no longer this request's.
        QTest::newRow("final 103, not kept") << QByteArray("HTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\n") << After::Keep << false << 2;
        QTest::newRow("final 101, not kept") << QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n") << After::Keep << false << 2;
        // clang-format on
    }

    void reuse() {
        QFETCH(QByteArray, firstReply);
        QFETCH(After, after);
        QFETCH(bool, firstOk);
        QFETCH(int, connections);
        ScriptedServer server;
        server.Enqueue({firstReply, after, 0});
        server.Enqueue({ScriptedServer::Ok("two"), After::Keep, 0});
        HttpClient http;

        const HttpResult first = Fetch(http, Address(server.Address(), "/1"));
        QCOMPARE(first.Ok(), firstOk);
        if (firstOk)
            QCOMPARE(first.body, QByteArray("one"));
        else
            QCOMPARE(first.failure->step, HttpStep::Reply);

        const HttpResult second = Fetch(http, Address(server.Address(), "/2"));
        QVERIFY2(second.Ok(), qPrintable(ErrorText(second)));
        QCOMPARE(second.body, QByteArray("two"));
        QCOMPARE(server.Requests(), QList<QByteArray>({ExpectedHead("/1"), ExpectedHead("/2")}));
        QCOMPARE(server.ConnectionCount(), connections);
    }

    // A completion that throws goes no further than the client: the client
    // writes a warning under the check's category and serves the next
    // request.
    void throwingCompletion_data() {
        QTest::addColumn<bool>("standard");
        QTest::addColumn<QString>("warning");
        QTest::newRow("a standard exception")
            << true << QStringLiteral("indexcheck.check: a request's completion failed: boom");
        QTest::newRow("anything else")
            << false << QStringLiteral("indexcheck.check: a request's completion failed");
    }

    void throwingCompletion() {
        QFETCH(bool, standard);
        QFETCH(QString, warning);
        ScriptedServer server;
        auto called = std::make_shared<bool>(false);
        HttpClient http;
        gWarnings.clear();
        gTestHandler = qInstallMessageHandler(RecordWarning);
        const auto restore = qScopeGuard([] { qInstallMessageHandler(gTestHandler); });
        http.Get(Address(server.Address()), [called, standard](const HttpResult&) {
            *called = true;
            if (standard)
                throw std::runtime_error("boom");
            throw 42;
        });
        QTRY_VERIFY_WITH_TIMEOUT(*called, kWaitMs);
        QCOMPARE(gWarnings, QStringList{warning});
        QVERIFY(Fetch(http, Address(server.Address())).Ok());
    }

    void idleConnectionClosedByTheServer() {
        ScriptedServer server;
        HttpClient http;
        QVERIFY(Fetch(http, Address(server.Address())).Ok());
        server.CloseConnections();
        const HttpResult second = Fetch(http, Address(server.Address()));
        QVERIFY2(second.Ok(), qPrintable(ErrorText(second)));
        QCOMPARE(server.Requests().size(), 2);
        QCOMPARE(server.ConnectionCount(), 2);
    }

    // The server drops a kept connection as the next request arrives on it,
    // before any byte of a reply: the request goes again on a new one, each
    // time this happens.
    void keptConnectionDroppedOnTheRequest() {
        ScriptedServer server;
        server.Enqueue({ScriptedServer::Ok("one"), After::Keep, 0});
        server.Enqueue({"", After::Reset, 0});
        server.Enqueue({ScriptedServer::Ok("two"), After::Keep, 0});
        server.Enqueue({"", After::Reset, 0});
        server.Enqueue({ScriptedServer::Ok("three"), After::Keep, 0});
        HttpClient http;
        QVERIFY(Fetch(http, Address(server.Address(), "/1")).Ok());
        const HttpResult second = Fetch(http, Address(server.Address(), "/2"));
        QVERIFY2(second.Ok(), qPrintable(ErrorText(second)));
        QCOMPARE(second.body, QByteArray("two"));
        const HttpResult third = Fetch(http, Address(server.Address(), "/3"));
        QVERIFY2(third.Ok(), qPrintable(ErrorText(third)));
        QCOMPARE(third.body, QByteArray("three"));
        QCOMPARE(server.Requests(),
                 QList<QByteArray>({ExpectedHead("/1"), ExpectedHead("/2"), ExpectedHead("/2"),
                                    ExpectedHead("/3"), ExpectedHead("/3")}));
        QCOMPARE(server.ConnectionCount(), 3);
    }

    // The new connection of the second try is no kept one: when it too is
    // closed before any byte of a reply, the request fails.
    void secondTryIsTheLast() {
        ScriptedServer server;
        server.Enqueue({ScriptedServer::Ok("one"), After::Keep, 0});
        server.Enqueue({"", After::Close, 0});
        server.Enqueue({"", After::Close, 0});
        server.Enqueue({ScriptedServer::Ok("a third try"), After::Keep, 0});
        HttpClient http;
        QVERIFY(Fetch(http, Address(server.Address(), "/1")).Ok());
        const HttpResult second = Fetch(http, Address(server.Address(), "/2"));
        QCOMPARE(StepCauseOf(second), (StepAndCause{HttpStep::ReadStatus, HttpCause::SocketError}));
        QCOMPARE(server.Requests().size(), 3);
    }

    // Set-Cookie headers of the first reply (from the loopback host), then
    // the "Cookie" line the second request carries; none on the first.
    void cookies_data() {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("setCookies");
        QTest::addColumn<QByteArray>("cookie");
        QTest::addColumn<int>("dripBytes"); // 0: the reply in one piece
        // clang-format off
        QTest::newRow("path /, no domain") << QByteArray("200 OK") << QByteArray("Set-Cookie: yandexuid=42; path=/\r\n") << QByteArray("yandexuid=42") << 0;
        QTest::newRow("header name in any case, Set-Cookie2")
            << QByteArray("200 OK") << QByteArray("set-cookie: a=1; Path=/\r\nSET-COOKIE2: b=2; path=/\r\n") << QByteArray("a=1; b=2") << 0;
        QTest::newRow("no path") << QByteArray("200 OK") << QByteArray("Set-Cookie: a=1\r\n") << QByteArray() << 0;
        QTest::newRow("secure") << QByteArray("200 OK") << QByteArray("Set-Cookie: a=1; path=/; secure\r\n") << QByteArray() << 0;
        QTest::newRow("another host") << QByteArray("200 OK") << QByteArray("Set-Cookie: a=1; path=/; domain=yandex.ru\r\n") << QByteArray() << 0;
        QTest::newRow("own host named") << QByteArray("200 OK") << QByteArray("Set-Cookie: a=1; path=/; domain=127.0.0.1\r\n") << QByteArray("a=1") << 0;
        QTest::newRow("empty value") << QByteArray("200 OK") << QByteArray("Set-Cookie: a=; path=/\r\n") << QByteArray() << 0;
        QTest::newRow("expired") << QByteArray("200 OK") << QByteArray("Set-Cookie: a=1; path=/; expires=Thu, 01 Jan 1970 00:00:00 GMT\r\n") << QByteArray() << 0;
        QTest::newRow("stored from a failure reply too") << QByteArray("404 Not Found") << QByteArray("Set-Cookie: a=1; path=/\r\n") << QByteArray("a=1") << 0;
        QTest::newRow("replaced by name") << QByteArray("200 OK") << QByteArray("Set-Cookie: a=1; path=/\r\nSet-Cookie: b=2; path=/\r\nSet-Cookie: a=3; path=/\r\n") << QByteArray("a=3; b=2") << 0;
        QTest::newRow("stored from a reply that fails after its head") << QByteArray("200 OK") << QByteArray("Set-Cookie: a=1; path=/\r\nContent-Length: 1x\r\n") << QByteArray("a=1") << 0;
        // The status line comes alone, each cookie in a later piece.
        QTest::newRow("in later packets of the head") << QByteArray("200 OK") << QByteArray("Set-Cookie: a=1; path=/\r\nSet-Cookie: b=2; path=/\r\n") << QByteArray("a=1; b=2") << 17;
        QTest::newRow("a tab in the value goes") << QByteArray("200 OK") << QByteArray("Set-Cookie: a=1\t2; path=/\r\n") << QByteArray("a=1\t2") << 0;
        QTest::newRow("a CR just before the line's end") << QByteArray("200 OK") << QByteArray("Set-Cookie: ok=1; path=/\r\nSet-Cookie: a=1\r\r\n") << QByteArray("ok=1") << 0;
        // clang-format on
        // A control byte in the name or the value would go back out in the
        // Cookie header: such a cookie is ignored whole, and the others stay.
        for (const char control : {'\0', '\x01', '\x0b', '\r', '\x1f', '\x7f'}) {
            const QByteArray c(1, control);
            const QString hex = QStringLiteral("0x%1").arg(int(control), 2, 16, QLatin1Char('0'));
            QTest::newRow(qPrintable(hex + QStringLiteral(" in the value")))
                << QByteArray("200 OK")
                << QByteArray("Set-Cookie: ok=1; path=/\r\nSet-Cookie: a=b" + c +
                              "X-Injected: 1; path=/\r\n")
                << QByteArray("ok=1") << 0;
            QTest::newRow(qPrintable(hex + QStringLiteral(" in the name")))
                << QByteArray("200 OK")
                << QByteArray("Set-Cookie: X" + c + "a=b; path=/\r\nSet-Cookie: ok=1; path=/\r\n")
                << QByteArray("ok=1") << 0;
            QTest::newRow(qPrintable(hex + QStringLiteral(" in a replacement keeps the first")))
                << QByteArray("200 OK")
                << QByteArray("Set-Cookie: a=1; path=/\r\nSet-Cookie: a=2" + c + "; path=/\r\n")
                << QByteArray("a=1") << 0;
        }
    }

    void cookies() {
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, setCookies);
        QFETCH(QByteArray, cookie);
        QFETCH(int, dripBytes);
        ScriptedServer server;
        server.Enqueue({"HTTP/1.1 " + status + "\r\n" + setCookies + "Content-Length: 0\r\n\r\n",
                        After::Keep, 0, dripBytes, dripBytes > 0 ? 20 : 0});
        HttpClient http;
        Fetch(http, Address(server.Address(), "/1"));
        QVERIFY(Fetch(http, Address(server.Address(), "/2")).Ok());
        QCOMPARE(server.Requests(),
                 QList<QByteArray>({ExpectedHead("/1"), ExpectedHead("/2", cookie)}));
    }

    // An expired cookie is gone from the store before the next request is
    // built, so the same name set again is a new cookie: it goes last.
    void expiredCookieLeavesTheStoreBeforeARequest() {
        ScriptedServer server;
        server.Enqueue({"HTTP/1.1 200 OK\r\n"
                        "Set-Cookie: a=1; path=/; expires=Thu, 01 Jan 1970 00:00:00 GMT\r\n"
                        "Set-Cookie: b=2; path=/\r\nContent-Length: 0\r\n\r\n",
                        After::Keep, 0});
        server.Enqueue({"HTTP/1.1 200 OK\r\nSet-Cookie: a=3; path=/\r\nContent-Length: 0\r\n\r\n",
                        After::Keep, 0});
        HttpClient http;
        QVERIFY(Fetch(http, Address(server.Address(), "/1")).Ok());
        QVERIFY(Fetch(http, Address(server.Address(), "/2")).Ok());
        QVERIFY(Fetch(http, Address(server.Address(), "/3")).Ok());
        QCOMPARE(server.Requests(),
                 QList<QByteArray>({ExpectedHead("/1"), ExpectedHead("/2", "b=2"),
                                    ExpectedHead("/3", "b=2; a=3")}));
    }

    // A server that accepts and then says nothing fails the request after
    // the read limit; the client is fine for the next one.
    void silentServer_data() {
        QTest::addColumn<QByteArray>("partialReply");
        QTest::addColumn<HttpStep>("step");
        QTest::newRow("no byte at all") << QByteArray() << HttpStep::ReadStatus;
        QTest::newRow("in the headers")
            << QByteArray("HTTP/1.1 200 OK\r\nX-") << HttpStep::ReadHeaders;
        QTest::newRow("in the body")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc") << HttpStep::ReadBody;
    }

    void silentServer() {
        QFETCH(QByteArray, partialReply);
        QFETCH(HttpStep, step);
        ScriptedServer server;
        server.Enqueue({partialReply, After::Silent, 0});
        HttpClient http;
        http.SetReadTimeout(300ms);
        const HttpResult result = Fetch(http, Address(server.Address()));
        QVERIFY(!result.Ok());
        QCOMPARE(*result.failure, (HttpFailure{step, HttpCause::TimedOut, {}, 300}));
        QVERIFY(!http.Busy());

        const HttpResult next = Fetch(http, Address(server.Address()));
        QVERIFY2(next.Ok(), qPrintable(ErrorText(next)));
        QCOMPARE(server.ConnectionCount(), 2);
    }

    void failures_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<After>("after");
        QTest::addColumn<StepAndCause>("failure");
        using S = HttpStep;
        using C = HttpCause;
        // clang-format off
        QTest::newRow("reset before the status") << QByteArray() << After::Reset << StepAndCause{S::ReadStatus, C::SocketError};
        QTest::newRow("closed before the status") << QByteArray() << After::Close << StepAndCause{S::ReadStatus, C::SocketError};
        QTest::newRow("closed in the headers") << QByteArray("HTTP/1.1 200 OK\r\nContent-Le") << After::Close << StepAndCause{S::ReadHeaders, C::SocketError};
        QTest::newRow("status line over the limit") << QByteArray("HTTP/1.1 200 " + QByteArray(20000, 'x')) << After::Keep << StepAndCause{S::ReadStatus, C::LineTooLong};
        QTest::newRow("bad chunk") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nxyz\r\n") << After::Keep << StepAndCause{S::ReadBody, C::BadChunkSize};
        QTest::newRow("redirect") << QByteArray("HTTP/1.1 301 Moved Permanently\r\nLocation: http://ya.ru/\r\nContent-Length: 0\r\n\r\n") << After::Keep
            << StepAndCause{S::Reply, C::NotFollowed};
        QTest::newRow("failure status") << QByteArray("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n") << After::Keep << StepAndCause{S::Reply, C::Refused};
        // clang-format on
    }

    void failures() {
        QFETCH(QByteArray, reply);
        QFETCH(After, after);
        QFETCH(StepAndCause, failure);
        ScriptedServer server;
        server.Enqueue({reply, after, 0});
        HttpClient http;
        const HttpResult result = Fetch(http, Address(server.Address()));
        QVERIFY(!result.Ok());
        QVERIFY(result.body.isEmpty());
        QCOMPARE(StepCauseOf(result), failure);
        // And the client recovers.
        QVERIFY(Fetch(http, Address(server.Address())).Ok());
    }

    // The status line and Location of a refused reply reach its message.
    void refusedReplyNamesItsStatus() {
        ScriptedServer server;
        server.Enqueue({"HTTP/1.1 301 Moved Permanently\r\nLocation: http://ya.ru/\r\n"
                        "Content-Length: 0\r\n\r\n",
                        After::Keep, 0});
        HttpClient http;
        const HttpResult result = Fetch(http, Address(server.Address()));
        QCOMPARE(*result.failure,
                 (HttpFailure{HttpStep::Reply, HttpCause::NotFollowed,
                              "HTTP/1.1 301 Moved Permanently to http://ya.ru/", 0}));
    }

    void connectionRefused() {
        quint16 port;
        {
            ScriptedServer gone;
            port = gone.Port();
        }
        HttpClient http;
        const HttpResult result = Fetch(http, Address(LoopbackSearchAddress(port)));
        QVERIFY(!result.Ok());
        QCOMPARE(StepCauseOf(result), (StepAndCause{HttpStep::Connect, HttpCause::SocketError}));
    }

    // A listener whose queue of unaccepted connections is full drops new
    // SYNs, so connecting never finishes: the connect limit ends it.
    void connectTimesOut() {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(listener >= 0);
        const auto closeListener = qScopeGuard([listener] { ::close(listener); });
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0);
        QVERIFY(::listen(listener, 0) == 0);
        QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        const quint16 port = ntohs(address.sin_port);

        std::vector<std::unique_ptr<QTcpSocket>> fillers;
        bool full = false;
        for (int i = 0; i < 8 && !full; ++i) {
            fillers.push_back(std::make_unique<QTcpSocket>());
            fillers.back()->connectToHost(QHostAddress::LocalHost, port);
            full = !fillers.back()->waitForConnected(300);
        }
        if (!full)
            QSKIP("this system accepts connections past a full listen queue");

        HttpClient http;
        http.SetConnectTimeout(300ms);
        const HttpResult result = Fetch(http, Address(LoopbackSearchAddress(port)));
        QVERIFY(!result.Ok());
        QCOMPARE(*result.failure, (HttpFailure{HttpStep::Connect, HttpCause::TimedOut, {}, 300}));
    }

    // A label longer than 63 bytes is no host name: Qt refuses it before any
    // resolver is asked, so the test needs no DNS and leaves none of its state.
    void nameDoesNotResolve() {
        HttpClient http;
        http.SetConnectTimeout(5000ms);
        const HttpResult result =
            Fetch(http, "http://" + QByteArray(64, 'n') + ".invalid/yandsearch?text=");
        QVERIFY(!result.Ok());
        QCOMPARE(StepCauseOf(result), (StepAndCause{HttpStep::Resolve, HttpCause::SocketError}));
    }

    void notAnHttpAddress() {
        HttpClient http;
        for (const QByteArray address : {"https://yandex.ru/", "http://:80/", "http://host:0/",
                                         "http://host:65536/", "http://host:8o/"}) {
            const HttpResult result = Fetch(http, address);
            QVERIFY(!result.Ok());
            QCOMPARE(*result.failure, (HttpFailure{HttpStep::Request, HttpCause::NotHttpAddress,
                                                   QString::fromLatin1(address), 0}));
        }
    }

    // The completion runs later from the event loop, also when the request
    // fails at once, and only one request runs at a time.
    void completionIsNeverImmediate() {
        ScriptedServer server;
        HttpClient http;
        int firstCalls = 0, secondCalls = 0, badCalls = 0;
        HttpResult second;
        http.Get(Address(server.Address()), [&](const HttpResult&) { ++firstCalls; });
        QVERIFY(http.Busy());
        http.Get(Address(server.Address()), [&](const HttpResult& r) {
            ++secondCalls;
            second = r;
        });
        HttpClient other;
        other.Get("not an address", [&](const HttpResult&) { ++badCalls; });
        QCOMPARE(firstCalls + secondCalls + badCalls, 0);
        QVERIFY(!other.Busy());

        QTRY_VERIFY_WITH_TIMEOUT(firstCalls == 1 && secondCalls == 1 && badCalls == 1, kWaitMs);
        QVERIFY(!second.Ok());
        QCOMPARE(StepCauseOf(second), (StepAndCause{HttpStep::Request, HttpCause::Busy}));
        QVERIFY(!http.Busy());
        QCOMPARE(server.RepliesSent(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(firstCalls, 1);
        QCOMPARE(server.Requests().size(), 1);
    }

    // A new request may start from inside the completion of the last one.
    void getFromTheCompletion() {
        ScriptedServer server;
        HttpClient http;
        std::optional<HttpResult> second;
        http.Get(Address(server.Address(), "/1"), [&](const HttpResult& first) {
            QVERIFY(first.Ok());
            QVERIFY(!http.Busy());
            http.Get(Address(server.Address(), "/2"), [&](const HttpResult& r) { second = r; });
        });
        QTRY_VERIFY_WITH_TIMEOUT(second.has_value(), kWaitMs);
        QVERIFY(second->Ok());
        QCOMPARE(server.ConnectionCount(), 1);
    }

    void destroyedInFlightNeverCompletes_data() {
        QTest::addColumn<bool>("waitForServer");
        QTest::newRow("request under way") << true;
        QTest::newRow("failure already posted") << false;
    }

    // Once the server has taken its step (or the failure was posted before)
    // and the events have run, no call came.
    void destroyedInFlightNeverCompletes() {
        QFETCH(bool, waitForServer);
        ScriptedServer server;
        server.Enqueue({"", After::Silent, 0});
        auto calls = std::make_shared<int>(0);
        auto http = std::make_unique<HttpClient>();
        http->Get(waitForServer ? Address(server.Address()) : QByteArray("bad"),
                  [calls](const HttpResult&) { ++*calls; });
        if (waitForServer)
            QTRY_COMPARE_WITH_TIMEOUT(server.RepliesSent(), 1, kWaitMs);
        http.reset();
        QCoreApplication::processEvents();
        QCOMPARE(*calls, 0);
    }

    // Hostile replies against limits set small: each ends as it must, within
    // the time its limit allows, and the same client then serves a normal
    // reply.
    void hostile_data() {
        QTest::addColumn<ScriptedServer::Step>("step");
        QTest::addColumn<StepAndCause>("failure");
        QTest::addColumn<Within>("within");

        using S = HttpStep;
        using C = HttpCause;
        const QByteArray overBody(3 * kBodyLimit, 'b');
        const QByteArray ok = "HTTP/1.1 200 OK\r\n";
        QByteArray cookieFlood = ok;
        for (int i = 0; i < 100000; ++i)
            cookieFlood += "Set-Cookie: c" + QByteArray::number(i) + "=1; path=/\r\n";
        const auto step = [](const QByteArray& reply, After after = After::Keep,
                             int dripBytes = 0) {
            return ScriptedServer::Step{reply, after, 0, dripBytes, dripBytes > 0 ? 50 : 0};
        };
        // clang-format off
        QTest::newRow("endless until close") << step(ok + "\r\n" + overBody)
            << StepAndCause{S::ReadBody, C::BodyTooLarge} << Within::NoLimit;
        QTest::newRow("failure body past the limit, drained no further")
            << step("HTTP/1.1 404 Not Found\r\nContent-Length: 900000000000\r\n\r\n" + overBody)
            << StepAndCause{S::Reply, C::Refused} << Within::NoLimit;
        QTest::newRow("header flood") << step(ok + Repeated("X: y\r\n", 100000))
            << StepAndCause{S::ReadHeaders, C::TooManyHeadLines} << Within::NoLimit;
        QTest::newRow("head past its bytes") << step(ok + Repeated("X: " + QByteArray(16000, 'h') + "\r\n", 20))
            << StepAndCause{S::ReadHeaders, C::HeadTooLarge} << Within::NoLimit;
        QTest::newRow("interim-reply flood") << step(Repeated("HTTP/1.1 100 Continue\r\n\r\n", 1000))
            << StepAndCause{S::ReadStatus, C::TooManyInterimReplies} << Within::NoLimit;
        QTest::newRow("cookie flood") << step(cookieFlood)
            << StepAndCause{S::ReadHeaders, C::TooManyHeadLines} << Within::NoLimit;
        QTest::newRow("drip in the head") << step(ok + Repeated("X: y\r\n", 200), After::Keep, 8)
            << StepAndCause{S::ReadHeaders, C::RequestTimedOut} << Within::RequestLimit;
        QTest::newRow("drip in the body") << step(ScriptedServer::Ok(QByteArray(2000, 'd')), After::Keep, 8)
            << StepAndCause{S::ReadBody, C::RequestTimedOut} << Within::RequestLimit;
        // clang-format on
    }

    void hostile() {
        QFETCH(ScriptedServer::Step, step);
        QFETCH(StepAndCause, failure);
        QFETCH(Within, within);
        ScriptedServer server;
        server.Enqueue(step);
        server.Enqueue({ScriptedServer::Ok("next"), After::Keep, 0});
        HttpClient http;
        http.SetReadTimeout(kReadLimit);
        http.SetRequestTimeout(kRequestLimit);
        http.SetBodyLimit(kBodyLimit);

        QElapsedTimer clock;
        clock.start();
        const HttpResult result = Fetch(http, Address(server.Address(), "/1"));
        const auto took = std::chrono::milliseconds(clock.elapsed());
        QCOMPARE(StepCauseOf(result), failure);
        QVERIFY(result.body.isEmpty());
        // The failure names the limit that ran out, not another one.
        if (failure.cause == HttpCause::RequestTimedOut)
            QCOMPARE(result.failure->limit, qint64(kRequestLimit.count()));
        if (within == Within::NoLimit) {
            QVERIFY2(took < kReadLimit, qPrintable(QString::number(took.count())));
        } else {
            // Qt's coarse timers may fire up to 5% early.
            QVERIFY2(took >= kRequestLimit * 9 / 10 && took < kRequestLimit + kReadLimit,
                     qPrintable(QString::number(took.count())));
        }

        const HttpResult next = Fetch(http, Address(server.Address(), "/2"));
        QVERIFY2(next.Ok(), qPrintable(ErrorText(next)));
        QCOMPARE(next.body, QByteArray("next"));
    }

    // The whole request's limit runs from its start, also when the request
    // goes again on a new connection because the kept one was lost.
    void requestLimitSpansTheRetry() {
        ScriptedServer server;
        server.Enqueue({ScriptedServer::Ok("one"), After::Keep, 0});
        server.Enqueue({"", After::Close, 600});
        server.Enqueue({ScriptedServer::Ok(QByteArray(2000, 'd')), After::Keep, 0, 8, 50});
        HttpClient http;
        http.SetReadTimeout(800ms);
        http.SetRequestTimeout(kRequestLimit);
        QVERIFY(Fetch(http, Address(server.Address(), "/1")).Ok());

        QElapsedTimer clock;
        clock.start();
        const HttpResult second = Fetch(http, Address(server.Address(), "/2"));
        const auto took = std::chrono::milliseconds(clock.elapsed());
        QCOMPARE(StepCauseOf(second).cause, HttpCause::RequestTimedOut);
        QCOMPARE(server.Requests().size(), 3);
        QVERIFY2(took < kRequestLimit * 7 / 5, qPrintable(QString::number(took.count())));
    }

    // The silence limit is a limit on each gap: a reply that takes longer in
    // all, a byte now and then, still arrives whole.
    void dripWithinTheSilenceLimit() {
        const QByteArray body(400, 'd');
        ScriptedServer server;
        server.Enqueue({ScriptedServer::Ok(body), After::Keep, 0, 40, 100});
        HttpClient http;
        http.SetReadTimeout(400ms);
        QElapsedTimer clock;
        clock.start();
        const HttpResult result = Fetch(http, Address(server.Address()));
        QVERIFY2(result.Ok(), qPrintable(ErrorText(result)));
        QCOMPARE(result.body, body);
        QVERIFY(clock.elapsed() > 2 * 400);
    }

    // A kept connection that breaks after part of the reply has come is no
    // idle connection lost: the cut reply fails, and it is not asked again.
    void keptConnectionClosedInMidReply() {
        ScriptedServer server;
        server.Enqueue({ScriptedServer::Ok("one"), After::Keep, 0});
        server.Enqueue({"HTTP/1.1 200 OK\r\nContent-Le", After::Close, 0});
        server.Enqueue({ScriptedServer::Ok("three"), After::Keep, 0});
        HttpClient http;
        QVERIFY(Fetch(http, Address(server.Address(), "/1")).Ok());
        const HttpResult second = Fetch(http, Address(server.Address(), "/2"));
        QCOMPARE(StepCauseOf(second),
                 (StepAndCause{HttpStep::ReadHeaders, HttpCause::SocketError}));
        QCOMPARE(server.Requests(), QList<QByteArray>({ExpectedHead("/1"), ExpectedHead("/2")}));
        QCOMPARE(Fetch(http, Address(server.Address(), "/3")).body, QByteArray("three"));
    }

    // Bytes the server sends unasked while the connection is idle are no
    // part of the next reply, and the client holds none of them: they end
    // the connection at once, and the next request goes on a new one.
    void bytesOnAnIdleConnection() {
        const QByteArray first = ScriptedServer::Ok("one");
        ScriptedServer server;
        server.Enqueue({first + "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfake", After::Keep, 0,
                        int(first.size()), 100});
        server.Enqueue({ScriptedServer::Ok("two"), After::Keep, 0});
        HttpClient http;
        QCOMPARE(Fetch(http, Address(server.Address(), "/1")).body, QByteArray("one"));
        QTRY_COMPARE_WITH_TIMEOUT(server.OpenConnectionCount(), 0, kWaitMs);
        const HttpResult second = Fetch(http, Address(server.Address(), "/2"));
        QVERIFY2(second.Ok(), qPrintable(ErrorText(second)));
        QCOMPARE(second.body, QByteArray("two"));
        QCOMPARE(server.ConnectionCount(), 2);
    }

    // A kept connection goes on serving only the host and port it was made
    // for: another port is another server; another loopback address that no
    // server listens on is refused.
    void reuseOnlyForTheSameHostAndPort() {
        ScriptedServer one, two;
        one.SetHandler([](const QByteArray&) {
            return ScriptedServer::Step{ScriptedServer::Ok("one"), After::Keep, 0};
        });
        two.SetHandler([](const QByteArray&) {
            return ScriptedServer::Step{ScriptedServer::Ok("two"), After::Keep, 0};
        });
        HttpClient http;
        QCOMPARE(Fetch(http, Address(one.Address())).body, QByteArray("one"));
        QCOMPARE(Fetch(http, Address(two.Address())).body, QByteArray("two"));
        QCOMPARE(Fetch(http, Address(one.Address())).body, QByteArray("one"));
        QCOMPARE(one.Requests().size(), 2);
        QCOMPARE(two.Requests().size(), 1);

        const QByteArray otherHost =
            "http://127.0.0.2:" + QByteArray::number(one.Port()) + "/elsewhere";
        const HttpResult elsewhere = Fetch(http, otherHost);
        QCOMPARE(StepCauseOf(elsewhere), (StepAndCause{HttpStep::Connect, HttpCause::SocketError}));
        QCOMPARE(one.Requests().size(), 2);
    }

    // A big body arrives whole and in order.
    void largeChunkedBody() {
        QByteArray body;
        for (int i = 0; body.size() < 8 * 1024 * 1024; ++i)
            body += QByteArray::number(i) + '\n';
        QByteArray reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (qsizetype at = 0; at < body.size(); at += 100000) {
            const QByteArray chunk = body.mid(at, 100000);
            reply += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
        }
        reply += "0\r\n\r\n";
        ScriptedServer server;
        server.Enqueue({reply, After::Keep, 0});
        HttpClient http;
        const HttpResult result = Fetch(http, Address(server.Address()));
        QVERIFY2(result.Ok(), qPrintable(ErrorText(result)));
        QVERIFY(result.body == body);
    }
};

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_http_client.moc"
