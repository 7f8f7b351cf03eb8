// The client and the query when memory runs out: a reply that cannot be held
// ends its request as a failure, nothing leaves the event loop's handlers,
// and the same client serves the next request.
//
// While a test arms it, any allocation through operator new above
// kArmedLimit bytes fails (failing_allocation.h). Qt's byte arrays take their
// memory from malloc and are not armed; that a page is not copied is the line
// list's own test.
#include "check/http/http_client.h"
#include "check/query_site.h"
#include "common/line_list.h"
#include "common/platform.h"
#include "tests/check/http/http_test_helpers.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/test_support.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstddef>

namespace {

// Small allocations (Qt's events, timers, the failure itself) still succeed.
constexpr std::size_t kArmedLimit = 4096;

} // namespace

using namespace check_test;
using After = ScriptedServer::Step::After;

namespace {

// A head of many headers needs a header list larger than memory allows.
QByteArray ManyHeaders() {
    QByteArray reply = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 300; ++i)
        reply += "X-" + QByteArray::number(i) + ": y\r\n";
    return reply + "Content-Length: 2\r\n\r\nhi";
}

} // namespace

class TestOutOfMemory : public QObject {
    Q_OBJECT

private slots:
    void replyThatCannotBeHeld() {
        ScriptedServer server;
        server.Enqueue({ManyHeaders(), After::Keep, 0});
        server.Enqueue({ScriptedServer::Ok("next"), After::Keep, 0});
        HttpClient http;

        HttpResult result;
        {
            const auto failing = FailingAllocations::LargerThan(kArmedLimit);
            result = Fetch(http, Address(server.Address(), "/1"));
        }
        QVERIFY(!result.Ok());
        QCOMPARE(StepCauseOf(result),
                 (StepAndCause{HttpStep::ReadHeaders, HttpCause::OutOfMemory}));
        QCOMPARE(ErrorText(result), QString("read headers: out of memory"));
        QVERIFY(!http.Busy());

        const HttpResult next = Fetch(http, Address(server.Address(), "/2"));
        QVERIFY2(next.Ok(), qPrintable(ErrorText(next)));
        QCOMPARE(next.body, QByteArray("next"));
    }

    // Not even the failure can be reported: the request ends without its
    // completion, and the client is free for the next one.
    void failureThatCannotBeReported() {
        ScriptedServer server;
        server.Enqueue({ManyHeaders(), After::Keep, 0});
        server.Enqueue({ScriptedServer::Ok("next"), After::Keep, 0});
        HttpClient http;

        auto calls = std::make_shared<int>(0);
        {
            const auto failing =
                FailingAllocations::LargerThan(kArmedLimit, FailingAllocations::Then::FailOnceMore);
            http.Get(Address(server.Address(), "/1"), [calls](const HttpResult&) { ++*calls; });
            QTRY_VERIFY_WITH_TIMEOUT(!http.Busy(), kWaitMs);
        }
        QCoreApplication::processEvents();
        QCOMPARE(*calls, 0);

        const HttpResult next = Fetch(http, Address(server.Address(), "/2"));
        QVERIFY2(next.Ok(), qPrintable(ErrorText(next)));
        QCOMPARE(next.body, QByteArray("next"));
        QCOMPARE(server.ConnectionCount(), 2);
    }

    // The client holds the page, and the response box takes it as it is: a
    // page already in CR LF form is shared, and its lines are found only as
    // far as they are read, so the box needs no large allocation of its own
    // and the query succeeds where memory has run out.
    void pageThatTheResponseBoxTakesWithoutRoomOfItsOwn() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        ScopedCurrentFolder inFolder(folder.path());
        QVERIFY(!WriteWholeFile("aaa", "previous\r\n", FileWriteMode::OwnFolder));
        QByteArray page;
        for (int i = 0; i < 2000; ++i)
            page += "line " + QByteArray::number(i) + "\r\n";
        ScriptedServer server;
        server.Enqueue({ScriptedServer::Ok(page), After::Keep, 0});
        HttpClient http;
        LineList box;
        box.Add("old");

        auto outcome = std::make_shared<std::optional<std::optional<QString>>>();
        {
            const auto failing = FailingAllocations::LargerThan(kArmedLimit);
            QVERIFY(!QuerySite(http, server.Address(), "a.ru", box,
                               [outcome](const std::optional<CheckFailure>& failure) {
                                   *outcome =
                                       failure ? std::optional<QString>(CheckFailureText(*failure))
                                               : std::nullopt;
                               }));
            QVERIFY(QTest::qWaitFor([&] { return outcome->has_value(); }, kWaitMs));
            QCOMPARE(box.Get(7), QByteArray("line 7"));
        }
        QVERIFY2(!outcome->value(), qPrintable(outcome->value().value_or(QString())));
        QCOMPARE(box.Text(), page);
        QCOMPARE(ReadWholeFile(folder.filePath("aaa")), page);
    }
};

QTEST_GUILESS_MAIN(TestOutOfMemory)
#include "tst_out_of_memory.moc"
