// The client against a scripted loopback server: connection reuse, cookies
// across requests, time limits, failures named by their step, and when the
// completion runs.
#include "check/http_client.h"

#include "tests/check/check_test_helpers.h"
#include "tests/support/test_support.h"

#include <QHostAddress>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

using namespace check_test;
using After = ScriptedServer::Step::After;
using namespace std::chrono_literals;

// Lets After serve as a column type in the data tables below.
Q_DECLARE_METATYPE(After)

class TestHttpClient : public QObject {
    Q_OBJECT

private slots:
    // The first reply decides whether the second request may use the same
    // connection; either way the second one must read its own reply intact.
    void reuse_data() {
        QTest::addColumn<QByteArray>("firstReply");
        QTest::addColumn<After>("after");
        QTest::addColumn<bool>("firstOk");
        // The number of connections the server has seen once both requests are done: 1 means
        // reuse, 2 a fresh connection for the second.
        QTest::addColumn<int>("connections");
        // clang-format off
        QTest::newRow("kept") << ScriptedServer::Ok("one") << After::Keep << true << 1;
        // The zero-size chunk marks the end of the body, so the client knows where the next reply
        // would start without a Content-Length.
        QTest::newRow("chunked, kept")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\none\r\n0\r\n\r\n") << After::Keep << true << 1;
        // The server leaves this connection open, so the count of 2 can only come from the client
        // heeding the header. The next row asks the same of Proxy-Connection, with the value in
        // another case.
        QTest::newRow("Connection: close") << ScriptedServer::Ok("one", "Connection: close\r\n") << After::Keep << true << 2;
        QTest::newRow("Proxy-Connection: close") << ScriptedServer::Ok("one", "Proxy-Connection: Close\r\n") << After::Keep << true << 2;
        QTest::newRow("server closes unannounced") << ScriptedServer::Ok("one") << After::Close << true << 2;
        QTest::newRow("server resets after the reply") << ScriptedServer::Ok("one") << After::Reset << true << 2;
        // With neither a length nor chunks the body ends when the connection does, which leaves
        // nothing to reuse.
        QTest::newRow("body until close") << QByteArray("HTTP/1.1 200 OK\r\n\r\none") << After::Close << true << 2;
        // A failure reply still has to be read to its end before the connection is used again;
        // otherwise "not found" would be taken for the start of the next status line.
        QTest::newRow("404 body dropped, connection kept")
            << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found") << After::Keep << false << 1;
        QTest::newRow("500 chunked body dropped, connection kept")
            << QByteArray("HTTP/1.1 500 Oops\r\nTransfer-Encoding: chunked\r\n\r\n4\r\noops\r\n0\r\n\r\n") << After::Keep << false << 1;
        QTest::newRow("redirect body dropped, connection kept")
            << QByteArray("HTTP/1.1 302 Found\r\nLocation: /a\r\nContent-Length: 5\r\n\r\nmoved") << After::Keep << false << 1;
        // The extra four bytes belong to no request. A client that kept this connection would read
        // them as the start of the second reply, so it has to give the connection up.
        QTest::newRow("bytes beyond the reply") << ScriptedServer::Ok("one") + "junk" << After::Keep << true << 2;
        // clang-format on
    }

    void reuse() {
        QFETCH(QByteArray, firstReply);
        QFETCH(After, after);
        QFETCH(bool, firstOk);
        QFETCH(int, connections);
        ScriptedServer server;
        // The script is used up one step per request, in order. Once it is empty the server still
        // answers with success, which later tests rely on when they fetch without queuing
        // anything.
        server.Enqueue({firstReply, after, 0});
        server.Enqueue({ScriptedServer::Ok("two"), After::Keep, 0});
        TIdHTTP http;

        const HttpResult first = Fetch(http, Address(server.Address(), "/1"));
        QCOMPARE(first.ok, firstOk);
        // A refused status is reported under "reply: ", apart from the "read ..." steps, which
        // mean that the reply itself didn't arrive properly.
        if (firstOk)
            QCOMPARE(first.body, QByteArray("one"));
        else
            QVERIFY2(first.error.startsWith("reply: "), qPrintable(first.error));

        const HttpResult second = Fetch(http, Address(server.Address(), "/2"));
        QVERIFY2(second.ok, qPrintable(second.error));
        QCOMPARE(second.body, QByteArray("two"));
        // Comparing the whole list also proves that nothing was sent twice, even in the rows where
        // the server closes or resets the connection after its reply.
        QCOMPARE(server.Requests(), QList<QByteArray>({ExpectedHead("/1"), ExpectedHead("/2")}));
        QCOMPARE(server.ConnectionCount(), connections);
    }

    void idleConnectionClosedByTheServer() {
        ScriptedServer server;
        TIdHTTP http;
        QVERIFY(Fetch(http, Address(server.Address())).ok);
        // The connection is idle at this point, so the client must cope with a closed connection
        // that it still holds from the first request.
        server.CloseConnections();
        const HttpResult second = Fetch(http, Address(server.Address()));
        QVERIFY2(second.ok, qPrintable(second.error));
        QCOMPARE(server.Requests().size(), 2);
        QCOMPARE(server.ConnectionCount(), 2);
    }

    // The server drops a kept connection as the next request arrives on it,
    // before any byte of a reply: the request goes again on a new one.
    void keptConnectionDroppedOnTheRequest() {
        ScriptedServer server;
        server.Enqueue({ScriptedServer::Ok("one"), After::Keep, 0});
        // No reply bytes and then a reset: the server has read the request but answers nothing.
        server.Enqueue({"", After::Reset, 0});
        server.Enqueue({ScriptedServer::Ok("two"), After::Keep, 0});
        TIdHTTP http;
        QVERIFY(Fetch(http, Address(server.Address(), "/1")).ok);
        const HttpResult second = Fetch(http, Address(server.Address(), "/2"));
        QVERIFY2(second.ok, qPrintable(second.error));
        QCOMPARE(second.body, QByteArray("two"));
        // The second head appears twice, once on the dropped connection and once on the new one.
        // On a first connection the same reset is a failure instead, as the first row of
        // failures_data shows.
        QCOMPARE(server.Requests(),
                 QList<QByteArray>({ExpectedHead("/1"), ExpectedHead("/2"), ExpectedHead("/2")}));
        QCOMPARE(server.ConnectionCount(), 2);
    }

    // Set-Cookie headers of the first reply (from the loopback host), then
    // the "Cookie" line the second request carries; none on the first.
    void cookies_data() {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("setCookies");
        QTest::addColumn<QByteArray>("cookie");
        // clang-format off
        QTest::newRow("path /, no domain") << QByteArray("200 OK") << QByteArray("Set-Cookie: yandexuid=42; path=/\r\n") << QByteArray("yandexuid=42");
        // Both header names are accepted in any case, and the cookies go out in one line, joined
        // by "; ".
        QTest::newRow("header name in any case, Set-Cookie2")
            << QByteArray("200 OK") << QByteArray("set-cookie: a=1; Path=/\r\nSET-COOKIE2: b=2; path=/\r\n") << QByteArray("a=1; b=2");
        // Without a path attribute the cookie is not sent back, even to the host that set it.
        QTest::newRow("no path") << QByteArray("200 OK") << QByteArray("Set-Cookie: a=1\r\n") << QByteArray();
        // The requests here go over plain HTTP, so a secure cookie must be held back.
        QTest::newRow("secure") << QByteArray("200 OK") << QByteArray("Set-Cookie: a=1; path=/; secure\r\n") << QByteArray();
        QTest::newRow("another host") << QByteArray("200 OK") << QByteArray("Set-Cookie: a=1; path=/; domain=yandex.ru\r\n") << QByteArray();
        QTest::newRow("own host named") << QByteArray("200 OK") << QByteArray("Set-Cookie: a=1; path=/; domain=127.0.0.1\r\n") << QByteArray("a=1");
        // An empty value leaves no cookie behind, not even "a=" in the next request.
        QTest::newRow("empty value") << QByteArray("200 OK") << QByteArray("Set-Cookie: a=; path=/\r\n") << QByteArray();
        QTest::newRow("expired") << QByteArray("200 OK") << QByteArray("Set-Cookie: a=1; path=/; expires=Thu, 01 Jan 1970 00:00:00 GMT\r\n") << QByteArray();
        QTest::newRow("stored from a failure reply too") << QByteArray("404 Not Found") << QByteArray("Set-Cookie: a=1; path=/\r\n") << QByteArray("a=1");
        // The new value takes the place of the old one: a=3 stays in front of b=2 instead of
        // moving to the end.
        QTest::newRow("replaced by name") << QByteArray("200 OK") << QByteArray("Set-Cookie: a=1; path=/\r\nSet-Cookie: b=2; path=/\r\nSet-Cookie: a=3; path=/\r\n") << QByteArray("a=3; b=2");
        // clang-format on
    }

    void cookies() {
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, setCookies);
        QFETCH(QByteArray, cookie);
        ScriptedServer server;
        server.Enqueue({"HTTP/1.1 " + status + "\r\n" + setCookies + "Content-Length: 0\r\n\r\n",
                        After::Keep, 0});
        TIdHTTP http;
        // The result is ignored because one row answers with 404; its cookies must count all the
        // same.
        Fetch(http, Address(server.Address(), "/1"));
        QVERIFY(Fetch(http, Address(server.Address(), "/2")).ok);
        QCOMPARE(server.Requests(),
                 QList<QByteArray>({ExpectedHead("/1"), ExpectedHead("/2", cookie)}));
    }

    // A server that accepts and then says nothing fails the request after
    // the read limit; the client is fine for the next one.
    void silentServer_data() {
        // What the server sends before it falls silent decides which step is under way when the
        // limit strikes, and so which name the error starts with.
        QTest::addColumn<QByteArray>("partialReply");
        QTest::addColumn<QString>("step");
        QTest::newRow("no byte at all") << QByteArray() << "read status";
        QTest::newRow("in the headers") << QByteArray("HTTP/1.1 200 OK\r\nX-") << "read headers";
        QTest::newRow("in the body")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc") << "read body";
    }

    void silentServer() {
        QFETCH(QByteArray, partialReply);
        QFETCH(QString, step);
        ScriptedServer server;
        server.Enqueue({partialReply, After::Silent, 0});
        TIdHTTP http;
        // The limit appears in the expected message, so the two must be changed together.
        http.SetReadTimeout(300ms);
        const HttpResult result = Fetch(http, Address(server.Address()));
        QVERIFY(!result.ok);
        QCOMPARE(result.error, step + ": timed out after 300 ms");
        // By the time the result is delivered the client must be free again, or the next fetch
        // would be refused.
        QVERIFY(!http.Busy());

        const HttpResult next = Fetch(http, Address(server.Address()));
        QVERIFY2(next.ok, qPrintable(next.error));
        // The connection that timed out isn't reused: a late rest of the old reply could otherwise
        // be read as the answer to the new request.
        QCOMPARE(server.ConnectionCount(), 2);
    }

    void failures_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<After>("after");
        QTest::addColumn<QString>("errorStart");
        // clang-format off
        QTest::newRow("reset before the status") << QByteArray() << After::Reset << "read status: ";
        // On a first connection a close before the status is reported at once; the request isn't
        // sent again.
        QTest::newRow("closed before the status") << QByteArray() << After::Close << "read status: ";
        QTest::newRow("closed in the headers") << QByteArray("HTTP/1.1 200 OK\r\nContent-Le") << After::Close << "read headers: ";
        // The line has 20013 bytes and no line end, and the server keeps the connection open. The
        // client has to stop at the limit, since waiting for the end of the line would lead to a
        // time-out instead.
        QTest::newRow("status line over the limit") << QByteArray("HTTP/1.1 200 " + QByteArray(20000, 'x')) << After::Keep << "read status: line over 16384 bytes";
        // A chunk size is hexadecimal, and "xyz" has no hex digit to start from.
        QTest::newRow("bad chunk") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nxyz\r\n") << After::Keep << "read body: bad chunk size";
        // Redirects count as failures, and the error names the target that wasn't followed.
        QTest::newRow("redirect") << QByteArray("HTTP/1.1 301 Moved Permanently\r\nLocation: http://ya.ru/\r\nContent-Length: 0\r\n\r\n") << After::Keep
            << "reply: not followed: HTTP/1.1 301 Moved Permanently to http://ya.ru/";
        QTest::newRow("failure status") << QByteArray("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n") << After::Keep << "reply: HTTP/1.1 503 Service Unavailable";
        // clang-format on
    }

    void failures() {
        QFETCH(QByteArray, reply);
        QFETCH(After, after);
        QFETCH(QString, errorStart);
        ScriptedServer server;
        server.Enqueue({reply, after, 0});
        TIdHTTP http;
        const HttpResult result = Fetch(http, Address(server.Address()));
        QVERIFY(!result.ok);
        // A failed result carries no body, whichever step it failed in.
        QVERIFY(result.body.isEmpty());
        // Matching the start alone leaves the wording after the step name free, such as the
        // system's text for a socket error.
        QVERIFY2(result.error.startsWith(errorStart), qPrintable(result.error));
        // And the client recovers.
        QVERIFY(Fetch(http, Address(server.Address())).ok);
    }

    void connectionRefused() {
        quint16 port;
        {
            // The inner scope ends the server before the request is made, which leaves a port
            // number on which nothing listens any more.
            ScriptedServer gone;
            port = gone.Port();
        }
        TIdHTTP http;
        const HttpResult result = Fetch(http, Address(LoopbackSearchAddress(port)));
        QVERIFY(!result.ok);
        QVERIFY2(result.error.startsWith("connect: "), qPrintable(result.error));
    }

    // A listener whose queue of unaccepted connections is full drops new
    // SYNs, so connecting never finishes: the connect limit ends it.
    void connectTimesOut() {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(listener >= 0);
        // The QVERIFY and QSKIP macros return from the function, so the descriptor is closed by a
        // guard and not at the end.
        const auto closeListener = qScopeGuard([listener] { ::close(listener); });
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port in the zeroed address is 0, which lets the system pick a free one. getsockname
        // below reads back which one it took, and it works for this only after bind.
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0);
        // A backlog of 0 needn't mean that no connection fits, since systems may round it up. That
        // is why the loop below finds the limit by trying.
        QVERIFY(::listen(listener, 0) == 0);
        QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        const quint16 port = ntohs(address.sin_port);

        // The sockets must stay alive until the test ends, because they occupy the queue. They are
        // held by pointer since a QTcpSocket can be neither copied nor moved.
        std::vector<std::unique_ptr<QTcpSocket>> fillers;
        bool full = false;
        for (int i = 0; i < 8 && !full; ++i) {
            fillers.push_back(std::make_unique<QTcpSocket>());
            fillers.back()->connectToHost(QHostAddress::LocalHost, port);
            // The first socket that isn't connected within 300 ms is the sign that the queue is
            // full. After eight that do connect, the test is skipped, as it can't produce the
            // condition.
            full = !fillers.back()->waitForConnected(300);
        }
        if (!full)
            QSKIP("this system accepts connections past a full listen queue");

        TIdHTTP http;
        http.SetConnectTimeout(300ms);
        const HttpResult result = Fetch(http, Address(LoopbackSearchAddress(port)));
        QVERIFY(!result.ok);
        QCOMPARE(result.error, QString("connect: timed out after 300 ms"));
    }

    void nameDoesNotResolve() {
        TIdHTTP http;
        http.SetConnectTimeout(5000ms);
        // The top-level domain "invalid" is reserved and never resolves, so the test doesn't
        // depend on what names happen to exist.
        const HttpResult result = Fetch(http, "http://no-such-host.invalid/yandsearch?text=");
        QVERIFY(!result.ok);
        QVERIFY2(result.error.startsWith("resolve: "), qPrintable(result.error));
    }

    void notAnHttpAddress() {
        TIdHTTP http;
        // In turn: another scheme, no host, port 0, a port one above 65535, and a port with a
        // letter in it. One client takes them all, so a refused address mustn't leave it busy.
        for (const QByteArray address : {"https://yandex.ru/", "http://:80/", "http://host:0/",
                                         "http://host:65536/", "http://host:8o/"}) {
            const HttpResult result = Fetch(http, address);
            QVERIFY(!result.ok);
            QVERIFY2(result.error.startsWith("request: "), qPrintable(result.error));
        }
    }

    // The completion runs later from the event loop, also when the request
    // fails at once, and only one request runs at a time.
    void completionIsNeverImmediate() {
        ScriptedServer server;
        TIdHTTP http;
        int firstCalls = 0, secondCalls = 0, badCalls = 0;
        HttpResult second;
        // The event loop doesn't run between here and the check that the three counters are still
        // 0, so a completion called from inside Get would show there.
        http.Get(Address(server.Address()), [&](const HttpResult&) { ++firstCalls; });
        QVERIFY(http.Busy());
        // The first request is still running, so this one must fail through its own completion
        // while the first carries on undisturbed.
        http.Get(Address(server.Address()), [&](const HttpResult& r) {
            ++secondCalls;
            second = r;
        });
        TIdHTTP other;
        other.Get("not an address", [&](const HttpResult&) { ++badCalls; });
        QCOMPARE(firstCalls + secondCalls + badCalls, 0);
        // A request that fails at once doesn't occupy the client, although its completion is still
        // to come.
        QVERIFY(!other.Busy());

        QTRY_VERIFY_WITH_TIMEOUT(firstCalls == 1 && secondCalls == 1 && badCalls == 1, kWaitMs);
        QVERIFY(!second.ok);
        QVERIFY2(second.error.startsWith("request: "), qPrintable(second.error));
        QVERIFY(!http.Busy());
        // Gives a completion that wrongly runs a second time the chance to be counted.
        QTest::qWait(100);
        QCOMPARE(firstCalls, 1);
        // The refused request must never have reached the server.
        QCOMPARE(server.Requests().size(), 1);
    }

    // A new request may start from inside the completion of the last one.
    void getFromTheCompletion() {
        ScriptedServer server;
        TIdHTTP http;
        std::optional<HttpResult> second;
        http.Get(Address(server.Address(), "/1"), [&](const HttpResult& first) {
            QVERIFY(first.ok);
            // The client has to become free before it calls the completion; otherwise the Get on
            // the next line would be refused as a second request. A failed check here leaves just
            // the lambda, and the wait below then fails because second stays empty.
            QVERIFY(!http.Busy());
            http.Get(Address(server.Address(), "/2"), [&](const HttpResult& r) { second = r; });
        });
        QTRY_VERIFY_WITH_TIMEOUT(second.has_value(), kWaitMs);
        QVERIFY(second->ok);
        // The first connection must already be available for reuse when the completion runs.
        QCOMPARE(server.ConnectionCount(), 1);
    }

    void destroyedInFlightNeverCompletes_data() {
        QTest::addColumn<bool>("waitForServer");
        // Two moments of destruction: while the server owes a reply, and when a bad address has
        // failed but its completion still waits in the event loop.
        QTest::newRow("request under way") << true;
        QTest::newRow("failure already posted") << false;
    }

    void destroyedInFlightNeverCompletes() {
        QFETCH(bool, waitForServer);
        ScriptedServer server;
        server.Enqueue({"", After::Silent, 0});
        int calls = 0;
        auto http = std::make_unique<TIdHTTP>();
        http->Get(waitForServer ? Address(server.Address()) : QByteArray("bad"),
                  [&](const HttpResult&) { ++calls; });
        // Waits until the request has arrived, so the client is destroyed while it is waiting for
        // the reply and not while still connecting.
        if (waitForServer)
            QTRY_COMPARE_WITH_TIMEOUT(server.Requests().size(), 1, kWaitMs);
        http.reset();
        // Runs the event loop after the client is gone. A completion left behind in it would be
        // called now and raise the counter.
        QTest::qWait(200);
        QCOMPARE(calls, 0);
    }

    // A big body arrives whole and in order.
    void largeChunkedBody() {
        QByteArray body;
        // The lines are consecutive numbers, so a lost, repeated or swapped piece changes the
        // body.
        for (int i = 0; body.size() < 8 * 1024 * 1024; ++i)
            body += QByteArray::number(i) + '\n';
        QByteArray reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        // The last chunk holds what is left and may be shorter. Sizes are written in hex, so a
        // full chunk of 100000 bytes is announced as 186a0.
        for (qsizetype at = 0; at < body.size(); at += 100000) {
            const QByteArray chunk = body.mid(at, 100000);
            reply += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
        }
        // The zero-size chunk ends the body; without it the client would go on waiting for another
        // chunk.
        reply += "0\r\n\r\n";
        ScriptedServer server;
        server.Enqueue({reply, After::Keep, 0});
        TIdHTTP http;
        const HttpResult result = Fetch(http, Address(server.Address()));
        QVERIFY2(result.ok, qPrintable(result.error));
        QVERIFY(result.body == body);
    }
};

// A core application is enough here: sockets and completions need its event loop but no display.
QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_http_client.moc"
