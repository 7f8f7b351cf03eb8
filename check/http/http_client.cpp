#include "check/http/http_client.h"

#include "check/http/cookie_store.h"
#include "check/http/http_connection.h"
#include "check/http/http_exchange.h"
#include "check/http/http_log.h"
#include "check/http/http_request.h"

#include <QMetaObject>

#include <exception>
#include <optional>

namespace {

// What a completion throws goes no further than this call.
void Call(const HttpClient::Completion& done, const HttpResult& result) {
    if (!done)
        return;
    try {
        done(result);
    } catch (const std::exception& error) {
        qCWarning(lcHttp, "a request's completion failed: %s", error.what());
    } catch (...) {
        qCWarning(lcHttp, "a request's completion failed");
    }
}

} // namespace

HttpClient::HttpClient(QObject* parent)
    : QObject(parent), cookies_(std::make_unique<CookieStore>()),
      connection_(std::make_unique<HttpConnection>()) {
}

HttpClient::~HttpClient() = default;

void HttpClient::Get(const QByteArray& address, Completion done) {
    if (exchange_) {
        PostFailure(std::move(done), {HttpStep::Request, HttpCause::Busy, {}, 0});
        return;
    }
    const std::optional<RequestTarget> request = SplitRequestAddress(address);
    if (!request) {
        PostFailure(std::move(done), {HttpStep::Request, HttpCause::NotHttpAddress,
                                      QString::fromLocal8Bit(address), 0});
        return;
    }
    abandoned_.reset();
    exchange_ = std::make_unique<HttpExchange>(static_cast<ExchangeOwner&>(*this), *connection_,
                                               *cookies_, limits_, *request, std::move(done));
    exchange_->Start();
}

bool HttpClient::Busy() const {
    return exchange_ != nullptr;
}

// The completion runs from the event loop, never from inside Get() or a
// socket's signal, and not at all once the client is gone.
void HttpClient::OnExchangeEnded(Completion done, HttpResult result) {
    QMetaObject::invokeMethod(
        this,
        [this, done = std::move(done), result = std::move(result)] {
            exchange_.reset();
            Call(done, result);
        },
        Qt::QueuedConnection);
}

void HttpClient::OnExchangeAbandoned() noexcept {
    abandoned_ = std::move(exchange_);
}

void HttpClient::PostFailure(Completion done, const HttpFailure& failure) {
    QMetaObject::invokeMethod(
        this, [done = std::move(done), result = HttpResult{{}, failure}] { Call(done, result); },
        Qt::QueuedConnection);
}

void HttpClient::SetConnectTimeout(std::chrono::milliseconds timeout) {
    limits_.connect = timeout;
}

void HttpClient::SetReadTimeout(std::chrono::milliseconds timeout) {
    limits_.read = timeout;
}

void HttpClient::SetRequestTimeout(std::chrono::milliseconds timeout) {
    limits_.request = timeout;
}

void HttpClient::SetBodyLimit(qint64 bytes) {
    limits_.body = bytes;
}
