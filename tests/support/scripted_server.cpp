#include "tests/support/scripted_server.h"

#include "tests/support/loopback_address.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QQueue>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <sys/socket.h>

#include <unordered_map>

namespace {

// Where a request head ends: just past the first empty line, or -1.
qsizetype HeadEnd(const QByteArray& buffer) {
    const qsizetype crlf = buffer.indexOf("\r\n\r\n");
    const qsizetype lf = buffer.indexOf("\n\n");
    if (crlf >= 0 && (lf < 0 || crlf + 2 <= lf))
        return crlf + 4;
    if (lf >= 0)
        return lf + 2;
    return -1;
}

} // namespace

// The state the test's thread and the server's thread share lives behind one
// mutex; the sockets themselves are touched only on the server's thread.
class ScriptedServer::Impl {
public:
    explicit Impl(quint16 wanted) {
        context_ = new QObject;
        context_->moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(
            context_, [this, wanted] { Listen(wanted); }, Qt::BlockingQueuedConnection);
    }

    ~Impl() {
        QMetaObject::invokeMethod(
            context_,
            [this] {
                for (auto& [socket, connection] : connections_) {
                    socket->disconnect();
                    socket->abort();
                    delete socket;
                }
                connections_.clear();
                delete server_;
                server_ = nullptr;
            },
            Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
        delete context_;
    }

    quint16 port = 0;

    mutable QMutex mutex;
    QQueue<Step> steps;
    Handler handler;
    QList<QByteArray> requests;
    int connectionCount = 0;
    int openConnectionCount = 0;
    int repliesSent = 0;

    void CloseConnections() {
        QMetaObject::invokeMethod(
            context_,
            [this] {
                for (auto& [socket, connection] : connections_) {
                    socket->disconnect();
                    socket->close();
                    socket->deleteLater();
                }
                connections_.clear();
                CountOpen();
            },
            Qt::BlockingQueuedConnection);
    }

private:
    struct Connection {
        QByteArray buffer;
        bool busy = false;   // a step is being carried out (delayed reply)
        bool silent = false; // answers nothing more
    };

    void Listen(quint16 wanted) {
        server_ = new QTcpServer;
        QObject::connect(server_, &QTcpServer::newConnection, server_, [this] { Accept(); });
        server_->listen(QHostAddress::LocalHost, wanted);
        port = server_->serverPort();
    }

    void Accept() {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            socket->setParent(nullptr);
            connections_.emplace(socket, Connection{});
            {
                QMutexLocker lock(&mutex);
                ++connectionCount;
            }
            CountOpen();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                auto it = connections_.find(socket);
                if (it == connections_.end())
                    return;
                it->second.buffer += socket->readAll();
                Serve(socket);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket,
                             [this, socket] { Forget(socket); });
        }
    }

    void Forget(QTcpSocket* socket) {
        if (connections_.erase(socket) == 0)
            return;
        CountOpen();
        socket->disconnect();
        socket->deleteLater();
    }

    Step TakeStep(const QByteArray& head) {
        Handler chosen;
        {
            QMutexLocker lock(&mutex);
            requests.append(head);
            if (!steps.isEmpty())
                return steps.dequeue();
            chosen = handler;
        }
        if (chosen)
            return chosen(head);
        return Step{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", Step::After::Keep, 0};
    }

    // Takes every complete head in arrival order, one step at a time.
    void Serve(QTcpSocket* socket) {
        for (;;) {
            auto it = connections_.find(socket);
            if (it == connections_.end())
                return;
            Connection& connection = it->second;
            if (connection.busy)
                return;
            const qsizetype end = HeadEnd(connection.buffer);
            if (end < 0)
                return;
            const QByteArray head = connection.buffer.left(end);
            connection.buffer.remove(0, end);
            if (connection.silent) {
                // Recorded, but it takes no step that another connection may need.
                QMutexLocker lock(&mutex);
                requests.append(head);
                continue;
            }
            const Step step = TakeStep(head);
            if (step.delayMs > 0 || step.dripBytes > 0) {
                connection.busy = true;
                QTimer::singleShot(step.delayMs, socket,
                                   [this, socket, step] { Drip(socket, step, 0); });
                return;
            }
            if (!step.reply.isEmpty())
                socket->write(step.reply);
            if (!Finish(socket, step))
                return;
        }
    }

    // Sends the reply from offset on, one piece per dripMs when the step
    // drips, the rest at once otherwise; then finishes the step and serves
    // what waits on the connection.
    void Drip(QTcpSocket* socket, const Step& step, qsizetype offset) {
        auto it = connections_.find(socket);
        if (it == connections_.end())
            return;
        const qsizetype piece = step.dripBytes > 0 ? step.dripBytes : step.reply.size();
        if (offset < step.reply.size())
            socket->write(step.reply.mid(offset, piece));
        offset += piece;
        if (offset < step.reply.size()) {
            QTimer::singleShot(step.dripMs, socket,
                               [this, socket, step, offset] { Drip(socket, step, offset); });
            return;
        }
        it->second.busy = false;
        if (Finish(socket, step))
            Serve(socket);
    }

    // Carries out the step's After once its reply is written; returns
    // whether the connection stays open for more requests.
    bool Finish(QTcpSocket* socket, const Step& step) {
        {
            QMutexLocker lock(&mutex);
            ++repliesSent;
        }
        switch (step.after) {
        case Step::After::Keep:
            return true;
        case Step::After::Silent:
            connections_[socket].silent = true;
            return true;
        case Step::After::Close:
            connections_.erase(socket);
            CountOpen();
            socket->disconnect();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromHost();
            return false;
        case Step::After::Reset: {
            connections_.erase(socket);
            CountOpen();
            socket->flush();
            struct linger immediate {
                1, 0
            };
            ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                         &immediate, sizeof immediate);
            socket->disconnect();
            socket->abort();
            socket->deleteLater();
            return false;
        }
        }
        return true;
    }

    void CountOpen() {
        QMutexLocker lock(&mutex);
        openConnectionCount = static_cast<int>(connections_.size());
    }

    QThread thread_;
    QObject* context_ = nullptr;
    QTcpServer* server_ = nullptr;
    std::unordered_map<QTcpSocket*, Connection> connections_;
};

ScriptedServer::ScriptedServer(quint16 port) : impl_(std::make_unique<Impl>(port)) {
}

ScriptedServer::~ScriptedServer() = default;

quint16 ScriptedServer::Port() const {
    return impl_->port;
}

SearchAddress ScriptedServer::Address() const {
    return LoopbackSearchAddress(Port());
}

void ScriptedServer::Enqueue(const Step& step) {
    QMutexLocker lock(&impl_->mutex);
    impl_->steps.enqueue(step);
}

void ScriptedServer::SetHandler(Handler handler) {
    QMutexLocker lock(&impl_->mutex);
    impl_->handler = std::move(handler);
}

QList<QByteArray> ScriptedServer::Requests() const {
    QMutexLocker lock(&impl_->mutex);
    return impl_->requests;
}

int ScriptedServer::ConnectionCount() const {
    QMutexLocker lock(&impl_->mutex);
    return impl_->connectionCount;
}

int ScriptedServer::OpenConnectionCount() const {
    QMutexLocker lock(&impl_->mutex);
    return impl_->openConnectionCount;
}

int ScriptedServer::RepliesSent() const {
    QMutexLocker lock(&impl_->mutex);
    return impl_->repliesSent;
}

void ScriptedServer::CloseConnections() {
    impl_->CloseConnections();
}

QByteArray ScriptedServer::Ok(const QByteArray& body, const QByteArray& extraHeaders) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" +
           extraHeaders + "\r\n" + body;
}
