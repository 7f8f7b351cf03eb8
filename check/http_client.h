#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

// How one GET ended: the body on success, else the failure named by its stage.
struct HttpResult {
    bool ok = false;
    QByteArray body;
    QString error; // e.g. "connect: Connection refused"; empty on success
};

// Our HTTP/1.1 client: one GET at a time, asynchronous on the calling thread's
// event loop. It keeps one connection and one in-memory cookie store for its
// whole life, across requests.
class TIdHTTP : public QObject {
    Q_OBJECT

public:
    using Completion = std::function<void(const HttpResult&)>;

    static constexpr std::chrono::milliseconds kDefaultConnectTimeout{30000};
    static constexpr std::chrono::milliseconds kDefaultReadTimeout{30000};

    explicit TIdHTTP(QObject* parent = nullptr);
    // Abandons a request in flight without calling its completion.
    ~TIdHTTP() override;

    // Sends one GET for address ("http://host[:port]/path?query") and calls done
    // exactly once, always later from the event loop, never from inside Get().
    void Get(const QByteArray& address, Completion done);
    bool Busy() const;

    void SetConnectTimeout(std::chrono::milliseconds timeout);
    void SetReadTimeout(std::chrono::milliseconds timeout);

private:
    class Exchange;
    std::unique_ptr<Exchange> exchange_;
};
