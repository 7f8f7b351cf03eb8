// Waiting for the client's completions in the check tests.
#pragma once

#include "check/http_client.h"
#include "check/query_site.h"

#include <QTest>

#include <optional>

namespace check_test {

// Generous: a loaded CI machine may be slow, and nothing here should wait
// this long unless it is broken.
constexpr int kWaitMs = 20000;

inline HttpResult Fetch(TIdHTTP& http, const QByteArray& address) {
    std::optional<HttpResult> result;
    http.Get(address, [&result](const HttpResult& r) { result = r; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, kWaitMs))
        return HttpResult{false, {}, QStringLiteral("test: no completion")};
    return *result;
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

} // namespace check_test
