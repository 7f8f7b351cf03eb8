#include "check/http_client.h"

#include "check/cookie_store.h"
#include "check/http_reply_parser.h"
#include "check/http_request.h"
#include "common/platform.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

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
// handler with the timer armed for it, and each failure is named by the step
// it happened in.
class TIdHTTP::Exchange {
public:
    explicit Exchange(TIdHTTP* owner) : owner_(owner) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, owner_, [this] { OnTimeout(); });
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
            Post(std::move(done), Failure(QStringLiteral("request: another one is in progress")),
                 false);
            return;
        }
        const std::optional<RequestTarget> request = SplitRequestAddress(address);
        if (!request) {
            Post(std::move(done),
                 Failure(QStringLiteral("request: not an http address: ") +
                         QString::fromLocal8Bit(address)),
                 false);
            return;
        }
        busy_ = true;
        done_ = std::move(done);
        request_ = *request;
        head_ = RequestHead(request_,
                            cookies_.CookieHeader(request_.host, QDateTime::currentDateTimeUtc()));
        retried_ = false;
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

    bool Busy() const { return busy_; }

    std::chrono::milliseconds connectTimeout = kDefaultConnectTimeout;
    std::chrono::milliseconds readTimeout = kDefaultReadTimeout;

private:
    enum class Step { Idle, Resolve, Connect, Write, ReadStatus, ReadHeaders, ReadBody };

    static HttpResult Failure(const QString& error) { return HttpResult{false, {}, error}; }

    void StartConnect() {
        socket_ = new QTcpSocket(owner_);
        socket_->setProxy(QNetworkProxy::NoProxy);
        connectedHost_ = request_.host;
        connectedPort_ = request_.port;
        QObject::connect(socket_, &QAbstractSocket::stateChanged, socket_,
                         [this](QAbstractSocket::SocketState state) {
                             if (state == QAbstractSocket::ConnectingState &&
                                 step_ == Step::Resolve)
                                 step_ = Step::Connect;
                         });
        QObject::connect(socket_, &QAbstractSocket::connected, socket_, [this] { StartWrite(); });
        QObject::connect(socket_, &QIODevice::bytesWritten, socket_, [this] { OnBytesWritten(); });
        QObject::connect(socket_, &QIODevice::readyRead, socket_, [this] { OnReadyRead(); });
        QObject::connect(socket_, &QAbstractSocket::errorOccurred, socket_,
                         [this](QAbstractSocket::SocketError error) { OnSocketEnd(error); });
        QObject::connect(socket_, &QAbstractSocket::disconnected, socket_,
                         [this] { OnSocketEnd(QAbstractSocket::RemoteHostClosedError); });

        const QString host = QString::fromLatin1(request_.host);
        step_ = QHostAddress(host).isNull() ? Step::Resolve : Step::Connect;
        timer_.start(connectTimeout);
        socket_->connectToHost(host, request_.port);
    }

    void StartWrite() {
        step_ = Step::Write;
        parser_.emplace();
        replyBytes_ = 0;
        cookiesTaken_ = false;
        timer_.start(readTimeout);
        if (socket_->write(head_) != head_.size())
            Fail(socket_->errorString());
    }

    void OnBytesWritten() {
        if (step_ == Step::Write && socket_->bytesToWrite() == 0) {
            step_ = Step::ReadStatus;
            timer_.start(readTimeout);
        }
    }

    void OnReadyRead() {
        if (!parser_ || step_ < Step::Write)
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
            case HttpReplyParser::Stage::Status:
                step_ = Step::ReadStatus;
                break;
            case HttpReplyParser::Stage::Headers:
                step_ = Step::ReadHeaders;
                break;
            case HttpReplyParser::Stage::Body:
                step_ = Step::ReadBody;
                break;
            case HttpReplyParser::Stage::Done:
                // Bytes beyond the reply leave the connection out of step.
                FinishReply(used == got && socket_->bytesAvailable() == 0);
                return;
            case HttpReplyParser::Stage::Failed:
                FailWith(parser_->Error());
                return;
            }
        }
    }

    // The connection ended or broke, whatever step we are in.
    void OnSocketEnd(QAbstractSocket::SocketError error) {
        if (!socket_ || step_ == Step::Idle)
            return;
        OnReadyRead(); // what arrived before the end still counts
        if (!socket_ || step_ == Step::Idle)
            return;
        const bool closed = error == QAbstractSocket::RemoteHostClosedError;
        if (closed && reused_ && !retried_ && replyBytes_ == 0 && step_ >= Step::Write) {
            // The server dropped the idle connection just as we used it:
            // nothing of ours has been answered, so send it on a new one.
            retried_ = true;
            reused_ = false;
            DropConnection();
            StartConnect();
            return;
        }
        if (closed && parser_ && step_ >= Step::Write) {
            parser_->FeedEnd();
            if (parser_->CurrentStage() == HttpReplyParser::Stage::Done) {
                FinishReply(false);
                return;
            }
        }
        Fail(socket_->errorString());
    }

    void OnTimeout() {
        if (step_ == Step::Idle)
            return;
        const auto limit = step_ <= Step::Connect ? connectTimeout : readTimeout;
        Fail(QStringLiteral("timed out after %1 ms").arg(limit.count()));
    }

    void TakeCookies() {
        if (cookiesTaken_ || !parser_->HeadComplete())
            return;
        cookiesTaken_ = true;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const HttpHeader& header : parser_->Headers()) {
            if (header.name.compare("Set-Cookie", Qt::CaseInsensitive) != 0 &&
                header.name.compare("Set-Cookie2", Qt::CaseInsensitive) != 0)
                continue;
            if (std::optional<Cookie> cookie = ParseSetCookie(header.value, now))
                cookies_.Store(std::move(*cookie), request_.host);
        }
    }

    void FinishReply(bool connectionInStep) {
        TakeCookies();
        timer_.stop();
        if (!connectionInStep || !parser_->ConnectionReusable())
            DropConnection();
        HttpResult result;
        result.ok = parser_->Succeeded();
        if (result.ok)
            result.body = parser_->TakeBody();
        else if (parser_->Outcome() == ReplyOutcome::Redirect)
            result.error =
                QStringLiteral("reply: not followed: ") +
                QString::fromLatin1(parser_->StatusLine()) +
                (parser_->HasHeader("Location")
                     ? QStringLiteral(" to ") + QString::fromLatin1(parser_->Header("Location"))
                     : QString());
        else
            result.error = QStringLiteral("reply: ") + QString::fromLatin1(parser_->StatusLine());
        Complete(std::move(result));
    }

    void Fail(const QString& reason) { FailWith(StepName() + QStringLiteral(": ") + reason); }

    void FailWith(const QString& error) {
        timer_.stop();
        DropConnection();
        Complete(Failure(error));
    }

    void Complete(HttpResult result) {
        step_ = Step::Idle;
        parser_.reset();
        head_.clear();
        Post(std::move(done_), std::move(result), true);
        done_ = nullptr;
    }

    // The completion runs from the event loop, never from inside Get() or a
    // socket's signal, and not at all once the owner is gone.
    void Post(Completion done, HttpResult result, bool endsRequest) {
        QMetaObject::invokeMethod(
            owner_,
            [this, done = std::move(done), result = std::move(result), endsRequest] {
                if (endsRequest)
                    busy_ = false;
                if (done)
                    done(result);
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

    QString StepName() const {
        switch (step_) {
        case Step::Resolve:
            return QStringLiteral("resolve");
        case Step::Connect:
            return QStringLiteral("connect");
        case Step::Write:
            return QStringLiteral("write");
        case Step::ReadStatus:
            return QStringLiteral("read status");
        case Step::ReadHeaders:
            return QStringLiteral("read headers");
        case Step::ReadBody:
            return QStringLiteral("read body");
        case Step::Idle:
            break;
        }
        return QStringLiteral("request");
    }

    TIdHTTP* owner_;
    QTimer timer_;
    CookieStore cookies_;

    QTcpSocket* socket_ = nullptr;
    QByteArray connectedHost_;
    quint16 connectedPort_ = 0;

    bool busy_ = false;
    Step step_ = Step::Idle;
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
