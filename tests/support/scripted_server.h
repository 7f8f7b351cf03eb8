#pragma once

#include "common/search_address.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <memory>

// A loopback HTTP stand-in for the search service, scripted byte for byte.
// It listens on 127.0.0.1, port 0 (any free port) unless told another, serves from its own thread
// so that a test may block its own, and records every request head exactly as
// it arrived. All members are safe to call from the test's thread.
class ScriptedServer {
public:
    // What the server does once a request head (up to the empty line) has
    // arrived on a connection.
    struct Step {
        enum class After { Keep, Close, Reset, Silent };
        QByteArray reply;          // bytes sent back, exactly
        After after = After::Keep; // then: keep the connection, close it, reset it (RST),
                                   // or send nothing and keep it open
        int delayMs = 0;           // wait this long before sending the reply
        // When above 0: the reply goes out in pieces of dripBytes, one every
        // dripMs (the first at once), and the After comes after the last.
        int dripBytes = 0;
        int dripMs = 0;
    };
    using Handler = std::function<Step(const QByteArray& requestHead)>;

    // port: 0 for any free one; a given one is for a stand-in that must sit
    // where the program looks for the service (Port() is 0 when taken).
    explicit ScriptedServer(quint16 port = 0);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    quint16 Port() const;
    SearchAddress Address() const; // LoopbackSearchAddress(Port())

    // Steps are taken in order, one per request, across connections. When none
    // is queued, the handler (if set) decides; otherwise the server answers
    // with a plain 200 and an empty body. The handler runs on the server's
    // thread. After a Silent step the connection answers nothing more, though
    // its further heads are still recorded.
    void Enqueue(const Step& step);
    void SetHandler(Handler handler);

    QList<QByteArray> Requests() const; // request heads received, in order
    int ConnectionCount() const;        // connections accepted so far
    int OpenConnectionCount() const;    // of those, the ones neither side has closed yet
    // Steps carried out so far: the reply handed to the connection whole, and
    // its After done. A test that must show that nothing more happens waits
    // for this count, then lets the client's events run once.
    int RepliesSent() const;

    // Closes every open connection now (FIN), as a server does with idle
    // ones; returns once they are closed.
    void CloseConnections();

    // Convenience: a 200 reply with Content-Length framing.
    static QByteArray Ok(const QByteArray& body, const QByteArray& extraHeaders = {});

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};
