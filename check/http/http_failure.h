// How a GET can fail, as values: the step it failed in and the cause, plus
// the one function that turns them into the message the program shows.
#pragma once

#include <QString>
#include <QtGlobal>

// The steps of one GET, in the order a request goes through them.
enum class HttpStep {
    Request,     // before anything goes out: the address, another request in progress
    Resolve,     // the host name
    Connect,     // the connection
    Write,       // the request head
    ReadStatus,  // the status line (and interim replies)
    ReadHeaders, // the header lines
    ReadBody,    // the body
    Reply,       // the reply was read whole, but its status refuses it
};

// Whether the connect time limit applies to the step.
constexpr bool IsConnectStep(HttpStep step) {
    return step == HttpStep::Resolve || step == HttpStep::Connect;
}

// Whether the step reads the reply.
constexpr bool IsReadStep(HttpStep step) {
    return step == HttpStep::ReadStatus || step == HttpStep::ReadHeaders ||
           step == HttpStep::ReadBody;
}

// Whether the request head has started to go out on the connection.
constexpr bool IsExchangeStep(HttpStep step) {
    return step == HttpStep::Write || IsReadStep(step);
}

enum class HttpCause {
    Busy,                  // another request is in progress
    NotHttpAddress,        // detail: the address
    SocketError,           // detail: the socket's own description
    ConnectionClosed,      // the server closed before the reply's head ended
    TimedOut,              // limit: the silence (or connect) limit in ms
    RequestTimedOut,       // limit: the whole request's limit in ms
    LineTooLong,           // limit: bytes of one line
    HeadTooLarge,          // limit: bytes of the head in all
    TooManyHeadLines,      // limit: lines of the head in all
    TooManyInterimReplies, // limit: interim replies skipped
    BlankBeforeHeaders,    // a line begins with a blank or tab before any header
    BadHeaderName,         // a header's name is no token (a blank, a control byte)
    BadLength,             // Content-Length not one plain decimal number
    BadChunkSize,
    ChunkNotEnded, // a chunk's data not followed by its line break
    BodyTooLarge,  // limit: bytes of the body
    OutOfMemory,
    Unexpected,  // any other exception; detail: what it said
    NotFollowed, // a redirect; detail: status line [" to " location]
    Refused,     // a failure status; detail: the status line
};

struct HttpFailure {
    HttpStep step = HttpStep::Request;
    HttpCause cause = HttpCause::SocketError;
    QString detail;
    qint64 limit = 0;

    bool operator==(const HttpFailure&) const = default;
};

// Memory ran out in step: the one value for it, wherever it is met.
inline HttpFailure OutOfMemoryIn(HttpStep step) {
    return HttpFailure{step, HttpCause::OutOfMemory, {}, 0};
}

// The message for a failure, "<step>: <cause>", e.g. "connect: Connection
// refused", "read body: bad chunk size", "reply: HTTP/1.1 503 Busy".
QString HttpFailureText(const HttpFailure& failure);
