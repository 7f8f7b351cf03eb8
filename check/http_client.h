// The client is our own rather than QNetworkAccessManager because the request
// line must carry the site's bytes exactly as typed (nothing encoded), the
// cookies follow this program's own rules, and the header lines go out in a
// fixed order, byte for byte.
#pragma once

#include "check/http_failure.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// How one GET ended: the body on success, else the failure.
struct HttpResult {
    QByteArray body;
    std::optional<HttpFailure> failure; // no value on success

    bool ok() const { return !failure; }
    // The failure's message, e.g. "connect: Connection refused"; empty on
    // success.
    QString error() const { return failure ? HttpFailureText(*failure) : QString(); }
};

// Our HTTP/1.1 client: one GET at a time, asynchronous on the calling thread's
// event loop. It keeps one connection and one in-memory cookie store for its
// whole life, across requests. Every request ends: within the connect limit
// while connecting, within the read limit of silence while the reply is
// awaited or arrives, and within the request limit in all, from the start of
// connecting to the reply's last byte. A reply is bounded as the reply parser
// bounds it (HttpReplyParser), its body by the body limit. No exception
// leaves the client's handlers: running out of memory ends the request as a
// failure like any other.
class TIdHTTP : public QObject {
    Q_OBJECT

public:
    using Completion = std::function<void(const HttpResult&)>;

    static constexpr std::chrono::milliseconds kDefaultConnectTimeout{30000};
    static constexpr std::chrono::milliseconds kDefaultReadTimeout{30000};
    static constexpr std::chrono::milliseconds kDefaultRequestTimeout{120000};

    explicit TIdHTTP(QObject* parent = nullptr);
    // Abandons a request in flight without calling its completion.
    ~TIdHTTP() override;

    // Sends one GET for address ("http://host[:port]/path?query") and calls done
    // exactly once, always later from the event loop, never from inside Get().
    void Get(const QByteArray& address, Completion done);
    bool Busy() const;

    void SetConnectTimeout(std::chrono::milliseconds timeout);
    void SetReadTimeout(std::chrono::milliseconds timeout);
    void SetRequestTimeout(std::chrono::milliseconds timeout);
    // HttpReplyParser::kMaxBodyBytes unless set.
    void SetBodyLimit(qint64 bytes);

private:
    class Exchange;
    std::unique_ptr<Exchange> exchange_;
};
