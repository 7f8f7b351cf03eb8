/*
 * Builds the one-line message for an HttpFailure by joining a word for the step to a phrase for
 * the cause. Both parts come from plain switches over the enums, with no state kept between calls.
 * The phrase draws on the failure's detail or limit only where its cause carries one, so whoever
 * fills in the failure must set the field that its cause reads.
 */
#include "check/http/http_failure.h"

namespace {

QString StepName(HttpStep step) {
    switch (step) {
    case HttpStep::Request:
        return QStringLiteral("request");
    case HttpStep::Resolve:
        return QStringLiteral("resolve");
    case HttpStep::Connect:
        return QStringLiteral("connect");
    case HttpStep::Write:
        return QStringLiteral("write");
    case HttpStep::ReadStatus:
        return QStringLiteral("read status");
    case HttpStep::ReadHeaders:
        return QStringLiteral("read headers");
    case HttpStep::ReadBody:
        return QStringLiteral("read body");
    case HttpStep::Reply:
        return QStringLiteral("reply");
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return QStringLiteral("request");
}

QString CauseText(const HttpFailure& failure) {
    // Formatted up front for every cause; where no limit applies it is simply not used.
    const QString limit = QString::number(failure.limit);
    switch (failure.cause) {
    case HttpCause::Busy:
        return QStringLiteral("another one is in progress");
    case HttpCause::NotHttpAddress:
        return QStringLiteral("not an http address: ") + failure.detail;
    // The detail is the whole phrase here, so an empty one leaves nothing after "connect: ".
    case HttpCause::SocketError:
        return failure.detail;
    case HttpCause::ConnectionClosed:
        return QStringLiteral("connection closed");
    // The step tells which limit ran out: 5000 in Connect gives "connect: timed out after 5000
    // ms", while in a read step the number is the silence limit.
    case HttpCause::TimedOut:
        return QStringLiteral("timed out after %1 ms").arg(limit);
    case HttpCause::RequestTimedOut:
        return QStringLiteral("request not done within %1 ms").arg(limit);
    case HttpCause::LineTooLong:
        return QStringLiteral("line over %1 bytes").arg(limit);
    case HttpCause::HeadTooLarge:
        return QStringLiteral("head over %1 bytes").arg(limit);
    case HttpCause::TooManyHeadLines:
        return QStringLiteral("head over %1 lines").arg(limit);
    case HttpCause::TooManyInterimReplies:
        return QStringLiteral("over %1 interim replies").arg(limit);
    case HttpCause::BlankBeforeHeaders:
        return QStringLiteral("line begins with a blank before the first header");
    case HttpCause::BadHeaderName:
        return QStringLiteral("bad header name");
    case HttpCause::BadLength:
        return QStringLiteral("bad Content-Length");
    case HttpCause::BadChunkSize:
        return QStringLiteral("bad chunk size");
    case HttpCause::ChunkNotEnded:
        return QStringLiteral("chunk not followed by a line break");
    // With the default limit of 64 * 1024 * 1024 this reads "read body: body over 67108864 bytes".
    case HttpCause::BodyTooLarge:
        return QStringLiteral("body over %1 bytes").arg(limit);
    case HttpCause::OutOfMemory:
        return QStringLiteral("out of memory");
    case HttpCause::Unexpected:
        return failure.detail;
    case HttpCause::NotFollowed:
        return QStringLiteral("not followed: ") + failure.detail;
    case HttpCause::Refused:
        return failure.detail;
    }
    return failure.detail;
}

} // namespace

QString HttpFailureText(const HttpFailure& failure) {
    return StepName(failure.step) + QStringLiteral(": ") + CauseText(failure);
}
