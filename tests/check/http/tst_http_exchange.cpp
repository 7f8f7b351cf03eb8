// The exchange and its owner: an owner that cannot take the first end it is
// told of (out of memory as the end is posted) is told once more, one way or
// the other, so the client is never left busy with nothing out.
#include "check/http/cookie_store.h"
#include "check/http/exchange_owner.h"
#include "check/http/http_connection.h"
#include "check/http/http_exchange.h"
#include "check/http/http_request.h"
#include "tests/check/http/http_test_helpers.h"
#include "tests/support/scripted_server.h"

#include <QTest>
#include <new>

namespace {
struct ThrowingOnceOwner : ExchangeOwner {
    int ended = 0;
    int abandoned = 0;
    void OnExchangeEnded(HttpCompletion, HttpResult) override {
        if (++ended == 1)
            throw std::bad_alloc();
    }
    void OnExchangeAbandoned() noexcept override { ++abandoned; }
};
} // namespace

using namespace check_test;

class TestHttpExchange : public QObject {
    Q_OBJECT
private slots:
    void anEndThatCannotBePostedEndsOnceMore() {
        ScriptedServer server;
        server.Enqueue({ScriptedServer::Ok("hi"), ScriptedServer::Step::After::Keep, 0});
        ThrowingOnceOwner owner;
        HttpConnection connection;
        CookieStore cookies;
        const HttpLimits limits{std::chrono::milliseconds(5000), std::chrono::milliseconds(5000),
                                std::chrono::milliseconds(5000), 1 << 20};
        const std::optional<RequestTarget> request =
            SplitRequestAddress(Address(server.Address(), "/1"));
        QVERIFY(request);
        HttpExchange exchange(owner, connection, cookies, limits, *request,
                              [](const HttpResult&) {});
        exchange.Start();
        QTRY_VERIFY_WITH_TIMEOUT(owner.ended >= 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(owner.ended + owner.abandoned >= 2, 2000);
    }
};

QTEST_GUILESS_MAIN(TestHttpExchange)
#include "tst_http_exchange.moc"
