#pragma once

#include <QByteArray>

#include <optional>

// Building the request: pure functions, no network.

// Where one GET goes and what its request line names.
struct RequestTarget {
    QByteArray host;   // sent as "Host", without the port
    quint16 port = 80; // 80 when the address names none
    QByteArray target; // path and query, "/" at least
};

// Splits "http://host[:port]/path?query" into host, port and target. Every
// backslash becomes "/" and everything from the first "#" on is dropped;
// nothing else changes. No value when the address is not a plain http one or
// its port is not a number from 1 to 65535.
std::optional<RequestTarget> SplitRequestAddress(QByteArray address);

// The request head, every line ended by CR LF, then the empty line. The
// "Cookie" line goes out only when cookies is not empty.
QByteArray RequestHead(const RequestTarget& request, const QByteArray& cookies);
