// Our client against a real HTTP server: Debian's nginx on a loopback port,
// started by the test. The scripted server shows that the client reads what
// we think servers send; this shows that it reads what one actually sends.
#include "check/http/http_client.h"
#include "check/query_site.h"
#include "common/line_list.h"
#include "tests/check/http/http_test_helpers.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_folder.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// Each byte is a hex escape, spaces and digits included, because a hex escape takes in any hex
// digit that follows it. Must stay above kSearchPage, which is built from it during static
// initialization.
const QByteArray kOnePage = "\xD0\xBD\xD0\xB0\xD1\x88\xD0\xBB\xD0\xB0\xD1\x81\xD1\x8C\x20\x31\x20"
                            "\xD1\x81\xD1\x82\xD1\x80\xD0\xB0\xD0\xBD\xD0\xB8\xD1\x86\xD0\xB0";

// Nine lines with the one-page phrase on the eighth.
const QByteArray kSearchPage =
    "<html>\n<head>\n<title>search</title>\n</head>\n<body>\n<p>\nfound:\n" + kOnePage + "\n</p>\n";

// The leading "=" matches the exact path only, so /page and /missing fall outside these blocks.
// The cookies differ in one attribute each, and of those from /cookies the test expects only
// root=1 to come back.
const QByteArray kLocations = R"(
    location = /cookies {
        add_header Set-Cookie "root=1; path=/";
        add_header Set-Cookie "nopath=2";
        add_header Set-Cookie "secure=3; path=/; secure";
        add_header Set-Cookie "elsewhere=4; domain=other.example; path=/";
        add_header Set-Cookie "gone=5; path=/; max-age=0";
        add_header Set-Cookie "empty=; path=/";
        return 200 "cookies\n";
    }
    location = /redirect-cookie {
        add_header Set-Cookie "redirected=6; path=/";
        return 302 /page;
    }
    location = /moved { return 302 /page; }
    location = /empty { return 204; }
    location = /close {
        keepalive_timeout 0;
        return 200 "closing\n";
    }
    location = /chunked { ssi on; }
)";

// The result lives in shared state, so that a completion arriving after the
// wait gave up writes into live memory.
std::optional<HttpResult> GetAndWait(HttpClient& http, const QByteArray& address) {
    auto result = std::make_shared<std::optional<HttpResult>>();
    http.Get(address, [result](const HttpResult& r) { *result = r; });
    // qWaitFor runs the event loop, without which the completion could not be delivered.
    if (!QTest::qWaitFor([&result] { return result->has_value(); }, 30000))
        return std::nullopt;
    // An empty return means only that time ran out; an HTTP failure comes back as a result whose
    // Ok() is false.
    return *result;
}

} // namespace

// One nginx serves all tests and its access log keeps growing, so a test looks only at the newest
// entries or at those after a size noted beforehand. Each test makes its own HttpClient, so
// neither connections nor cookies carry over.
class TestNginxPeer : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<NginxServer> nginx_;

    // The access log's connection serial numbers, one per request so far.
    QList<QByteArray> Connections() const {
        QList<QByteArray> ids;
        for (const QList<QByteArray>& entry : nginx_->AccessLog())
            ids.append(entry.value(0));
        return ids;
    }

    QList<QByteArray> LastLogEntry() const {
        // An empty log gives an empty entry, whose value(4) is an empty array, so a comparison
        // fails instead of reading out of range.
        const auto log = nginx_->AccessLog();
        return log.isEmpty() ? QList<QByteArray>() : log.last();
    }

private slots:
    void initTestCase() {
        nginx_ = std::make_unique<NginxServer>(kLocations);
        QString error;
        QVERIFY2(nginx_->Start(&error), qPrintable(error));
        // The same bytes go under both names: only the /chunked location turns SSI on, so the two
        // replies differ in framing while the expected body is the same.
        nginx_->WriteDocument("page", kSearchPage);
        nginx_->WriteDocument("chunked", kSearchPage);
    }

    void cleanupTestCase() { nginx_.reset(); }

    void keepsOneConnectionOverManyRequests() {
        HttpClient http;
        const int before = nginx_->AccessLog().size();
        // Must stay below the number of requests nginx allows on one connection
        // (keepalive_requests), or it would close the connection and the numbering would start
        // again.
        constexpr int kRequests = 60;
        for (int i = 0; i < kRequests; ++i) {
            const auto result = GetAndWait(http, nginx_->Url("/page?n=" + QByteArray::number(i)));
            QVERIFY2(result, "no answer in time");
            QVERIFY2(result->Ok(), qPrintable(check_test::ErrorText(*result)));
            QCOMPARE(result->body, kSearchPage);
        }
        const auto log = nginx_->AccessLog().mid(before);
        // An exact count also rules out repeated requests, and keeps the indexing below within the
        // list.
        QCOMPARE(log.size(), kRequests);
        for (int i = 0; i < kRequests; ++i) {
            QCOMPARE(log[i].value(0), log[0].value(0));           // one connection
            QCOMPARE(log[i].value(1), QByteArray::number(i + 1)); // its i-th request
            QCOMPARE(log[i].value(2), QByteArray("200"));
        }
    }

    // Each reply, then one more request: the connection must still serve it
    // unless the server asked to close.
    void outcomes_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<bool>("ok");
        // Compared only where ok is true; failure rows leave it empty.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("sameConnectionAfter");

        QTest::newRow("static page, Content-Length")
            << QByteArray("/page") << true << kSearchPage << true;
        QTest::newRow("chunked (SSI)") << QByteArray("/chunked") << true << kSearchPage << true;
        QTest::newRow("302 with Location") << QByteArray("/moved") << false << QByteArray() << true;
        QTest::newRow("204") << QByteArray("/empty") << true << QByteArray("") << true;
        QTest::newRow("404 page") << QByteArray("/missing") << false << QByteArray() << true;
        // A keepalive_timeout of 0 makes nginx close after the reply, so the next request has to
        // arrive on a new connection.
        QTest::newRow("Connection: close")
            << QByteArray("/close") << true << QByteArray("closing\n") << false;
    }

    void outcomes() {
        QFETCH(QByteArray, target);
        QFETCH(bool, ok);
        QFETCH(QByteArray, body);
        QFETCH(bool, sameConnectionAfter);

        HttpClient http;
        const auto result = GetAndWait(http, nginx_->Url(target));
        QVERIFY2(result, "no answer in time");
        QCOMPARE(result->Ok(), ok);
        if (ok)
            QCOMPARE(result->body, body);
        else
            QVERIFY(!check_test::ErrorText(*result).isEmpty());

        // Body bytes left unread from the first reply would spoil this one, so its body is
        // compared too.
        const auto next = GetAndWait(http, nginx_->Url("/page"));
        QVERIFY2(next && next->Ok(),
                 next ? qPrintable(check_test::ErrorText(*next)) : "no answer in time");
        QCOMPARE(next->body, kSearchPage);
        const QList<QByteArray> ids = Connections();
        QVERIFY(ids.size() >= 2);
        // The last two entries are this test's own requests: serials 7 and 7 give true, 7 and 8
        // give false, and the row says which is expected.
        QCOMPARE(ids[ids.size() - 1] == ids[ids.size() - 2], sameConnectionAfter);
    }

    void sendsBackOnlyTheCookiesTheRulesAllow() {
        HttpClient http;
        auto result = GetAndWait(http, nginx_->Url("/cookies"));
        QVERIFY(result && result->Ok());
        QCOMPARE(LastLogEntry().value(4), QByteArray("-")); // the first request carries none

        result = GetAndWait(http, nginx_->Url("/page"));
        QVERIFY(result && result->Ok());
        QCOMPARE(LastLogEntry().value(4), QByteArray("root=1"));

        // A failure reply's cookies are kept all the same.
        result = GetAndWait(http, nginx_->Url("/redirect-cookie"));
        QVERIFY(result && !result->Ok());
        result = GetAndWait(http, nginx_->Url("/page"));
        QVERIFY(result && result->Ok());
        // The cookie from the 302 reply joins the one already held, in the order received.
        QCOMPARE(LastLogEntry().value(4), QByteArray("root=1; redirected=6"));
    }

    // The whole query against nginx: the verdict and "aaa" from a chunked page.
    void querySiteReadsAChunkedSearchPage() {
        QTemporaryDir folder;
        // Declared after folder, so it is destroyed before the folder is. The file "aaa" is looked
        // for in this folder at the end.
        ScopedCurrentFolder current(folder.path());
        HttpClient http;
        LineList responseBox;
        const SearchAddress address{"http", "127.0.0.1", nginx_->Port(), "/chunked"};
        // The outer optional says whether the query has ended, the inner one holds the failure
        // text, if any.
        auto outcome = std::make_shared<std::optional<std::optional<QString>>>();
        // A failure reported at once fails the test here, before any waiting. In the callback the
        // conditional has type std::optional<QString>, so success stores an engaged outer value
        // with an empty inner one; assigning std::nullopt directly would clear the outer one and
        // the wait would run out.
        QVERIFY(!QuerySite(http, address, "example.ru", responseBox,
                           [outcome](const std::optional<CheckFailure>& failure) {
                               *outcome = failure
                                              ? std::optional<QString>(CheckFailureText(*failure))
                                              : std::nullopt;
                           }));
        QVERIFY(QTest::qWaitFor([&outcome] { return outcome->has_value(); }, 30000));
        QVERIFY2(!**outcome, qPrintable((*outcome)->value_or(QString())));
        QCOMPARE(ResultLine(responseBox), kOnePage);
        QCOMPARE(DecideVerdict(ResultLine(responseBox)), ivOnePage);
        // The page is served with bare LF, while "aaa" is expected to hold the same lines ending
        // in CR LF.
        QByteArray crlf = kSearchPage;
        crlf.replace("\n", "\r\n");
        QCOMPARE(ReadWholeFile(folder.filePath("aaa")), crlf);
        QCOMPARE(LastLogEntry().value(3),
                 QByteArray("GET /chunked?text=&site=example.ru&ras=1&site_manually=true&lr=0 "
                            "HTTP/1.1"));
    }
};

// The waits need an application object with an event loop, but no display.
QTEST_GUILESS_MAIN(TestNginxPeer)
#include "tst_nginx_peer.moc"
