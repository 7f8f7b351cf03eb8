#include "check/http/http_exchange.h"

#include "check/http/cookie_store.h"
#include "check/http/http_connection.h"
#include "common/ascii.h"

#include <QDateTime>
#include <QHostAddress>
#include <QTcpSocket>

#include <exception>
#include <new>

HttpExchange::HttpExchange(ExchangeOwner& owner, HttpConnection& connection, CookieStore& cookies,
                           const HttpLimits& limits, const RequestTarget& request,
                           HttpCompletion done)
    : owner_(owner), connection_(connection), cookies_(cookies), limits_(limits), request_(request),
      done_(std::move(done)) {
    stepTimer_.setSingleShot(true);
    requestTimer_.setSingleShot(true);
    QObject::connect(&stepTimer_, &QTimer::timeout, this,
                     [this] { Guarded([this] { OnTimeout(); }); });
    QObject::connect(&requestTimer_, &QTimer::timeout, this,
                     [this] { Guarded([this] { OnRequestTimeout(); }); });
}

HttpExchange::~HttpExchange() {
    Detach();
}

void HttpExchange::Start() {
    Guarded([this] {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        cookies_.RemoveExpired(now);
        head_ = RequestHead(request_, cookies_.CookieHeader(request_.host, now));
        requestTimer_.start(limits_.request);
        if (QTcpSocket* kept = connection_.Reuse(request_.host, request_.port)) {
            reused_ = true;
            Attach(kept);
            StartWrite();
        } else {
            StartConnect();
        }
    });
}

// Runs one handler; anything it throws ends the request as a failure.
template <typename Handler> void HttpExchange::Guarded(Handler handler) noexcept {
    HttpFailure failure = OutOfMemoryIn(HttpStep::Request);
    try {
        handler();
        return;
    } catch (const std::bad_alloc&) {
    } catch (const std::exception& error) {
        failure.cause = HttpCause::Unexpected;
        failure.detail = QString::fromLocal8Bit(error.what());
    } catch (...) {
        failure.cause = HttpCause::Unexpected;
        failure.detail = QStringLiteral("unknown exception");
    }
    try {
        // The parser may have moved on in the reply before it threw.
        failure.step = parser_ && IsReadStep(step_) ? parser_->Step() : step_;
        if (!ended_)
            FailWith(failure);
    } catch (...) {
        // Not even the failure could be posted: the request ends without
        // its completion rather than stay in progress for ever.
        Abandon();
    }
}

void HttpExchange::StartConnect() {
    Detach();
    Attach(connection_.Open(request_.host, request_.port));
    const QString host = QString::fromLatin1(request_.host);
    step_ = QHostAddress(host).isNull() ? HttpStep::Resolve : HttpStep::Connect;
    stepTimer_.start(limits_.connect);
    socket_->connectToHost(host, request_.port);
}

void HttpExchange::Attach(QTcpSocket* socket) {
    socket_ = socket;
    QObject::connect(
        socket_, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
            if (state == QAbstractSocket::ConnectingState && step_ == HttpStep::Resolve)
                step_ = HttpStep::Connect;
        });
    QObject::connect(socket_, &QAbstractSocket::connected, this,
                     [this] { Guarded([this] { StartWrite(); }); });
    QObject::connect(socket_, &QIODevice::bytesWritten, this,
                     [this] { Guarded([this] { OnBytesWritten(); }); });
    QObject::connect(socket_, &QIODevice::readyRead, this,
                     [this] { Guarded([this] { OnReadyRead(); }); });
    QObject::connect(socket_, &QAbstractSocket::errorOccurred, this,
                     [this](QAbstractSocket::SocketError error) {
                         Guarded([this, error] { OnSocketEnd(error); });
                     });
    QObject::connect(socket_, &QAbstractSocket::disconnected, this, [this] {
        Guarded([this] { OnSocketEnd(QAbstractSocket::RemoteHostClosedError); });
    });
}

// Each attempt on a connection reads its reply from scratch. A second one
// follows only a first that got no byte, so there is nothing else to reset.
void HttpExchange::StartWrite() {
    step_ = HttpStep::Write;
    parser_.emplace(limits_.body);
    stepTimer_.start(limits_.read);
    if (socket_->write(head_) != head_.size())
        Fail(HttpCause::SocketError, socket_->errorString());
}

void HttpExchange::OnBytesWritten() {
    if (step_ == HttpStep::Write && socket_->bytesToWrite() == 0) {
        step_ = HttpStep::ReadStatus;
        stepTimer_.start(limits_.read);
    }
}

void HttpExchange::OnReadyRead() {
    if (!IsExchangeStep(step_))
        return;
    char buffer[64 * 1024];
    for (;;) {
        const qint64 got = socket_->read(buffer, sizeof buffer);
        if (got <= 0)
            return;
        replyBytes_ += got;
        stepTimer_.start(limits_.read);
        const qsizetype used = parser_->Feed(QByteArrayView(buffer, got));
        TakeCookies();
        if (parser_->Done()) {
            // Bytes beyond the reply leave the connection out of step.
            FinishReply(used == got && socket_->bytesAvailable() == 0);
            return;
        }
        if (parser_->Failure()) {
            FailWith(*parser_->Failure());
            return;
        }
        step_ = parser_->Step();
    }
}

// The connection ended or broke, whatever step we are in.
void HttpExchange::OnSocketEnd(QAbstractSocket::SocketError error) {
    OnReadyRead(); // what arrived before the end still counts
    if (ended_)
        return;
    const bool closed = error == QAbstractSocket::RemoteHostClosedError;
    if (closed && reused_ && replyBytes_ == 0 && IsExchangeStep(step_)) {
        // The server dropped the idle connection just as we used it:
        // nothing of ours has been answered, so send it on a new one, once:
        // the new one is no kept connection.
        reused_ = false;
        StartConnect();
        return;
    }
    if (closed && IsExchangeStep(step_)) {
        parser_->FeedEnd();
        if (parser_->Done()) {
            FinishReply(false);
            return;
        }
    }
    Fail(HttpCause::SocketError, socket_->errorString());
}

void HttpExchange::OnTimeout() {
    const auto limit = IsConnectStep(step_) ? limits_.connect : limits_.read;
    Fail(HttpCause::TimedOut, {}, limit.count());
}

void HttpExchange::OnRequestTimeout() {
    Fail(HttpCause::RequestTimedOut, {}, limits_.request.count());
}

// Once per reply, when its head is complete: one pass over the headers.
void HttpExchange::TakeCookies() {
    if (cookiesTaken_ || !parser_->HeadComplete())
        return;
    cookiesTaken_ = true;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const HttpHeader& header : parser_->Headers()) {
        if (!EqualsNoCase(header.name, "Set-Cookie") && !EqualsNoCase(header.name, "Set-Cookie2"))
            continue;
        if (std::optional<Cookie> cookie = ParseSetCookie(header.value, now))
            cookies_.Store(std::move(*cookie), request_.host);
    }
}

void HttpExchange::FinishReply(bool connectionInStep) {
    TakeCookies();
    HttpResult result;
    if (parser_->Succeeded()) {
        result.body = parser_->TakeBody();
    } else {
        const QString statusLine = QString::fromLatin1(parser_->StatusLine());
        if (parser_->Outcome() == ReplyOutcome::Redirect)
            result.failure =
                HttpFailure{HttpStep::Reply, HttpCause::NotFollowed,
                            statusLine + (parser_->HasHeader("Location")
                                              ? QStringLiteral(" to ") +
                                                    QString::fromLatin1(parser_->Header("Location"))
                                              : QString()),
                            0};
        else
            result.failure = HttpFailure{HttpStep::Reply, HttpCause::Refused, statusLine, 0};
    }
    End(connectionInStep && parser_->ConnectionReusable(), std::move(result));
}

void HttpExchange::Fail(HttpCause cause, const QString& detail, qint64 limit) {
    FailWith(HttpFailure{step_, cause, detail, limit});
}

void HttpExchange::FailWith(const HttpFailure& failure) {
    End(false, HttpResult{{}, failure});
}

// Should posting the end fail, the request has not ended, so that the guard
// ends it once more, then without the completion that went with it. The end
// is posted first: when memory has run out, that is what must get through.
void HttpExchange::End(bool keepConnection, HttpResult result) {
    stepTimer_.stop();
    requestTimer_.stop();
    Detach();
    owner_.OnExchangeEnded(std::move(done_), std::move(result));
    ended_ = true;
    connection_.Release(keepConnection);
}

// Ends the request on the spot, without touching the heap.
void HttpExchange::Abandon() noexcept {
    stepTimer_.stop();
    requestTimer_.stop();
    Detach();
    connection_.Abort();
    ended_ = true;
    owner_.OnExchangeAbandoned();
}

void HttpExchange::Detach() noexcept {
    if (!socket_)
        return;
    QObject::disconnect(socket_, nullptr, this, nullptr);
    socket_ = nullptr;
}
