// The one connection the client keeps across requests.
#pragma once

#include <QByteArray>
#include <QObject>

class QTcpSocket;

// One TCP connection to one host and port, kept from one request to the next.
// While a request uses it, the request reads it; while none does, it holds
// nothing: any byte that arrives unasked, and any close or error, ends it on
// the spot, so that the next request opens a new one. Its read buffer is
// bounded at all times.
class HttpConnection : public QObject {
    Q_OBJECT

public:
    // What the socket may hold unread; whoever reads it reads as data arrives.
    static constexpr qint64 kReadBufferBytes = 256 * 1024;

    explicit HttpConnection(QObject* parent = nullptr);
    ~HttpConnection() override;

    // The kept connection when it was made for host and port and can still
    // carry a request, now in use; else null, and whatever was kept is gone.
    QTcpSocket* Reuse(const QByteArray& host, quint16 port);
    // A new socket for host and port, in use and not yet connected; whatever
    // was kept is gone.
    QTcpSocket* Open(const QByteArray& host, quint16 port);
    // The request is over: the connection stays for the next one when keep
    // says so, else it ends.
    void Release(bool keep);
    // Ends the connection. The socket goes once the event loop runs, since
    // this may be called from inside one of its own signals.
    void Drop();
    // Ends the connection without touching the heap: the last resort when
    // memory has run out. The socket object stays until the next request.
    void Abort() noexcept;

private:
    void OnIdleActivity();

    QTcpSocket* socket_ = nullptr;
    QByteArray host_;
    quint16 port_ = 0;
    bool inUse_ = false;
};
