#include "check/http_client.h"

#include <QTimer>

class TIdHTTP::Exchange {};

TIdHTTP::TIdHTTP(QObject* parent) : QObject(parent), exchange_(std::make_unique<Exchange>()) {
}

TIdHTTP::~TIdHTTP() = default;

void TIdHTTP::Get(const QByteArray&, Completion done) {
    QTimer::singleShot(0, this, [done = std::move(done)] {
        done(HttpResult{false, {}, QStringLiteral("connect: not available yet")});
    });
}

bool TIdHTTP::Busy() const {
    return false;
}

void TIdHTTP::SetConnectTimeout(std::chrono::milliseconds) {
}

void TIdHTTP::SetReadTimeout(std::chrono::milliseconds) {
}
