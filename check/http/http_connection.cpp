#include "check/http/http_connection.h"

#include "check/http/http_log.h"
#include "common/platform.h"

#include <QNetworkProxy>
#include <QTcpSocket>

HttpConnection::HttpConnection(QObject* parent) : QObject(parent) {
}

// The socket is a child: it goes, and closes, with the connection.
HttpConnection::~HttpConnection() = default;

QTcpSocket* HttpConnection::Reuse(const QByteArray& host, quint16 port) {
    // Bytes that came unasked have already ended the connection; a close
    // the event loop has not yet reported is seen here.
    if (socket_ && host_ == host && port_ == port &&
        socket_->state() == QAbstractSocket::ConnectedState && socket_->bytesAvailable() == 0 &&
        IdleSocketIsOpen(socket_->socketDescriptor())) {
        inUse_ = true;
        return socket_;
    }
    Drop();
    return nullptr;
}

QTcpSocket* HttpConnection::Open(const QByteArray& host, quint16 port) {
    Drop();
    socket_ = new QTcpSocket(this);
    socket_->setProxy(QNetworkProxy::NoProxy);
    socket_->setReadBufferSize(kReadBufferBytes);
    host_ = host;
    port_ = port;
    inUse_ = true;
    // Connected before any request's own handlers, so that it sees each
    // signal first and leaves it alone while a request is out.
    QObject::connect(socket_, &QIODevice::readyRead, this, [this] { OnIdleActivity(); });
    QObject::connect(socket_, &QAbstractSocket::disconnected, this, [this] { OnIdleActivity(); });
    QObject::connect(socket_, &QAbstractSocket::errorOccurred, this, [this] { OnIdleActivity(); });
    return socket_;
}

void HttpConnection::Release(bool keep) {
    inUse_ = false;
    if (!keep)
        Drop();
}

void HttpConnection::Drop() {
    if (!socket_)
        return;
    QObject::disconnect(socket_, nullptr, nullptr, nullptr);
    socket_->abort();
    socket_->deleteLater();
    socket_ = nullptr;
}

void HttpConnection::Abort() noexcept {
    if (!socket_)
        return;
    QObject::disconnect(socket_, nullptr, nullptr, nullptr);
    socket_->abort();
}

void HttpConnection::OnIdleActivity() {
    if (inUse_ || !socket_)
        return;
    // Nothing was asked, so nothing that comes can be kept: holding it would
    // let the server fill memory between requests. A close or an error ends
    // the connection the same way, and frees what it still buffers.
    qCDebug(lcHttp, "idle connection ended: %lld unasked bytes",
            static_cast<long long>(socket_->bytesAvailable()));
    QObject::disconnect(socket_, nullptr, this, nullptr);
    socket_->abort();
}
