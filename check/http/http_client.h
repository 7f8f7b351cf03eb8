// The client is our own rather than QNetworkAccessManager because the request
// line must carry the site's bytes exactly as typed (nothing encoded), the
// cookies follow this program's own rules, and the header lines go out in a
// fixed order, byte for byte.
#pragma once

#include "check/http/exchange_owner.h"
#include "check/http/http_limits.h"
#include "check/http/http_result.h"

#include <QByteArray>
#include <QObject>

#include <chrono>
#include <memory>

class CookieStore;
class HttpConnection;
class HttpExchange;

// Our HTTP/1.1 client: one GET at a time, asynchronous on the calling thread's
// event loop. It keeps one connection and one in-memory cookie store for its
// whole life, across requests; each GET is one exchange, gone once its
// completion has run. Every request ends: within the connect limit while
// connecting, within the read limit of silence while the reply is awaited or
// arrives, and within the request limit in all, from the start of connecting
// to the reply's last byte. A reply is bounded as the reply parser bounds it
// (HttpReplyParser), its body by the body limit, and between requests the
// kept connection holds nothing (HttpConnection). No exception leaves the
// client's handlers: running out of memory ends the request as a failure
// like any other.
class HttpClient : public QObject, private ExchangeOwner {
    Q_OBJECT

public:
    using Completion = HttpCompletion;

    static constexpr std::chrono::milliseconds kDefaultConnectTimeout{30000};
    static constexpr std::chrono::milliseconds kDefaultReadTimeout{30000};
    static constexpr std::chrono::milliseconds kDefaultRequestTimeout{120000};

    explicit HttpClient(QObject* parent = nullptr);
    // Abandons a request in flight without calling its completion.
    ~HttpClient() override;

    // Sends one GET for address ("http://host[:port]/path?query") and calls done
    // exactly once, always later from the event loop, never from inside Get().
    void Get(const QByteArray& address, Completion done);
    bool Busy() const;

    void SetConnectTimeout(std::chrono::milliseconds timeout);
    void SetReadTimeout(std::chrono::milliseconds timeout);
    void SetRequestTimeout(std::chrono::milliseconds timeout);
    // kDefaultMaxBodyBytes unless set.
    void SetBodyLimit(qint64 bytes);

private:
    void OnExchangeEnded(Completion done, HttpResult result) override;
    void OnExchangeAbandoned() noexcept override;
    void PostFailure(Completion done, const HttpFailure& failure);

    HttpLimits limits_{kDefaultConnectTimeout, kDefaultReadTimeout, kDefaultRequestTimeout,
                       kDefaultMaxBodyBytes};
    std::unique_ptr<CookieStore> cookies_;
    // Declared before the exchanges, so that it outlives them.
    std::unique_ptr<HttpConnection> connection_;
    // From Get() until its completion has been called.
    std::unique_ptr<HttpExchange> exchange_;
    // One that ended from inside its own handler without posting its end;
    // destroyed when the next request starts.
    std::unique_ptr<HttpExchange> abandoned_;
};
