#include "check/http_client.h"

#include "check/check_log.h"
#include "check/cookie_store.h"
#include "check/http_reply_parser.h"
#include "check/http_request.h"
#include "common/ascii.h"
#include "common/platform.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

#include <exception>
#include <new>
#include <optional>

namespace {

// Whether an idle connection can still carry a request: the server has not
// closed it and has sent nothing unasked.
bool IdleConnectionUsable(QTcpSocket& socket) {
    if (socket.state() != QAbstractSocket::ConnectedState || socket.bytesAvailable() > 0)
        return false;
    return IdleSocketIsOpen(socket.socketDescriptor());
}

} // namespace

// One request at a time, as a chain of steps: connect (name resolution
// included), write the head, read the reply. Each step runs in its own
// handler with the silence timer armed for it, the request timer runs over
// them all, and each failure is named by the step it happened in. Every
// handler runs guarded: whatever it throws ends the request as a failure.
class TIdHTTP::Exchange {
public:
    explicit Exchange(TIdHTTP* owner) : owner_(owner) {
        timer_.setSingleShot(true);
        requestTimer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, owner_,
                         [this] { Guarded([this] { OnTimeout(); }); });
        QObject::connect(&requestTimer_, &QTimer::timeout, owner_,
                         [this] { Guarded([this] { OnRequestTimeout(); }); });
    }

    ~Exchange() {
        // The owner's destruction abandons the request: no handler of ours
        // may run any more, and the completion is never called.
        if (socket_) {
            QObject::disconnect(socket_, nullptr, nullptr, nullptr);
            socket_->abort();
            delete socket_;
        }
    }

    void Get(const QByteArray& address, Completion done) {
        if (busy_) {
            Post(std::move(done), Failure({HttpStep::Request, HttpCause::Busy, {}, 0}), false);
            return;
        }
        const std::optional<RequestTarget> request = SplitRequestAddress(address);
        if (!request) {
            Post(std::move(done),
                 Failure({HttpStep::Request, HttpCause::NotHttpAddress,
                          QString::fromLocal8Bit(address), 0}),
                 false);
            return;
        }
        busy_ = true;
        active_ = true;
        step_ = HttpStep::Request;
        done_ = std::move(done);
        Guarded([this, &request] { Start(*request); });
    }

    bool Busy() const { return busy_; }

    std::chrono::milliseconds connectTimeout = kDefaultConnectTimeout;
    std::chrono::milliseconds readTimeout = kDefaultReadTimeout;
    std::chrono::milliseconds requestTimeout = kDefaultRequestTimeout;
    qint64 bodyLimit = HttpReplyParser::kMaxBodyBytes;

private:
    static HttpResult Failure(const HttpFailure& failure) { return HttpResult{{}, failure}; }

    // Runs one handler; anything it throws ends the request as a failure.
    template <typename Handler> void Guarded(Handler handler) noexcept {
        HttpFailure failure{HttpStep::Request, HttpCause::OutOfMemory, {}, 0};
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
            if (active_)
                FailWith(failure);
        } catch (...) {
            // Not even the failure could be posted: the request ends without
            // its completion rather than stay in progress for ever.
            Abandon();
        }
    }

    void Start(const RequestTarget& request) {
        request_ = request;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        cookies_.RemoveExpired(now);
        head_ = RequestHead(request_, cookies_.CookieHeader(request_.host, now));
        retried_ = false;
        requestTimer_.start(requestTimeout);
        if (socket_ && connectedHost_ == request_.host && connectedPort_ == request_.port &&
            IdleConnectionUsable(*socket_)) {
            reused_ = true;
            StartWrite();
        } else {
            reused_ = false;
            DropConnection();
            StartConnect();
        }
    }

    void StartConnect() {
        socket_ = new QTcpSocket(owner_);
        socket_->setProxy(QNetworkProxy::NoProxy);
        connectedHost_ = request_.host;
        connectedPort_ = request_.port;
        QObject::connect(socket_, &QAbstractSocket::stateChanged, socket_,
                         [this](QAbstractSocket::SocketState state) {
                             if (state == QAbstractSocket::ConnectingState &&
                                 step_ == HttpStep::Resolve)
                                 step_ = HttpStep::Connect;
                         });
        QObject::connect(socket_, &QAbstractSocket::connected, socket_,
                         [this] { Guarded([this] { StartWrite(); }); });
        QObject::connect(socket_, &QIODevice::bytesWritten, socket_,
                         [this] { Guarded([this] { OnBytesWritten(); }); });
        QObject::connect(socket_, &QIODevice::readyRead, socket_,
                         [this] { Guarded([this] { OnReadyRead(); }); });
        QObject::connect(socket_, &QAbstractSocket::errorOccurred, socket_,
                         [this](QAbstractSocket::SocketError error) {
                             Guarded([this, error] { OnSocketEnd(error); });
                         });
        QObject::connect(socket_, &QAbstractSocket::disconnected, socket_, [this] {
            Guarded([this] { OnSocketEnd(QAbstractSocket::RemoteHostClosedError); });
        });

        const QString host = QString::fromLatin1(request_.host);
        step_ = QHostAddress(host).isNull() ? HttpStep::Resolve : HttpStep::Connect;
        timer_.start(connectTimeout);
        socket_->connectToHost(host, request_.port);
    }

    void StartWrite() {
        step_ = HttpStep::Write;
        parser_.emplace(bodyLimit);
        replyBytes_ = 0;
        cookiesTaken_ = false;
        timer_.start(readTimeout);
        if (socket_->write(head_) != head_.size())
            Fail(HttpCause::SocketError, socket_->errorString());
    }

    void OnBytesWritten() {
        if (step_ == HttpStep::Write && socket_->bytesToWrite() == 0) {
            step_ = HttpStep::ReadStatus;
            timer_.start(readTimeout);
        }
    }

    void OnReadyRead() {
        if (!parser_ || !IsExchangeStep(step_))
            return;
        char buffer[64 * 1024];
        for (;;) {
            const qint64 got = socket_->read(buffer, sizeof buffer);
            if (got <= 0)
                return;
            replyBytes_ += got;
            timer_.start(readTimeout);
            const qsizetype used = parser_->Feed(QByteArrayView(buffer, got));
            TakeCookies();
            switch (parser_->CurrentStage()) {
            case HttpReplyParser::Stage::Done:
                // Bytes beyond the reply leave the connection out of step.
                FinishReply(used == got && socket_->bytesAvailable() == 0);
                return;
            case HttpReplyParser::Stage::Failed:
                FailWith(*parser_->Failure());
                return;
            default:
                step_ = parser_->Step();
                break;
            }
        }
    }

    // The connection ended or broke, whatever step we are in.
    void OnSocketEnd(QAbstractSocket::SocketError error) {
        if (!socket_ || !active_)
            return;
        OnReadyRead(); // what arrived before the end still counts
        if (!socket_ || !active_)
            return;
        const bool closed = error == QAbstractSocket::RemoteHostClosedError;
        if (closed && reused_ && !retried_ && replyBytes_ == 0 && IsExchangeStep(step_)) {
            // The server dropped the idle connection just as we used it:
            // nothing of ours has been answered, so send it on a new one.
            retried_ = true;
            reused_ = false;
            DropConnection();
            StartConnect();
            return;
        }
        if (closed && parser_ && IsExchangeStep(step_)) {
            parser_->FeedEnd();
            if (parser_->CurrentStage() == HttpReplyParser::Stage::Done) {
                FinishReply(false);
                return;
            }
        }
        Fail(HttpCause::SocketError, socket_->errorString());
    }

    void OnTimeout() {
        if (!active_)
            return;
        const auto limit = IsConnectStep(step_) ? connectTimeout : readTimeout;
        Fail(HttpCause::TimedOut, {}, limit.count());
    }

    void OnRequestTimeout() {
        if (active_)
            Fail(HttpCause::RequestTimedOut, {}, requestTimeout.count());
    }

    // Once per reply, when its head is complete: one pass over the headers.
    void TakeCookies() {
        if (cookiesTaken_ || !parser_->HeadComplete())
            return;
        cookiesTaken_ = true;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const HttpHeader& header : parser_->Headers()) {
            if (!EqualsNoCase(header.name, "Set-Cookie") &&
                !EqualsNoCase(header.name, "Set-Cookie2"))
                continue;
            if (std::optional<Cookie> cookie = ParseSetCookie(header.value, now))
                cookies_.Store(std::move(*cookie), request_.host);
        }
    }

    void FinishReply(bool connectionInStep) {
        TakeCookies();
        StopTimers();
        if (!connectionInStep || !parser_->ConnectionReusable())
            DropConnection();
        HttpResult result;
        if (parser_->Succeeded()) {
            result.body = parser_->TakeBody();
        } else {
            const QString statusLine = QString::fromLatin1(parser_->StatusLine());
            if (parser_->Outcome() == ReplyOutcome::Redirect)
                result.failure = HttpFailure{
                    HttpStep::Reply, HttpCause::NotFollowed,
                    statusLine + (parser_->HasHeader("Location")
                                      ? QStringLiteral(" to ") +
                                            QString::fromLatin1(parser_->Header("Location"))
                                      : QString()),
                    0};
            else
                result.failure = HttpFailure{HttpStep::Reply, HttpCause::Refused, statusLine, 0};
        }
        Complete(std::move(result));
    }

    void Fail(HttpCause cause, const QString& detail = {}, qint64 limit = 0) {
        FailWith(HttpFailure{step_, cause, detail, limit});
    }

    void FailWith(const HttpFailure& failure) {
        StopTimers();
        DropConnection();
        Complete(Failure(failure));
    }

    // Should posting fail, the request is still active, so that the guard
    // ends it once more, then without the completion that went with it.
    void Complete(HttpResult result) {
        parser_.reset();
        head_.clear();
        Post(std::move(done_), std::move(result), true);
        done_ = nullptr;
        active_ = false;
    }

    // Ends the request on the spot, without touching the heap.
    void Abandon() noexcept {
        timer_.stop();
        requestTimer_.stop();
        if (socket_) {
            QObject::disconnect(socket_, nullptr, nullptr, nullptr);
            socket_->abort();
        }
        active_ = false;
        busy_ = false;
    }

    void StopTimers() {
        timer_.stop();
        requestTimer_.stop();
    }

    // The completion runs from the event loop, never from inside Get() or a
    // socket's signal, and not at all once the owner is gone. What it throws
    // goes no further than this call.
    void Post(Completion done, HttpResult result, bool endsRequest) {
        QMetaObject::invokeMethod(
            owner_,
            [this, done = std::move(done), result = std::move(result), endsRequest] {
                if (endsRequest)
                    busy_ = false;
                if (!done)
                    return;
                try {
                    done(result);
                } catch (const std::exception& error) {
                    qCWarning(lcCheck, "a request's completion failed: %s", error.what());
                } catch (...) {
                    qCWarning(lcCheck, "a request's completion failed");
                }
            },
            Qt::QueuedConnection);
    }

    void DropConnection() {
        if (!socket_)
            return;
        QObject::disconnect(socket_, nullptr, nullptr, nullptr);
        socket_->abort();
        socket_->deleteLater();
        socket_ = nullptr;
    }

    TIdHTTP* owner_;
    QTimer timer_;        // the connect or silence limit of the current step
    QTimer requestTimer_; // the whole request's limit
    CookieStore cookies_;

    QTcpSocket* socket_ = nullptr;
    QByteArray connectedHost_;
    quint16 connectedPort_ = 0;

    bool busy_ = false;   // from Get() until the completion has been called
    bool active_ = false; // from Get() until the request has ended
    HttpStep step_ = HttpStep::Request;
    Completion done_;
    RequestTarget request_;
    QByteArray head_;
    std::optional<HttpReplyParser> parser_;
    qint64 replyBytes_ = 0;
    bool reused_ = false;
    bool retried_ = false;
    bool cookiesTaken_ = false;
};

TIdHTTP::TIdHTTP(QObject* parent) : QObject(parent), exchange_(std::make_unique<Exchange>(this)) {
}

TIdHTTP::~TIdHTTP() = default;

void TIdHTTP::Get(const QByteArray& address, Completion done) {
    exchange_->Get(address, std::move(done));
}

bool TIdHTTP::Busy() const {
    return exchange_->Busy();
}

void TIdHTTP::SetConnectTimeout(std::chrono::milliseconds timeout) {
    exchange_->connectTimeout = timeout;
}

void TIdHTTP::SetReadTimeout(std::chrono::milliseconds timeout) {
    exchange_->readTimeout = timeout;
}

void TIdHTTP::SetRequestTimeout(std::chrono::milliseconds timeout) {
    exchange_->requestTimeout = timeout;
}

void TIdHTTP::SetBodyLimit(qint64 bytes) {
    exchange_->bodyLimit = bytes;
}
