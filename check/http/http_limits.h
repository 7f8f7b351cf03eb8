// The limits one GET runs under; the client holds them across requests and
// hands them to each exchange.
#pragma once

#include <QtGlobal>

#include <chrono>

// The body's bytes as they arrive, chunk framing and trailers included,
// unless the client is given another limit.
inline constexpr qint64 kDefaultMaxBodyBytes = 64 * 1024 * 1024;

struct HttpLimits {
    std::chrono::milliseconds connect; // connecting, name resolution included
    std::chrono::milliseconds read;    // each silence while the reply is awaited
    std::chrono::milliseconds request; // the whole request
    qint64 body;                       // bytes of the body
};
