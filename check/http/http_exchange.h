// One request and its reply, from the client's Get to its completion.
#pragma once

#include "check/http/exchange_owner.h"
#include "check/http/http_failure.h"
#include "check/http/http_limits.h"
#include "check/http/http_reply_parser.h"
#include "check/http/http_request.h"
#include "check/http/http_result.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

class CookieStore;
class HttpConnection;
class QTcpSocket;

// One GET as a chain of steps: connect (name resolution included), write the
// head, read the reply. Each step runs in its own handler with the silence
// timer armed for it, the request timer runs over them all, and each failure
// is named by the step it happened in. Every handler runs guarded: whatever
// it throws ends the request as a failure.
//
// All that belongs to one request lives here and goes with it; the
// connection and the cookie store are the client's and outlast it. Once the
// request has ended the exchange does nothing more and tells its owner, which
// destroys it from the event loop, never from inside one of its handlers.
class HttpExchange : public QObject {
    Q_OBJECT

public:
    HttpExchange(ExchangeOwner& owner, HttpConnection& connection, CookieStore& cookies,
                 const HttpLimits& limits, const RequestTarget& request, HttpCompletion done);
    ~HttpExchange() override;

    // Builds the head and sends it on the kept connection or a new one.
    void Start();

private:
    template <typename Handler> void Guarded(Handler handler) noexcept;

    void StartConnect();
    void Attach(QTcpSocket* socket);
    void StartWrite();
    void OnBytesWritten();
    void OnReadyRead();
    void OnSocketEnd(QAbstractSocket::SocketError error);
    void OnTimeout();
    void OnRequestTimeout();
    void TakeCookies();
    void FinishReply(bool connectionInStep);
    void Fail(HttpCause cause, const QString& detail = {}, qint64 limit = 0);
    void FailWith(const HttpFailure& failure);
    void End(bool keepConnection, HttpResult result);
    void Abandon() noexcept;
    void Detach() noexcept;

    ExchangeOwner& owner_;
    HttpConnection& connection_;
    CookieStore& cookies_;
    const HttpLimits limits_;
    const RequestTarget request_;
    HttpCompletion done_;

    QTimer stepTimer_;             // the connect or silence limit of the current step
    QTimer requestTimer_;          // the whole request's limit
    QTcpSocket* socket_ = nullptr; // the connection's, while this request uses it
    bool ended_ = false;
    HttpStep step_ = HttpStep::Request;
    QByteArray head_;
    std::optional<HttpReplyParser> parser_;
    qint64 replyBytes_ = 0;
    bool reused_ = false; // on the kept connection: may go again on a new one
    bool cookiesTaken_ = false;
};
