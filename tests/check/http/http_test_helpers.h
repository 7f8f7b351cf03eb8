// Waiting for the client's completions in the client's tests and the check's.
#pragma once

#include "check/http/http_client.h"
#include "check/http/http_reply_parser.h"
#include "common/search_address.h"

#include <QTest>

#include <memory>
#include <optional>

namespace check_test {

// Generous: a loaded CI machine may be slow, and nothing here should wait
// this long unless it is broken.
constexpr int kWaitMs = 20000;

// Runs one GET and waits for its completion. The result lives in shared
// state, so that a completion arriving after the wait gave up writes into
// live memory.
inline HttpResult Fetch(HttpClient& http, const QByteArray& address, int waitMs = kWaitMs) {
    auto result = std::make_shared<std::optional<HttpResult>>();
    http.Get(address, [result](const HttpResult& r) { *result = r; });
    if (!QTest::qWaitFor([&] { return result->has_value(); }, waitMs))
        return HttpResult{
            {}, HttpFailure{HttpStep::Request, HttpCause::Unexpected, "test: no completion", 0}};
    return **result;
}

// A failure's step and cause, for QCOMPARE; `none` for a success.
struct StepAndCause {
    HttpStep step = HttpStep::Request;
    HttpCause cause = HttpCause::Unexpected;
    bool none = false;
    bool operator==(const StepAndCause&) const = default;
};

inline StepAndCause StepCauseOf(const std::optional<HttpFailure>& failure) {
    if (!failure)
        return StepAndCause{HttpStep::Request, HttpCause::Unexpected, true};
    return StepAndCause{failure->step, failure->cause, false};
}

inline StepAndCause StepCauseOf(const HttpResult& result) {
    return StepCauseOf(result.failure);
}

inline char* toString(const StepAndCause& failure) {
    if (failure.none)
        return qstrdup("no failure");
    return qstrdup(QByteArray("step " + QByteArray::number(int(failure.step)) + ", cause " +
                              QByteArray::number(int(failure.cause)))
                       .constData());
}

// The failure's message, e.g. "connect: Connection refused"; empty on
// success.
inline QString ErrorText(const HttpResult& result) {
    return result.failure ? HttpFailureText(*result.failure) : QString();
}

// `part`, `times` times in a row.
inline QByteArray Repeated(const QByteArray& part, int times) {
    QByteArray all;
    all.reserve(part.size() * times);
    for (int i = 0; i < times; ++i)
        all += part;
    return all;
}

inline QByteArray Address(const SearchAddress& server, const QByteArray& target = "/x") {
    return "http://" + server.host + ':' + QByteArray::number(server.port) + target;
}

// The head our client sends for target to the loopback host.
inline QByteArray ExpectedHead(const QByteArray& target, const QByteArray& cookies = {}) {
    QByteArray head = "GET " + target +
                      " HTTP/1.1\r\n"
                      "Content-Type: text/html\r\n"
                      "Host: 127.0.0.1\r\n"
                      "Accept: text/html, */*\r\n"
                      "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
    if (!cookies.isEmpty())
        head += "Cookie: " + cookies + "\r\n";
    return head + "\r\n";
}

// Where a parser stands, in the order a reply is read: the tests' one
// name for what Done(), Failure() and Step() say together.
enum class Stage { Status, Headers, Body, Done, Failed };

inline Stage StageOf(const HttpReplyParser& parser) {
    if (parser.Failure())
        return Stage::Failed;
    if (parser.Done())
        return Stage::Done;
    switch (parser.Step()) {
    case HttpStep::ReadStatus:
        return Stage::Status;
    case HttpStep::ReadHeaders:
        return Stage::Headers;
    default:
        return Stage::Body;
    }
}

} // namespace check_test
