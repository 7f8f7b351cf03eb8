// The real client through several requests over one kept connection, against
// a loopback peer that answers as the input says: the replies, how each is
// cut into pieces, whether the peer closes after it, and bytes the peer sends
// unasked between replies. Every request must end, once, within its limits,
// with a body no larger than the body limit, and the client must be free for
// the next request afterwards; no request head may carry a control byte back
// (from a cookie, say).
//
// Input: up to four records, one per request, each
//   byte 0:     how the reply is cut: 0 one piece, else pieces of (n % 32) + 1
//               bytes, or of (n - 0xDF) KiB when n is above 0xDF
//   byte 1:     bit 0: the peer closes the connection after the reply
//   bytes 2-3:  the reply's length L, little-endian; then L bytes of reply
//   2 bytes:    the length B of what the peer sends between this reply and
//               the next request, little-endian; then B bytes
// A record cut short by the input's end takes what there is. When a request
// arrives and no record is left, the peer closes that connection.
#include "check/http/http_client.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kMaxRequests = 4;
constexpr qint64 kBodyLimit = 4096;
constexpr std::chrono::milliseconds kReadLimit{2000};
constexpr std::chrono::milliseconds kRequestLimit{4000};
// Event loop turns without anything new before the peer hangs up on a
// client that waits for bytes that will never come.
constexpr int kIdleTurns = 64;

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_http_client: %s\n", what);
        std::abort();
    }
}

struct Record {
    int cut = 0;
    bool closeAfter = false;
    QByteArray reply;
    QByteArray between;
};

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    std::vector<Record> Records() {
        std::vector<Record> records;
        while (at_ < size_ && records.size() < kMaxRequests) {
            Record record;
            record.cut = Byte();
            record.closeAfter = (Byte() & 1) != 0;
            record.reply = Bytes(Length());
            record.between = Bytes(Length());
            records.push_back(std::move(record));
        }
        return records;
    }

private:
    int Byte() { return at_ < size_ ? data_[at_++] : 0; }
    size_t Length() {
        const int low = Byte();
        return static_cast<size_t>(low | Byte() << 8);
    }
    QByteArray Bytes(size_t count) {
        count = std::min(count, size_ - at_);
        QByteArray bytes(reinterpret_cast<const char*>(data_ + at_), static_cast<qsizetype>(count));
        at_ += count;
        return bytes;
    }

    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

qsizetype PieceSize(int cut, qsizetype left) {
    if (cut == 0)
        return left;
    const qsizetype size = cut > 0xDF ? (cut - 0xDF) * 1024 : cut % 32 + 1;
    return std::min(size, left);
}

// What a reply set (a cookie, say) goes back in a request head: no line of
// it may hold a control byte other than tab, or a peer could read another
// line or header from it.
void RequireCleanHead(const QByteArray& head) {
    for (const QByteArray& line : head.split('\n')) {
        const QByteArray content = line.endsWith('\r') ? line.chopped(1) : line;
        Require(std::none_of(content.begin(), content.end(),
                             [](char c) {
                                 const auto byte = static_cast<unsigned char>(c);
                                 return (byte < 0x20 && byte != '\t') || byte == 0x7f;
                             }),
                "a control byte in a request head's line");
    }
}

// The loopback peer, on the client's own thread: it writes one piece per
// event loop turn, so that the client reads the reply as it was cut.
class Peer {
public:
    explicit Peer(std::vector<Record> records) : records_(std::move(records)) {
        Require(server_.listen(QHostAddress::LocalHost, 0), "cannot listen");
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { Accept(); });
    }

    quint16 Port() const { return server_.serverPort(); }

    // Writes the next piece, or carries out the next close; whether there
    // was anything to do.
    bool Pump() {
        if (out_.empty())
            return false;
        Output next = std::move(out_.front());
        out_.pop_front();
        if (next.socket->state() != QAbstractSocket::ConnectedState)
            return true;
        if (next.close) {
            next.socket->disconnectFromHost();
        } else {
            next.socket->write(next.bytes);
            next.socket->flush();
        }
        return true;
    }

    // Sends, once, what the record served last says goes between its reply
    // and the next request, on the connection that took it.
    void SendBetween() {
        if (!lastServed_ || betweenSent_ == served_)
            return;
        betweenSent_ = served_;
        const Record& record = records_[served_ - 1];
        Queue(lastServed_, record.between, record.cut);
    }

    void HangUp() {
        for (QTcpSocket* socket : sockets_)
            socket->disconnectFromHost();
    }

private:
    struct Output {
        QTcpSocket* socket = nullptr;
        QByteArray bytes;
        bool close = false;
    };

    void Accept() {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            sockets_.push_back(socket);
            QObject::connect(socket, &QIODevice::readyRead, socket,
                             [this, socket] { OnRequest(socket); });
        }
    }

    void OnRequest(QTcpSocket* socket) {
        QByteArray& in = heads_[socket];
        in += socket->readAll();
        for (qsizetype end = in.indexOf("\r\n\r\n"); end >= 0; end = in.indexOf("\r\n\r\n")) {
            RequireCleanHead(in.first(end));
            in.remove(0, end + 4);
            if (served_ == records_.size()) {
                out_.push_back({socket, {}, true});
                continue;
            }
            const Record& record = records_[served_++];
            lastServed_ = socket;
            Queue(socket, record.reply, record.cut);
            if (record.closeAfter)
                out_.push_back({socket, {}, true});
        }
    }

    void Queue(QTcpSocket* socket, const QByteArray& bytes, int cut) {
        for (qsizetype at = 0; at < bytes.size();) {
            const qsizetype piece = PieceSize(cut, bytes.size() - at);
            out_.push_back({socket, bytes.mid(at, piece), false});
            at += piece;
        }
    }

    std::vector<Record> records_;
    size_t served_ = 0;
    size_t betweenSent_ = 0;
    QTcpServer server_;
    std::vector<QTcpSocket*> sockets_; // children of the server
    std::map<QTcpSocket*, QByteArray> heads_;
    QTcpSocket* lastServed_ = nullptr;
    std::deque<Output> out_;
};

// Turns the event loop until pending is false; the peer hangs up when
// nothing moves, so that every wait ends on bytes, not on a clock.
void RunUntil(Peer& peer, const bool& pending) {
    int idle = 0;
    while (pending) {
        const bool wrote = peer.Pump();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        idle = wrote ? 0 : idle + 1;
        if (idle > kIdleTurns) {
            peer.HangUp();
            idle = 0;
        }
    }
}

void Drain(Peer& peer) {
    for (int turn = 0; turn < kIdleTurns; ++turn) {
        peer.Pump();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<Record> records = Input(data, size).Records();
    const size_t requests = std::max<size_t>(records.size(), 1);
    Peer peer(std::move(records));
    const QByteArray address =
        "http://127.0.0.1:" + QByteArray::number(peer.Port()) + "/yandsearch?text=&site=a.ru";
    auto calls = std::make_shared<std::vector<int>>(requests, 0);
    {
        HttpClient http;
        http.SetConnectTimeout(kReadLimit);
        http.SetReadTimeout(kReadLimit);
        http.SetRequestTimeout(kRequestLimit);
        http.SetBodyLimit(kBodyLimit);
        for (size_t request = 0; request < requests; ++request) {
            bool pending = true;
            std::optional<HttpResult> result;
            QElapsedTimer clock;
            clock.start();
            http.Get(address, [calls, request, &pending, &result](const HttpResult& r) {
                ++(*calls)[request];
                pending = false;
                result = r;
            });
            Require(http.Busy(), "not busy with a request just made");
            RunUntil(peer, pending);
            Require(clock.elapsed() < kRequestLimit.count() + 2000,
                    "a request outlasted its limit");
            Require(!http.Busy(), "still busy after the completion");
            Require(result->body.size() <= kBodyLimit, "a body past the body limit");
            Require(result->Ok() || result->body.isEmpty(), "a failure with a body");
            peer.SendBetween();
            Drain(peer);
        }
        Drain(peer);
    }
    for (const int count : *calls)
        Require(count == 1, "a completion not called exactly once");
    return 0;
}
