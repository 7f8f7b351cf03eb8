// The reply parser fed in pieces whose sizes the input itself chooses, checked
// against the same reply fed in one piece: how the bytes happen to arrive
// must never change what the parser makes of them.
//
// Input: one byte of flags, four bytes of piece sizes, then the bytes of the
// connection. Flag bit 0: the server closes the connection after the last
// byte (FeedEnd). The body limit is set small, so that inputs of a few
// kilobytes reach it.
#include "check/http/http_reply_parser.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_reply_parser: %s\n", what);
        std::abort();
    }
}

bool Finished(const HttpReplyParser& parser) {
    return parser.Done() || parser.Failure();
}

constexpr qint64 kBodyLimit = 4096;

struct Reading {
    HttpReplyParser parser{kBodyLimit};
    qsizetype taken = 0;
    QByteArray body;
};

// Feeds bytes in pieces of the given sizes (cycled); an empty list means one
// piece. Checks what must hold after every piece.
void FeedInPieces(Reading& reading, QByteArrayView bytes, const uint8_t* sizes, int sizeCount,
                  bool closeAtEnd) {
    qsizetype offset = 0;
    int turn = 0;
    while (offset < bytes.size()) {
        qsizetype piece = bytes.size() - offset;
        if (sizeCount > 0) {
            // Mostly small pieces, now and then a large one.
            const uint8_t s = sizes[turn++ % sizeCount];
            piece = qMin<qsizetype>(piece, s < 0xF0 ? s % 17 + 1 : (s - 0xEF) * 1024);
        }
        const bool wasFinished = Finished(reading.parser);
        const qsizetype taken = reading.parser.Feed(bytes.sliced(offset, piece));
        Require(taken >= 0 && taken <= piece, "Feed took more than it was given");
        Require(!wasFinished || taken == 0, "Feed took bytes after the reply had ended");
        Require(taken == piece || Finished(reading.parser),
                "Feed left bytes over although the reply had not ended");
        reading.taken += taken;
        reading.body += reading.parser.TakeBody();
        offset += piece;
    }
    if (closeAtEnd && !Finished(reading.parser)) {
        reading.parser.FeedEnd();
        reading.body += reading.parser.TakeBody();
    }
}

void RequireSameReading(const Reading& a, const Reading& b) {
    const HttpReplyParser& p = a.parser;
    const HttpReplyParser& q = b.parser;
    Require(p.Done() == q.Done() && p.Failure().has_value() == q.Failure().has_value() &&
                p.Step() == q.Step(),
            "stage depends on the piece sizes");
    // A broken reply ends the connection, so what it took of the bytes
    // does not matter; a complete one must leave the next reply's bytes alone.
    if (p.Done())
        Require(a.taken == b.taken, "bytes taken depend on the piece sizes");
    Require(p.HeadComplete() == q.HeadComplete(), "head completion depends on the piece sizes");
    Require(p.Status() == q.Status(), "status depends on the piece sizes");
    Require(p.StatusLine() == q.StatusLine(), "status line depends on the piece sizes");
    Require(p.Headers().size() == q.Headers().size(), "header count depends on the piece sizes");
    for (size_t i = 0; i < p.Headers().size(); ++i) {
        Require(p.Headers()[i].name == q.Headers()[i].name &&
                    p.Headers()[i].value == q.Headers()[i].value,
                "a header depends on the piece sizes");
    }
    // The body comes out as it arrives; a reply that breaks later is a
    // failed request, whatever of its body came out before.
    if (p.Done())
        Require(a.body == b.body, "body depends on the piece sizes");
    Require(p.Failure() == q.Failure(), "failure depends on the piece sizes");
    Require(p.Step() == q.Step(), "step depends on the piece sizes");
    if (p.HeadComplete())
        Require(p.Outcome() == q.Outcome(), "outcome depends on the piece sizes");
    if (p.Done())
        Require(p.ConnectionReusable() == q.ConnectionReusable(),
                "connection reuse depends on the piece sizes");
}

void RequireConsistent(const Reading& reading) {
    const HttpReplyParser& p = reading.parser;
    const bool failed = p.Failure().has_value();
    Require(failed == p.Failure().has_value(), "a failure value without the failure, or none");
    if (failed) {
        Require(!HttpFailureText(*p.Failure()).isEmpty(), "a failure without its text");
        Require(IsReadStep(p.Failure()->step), "a reply failed outside the reading steps");
        Require(p.Failure()->step == p.Step(), "the step disagrees with the failure's");
    }
    Require(IsReadStep(p.Step()), "the parser's step is no reading step");
    Require(p.Headers().size() <= size_t(HttpReplyParser::kMaxHeadLines),
            "more headers than the head may have lines");
    Require(reading.body.size() <= kBodyLimit, "a body over the body limit came out");
    Require(p.StatusLine().size() <= HttpReplyParser::kMaxLineLength,
            "status line over the line limit");
    if (!p.HeadComplete()) {
        Require(reading.body.isEmpty(), "body before the head was complete");
        return;
    }
    Require(p.Status() == -1 || (p.Status() >= 0 && p.Status() != 100),
            "a 100 status or a negative one came out as the reply's status");
    const ReplyOutcome expected = DecideReplyOutcome(p.Status(), p.HasHeader("Location"));
    Require(p.Outcome() == expected, "outcome disagrees with DecideReplyOutcome");
    if (p.Outcome() != ReplyOutcome::Success)
        Require(reading.body.isEmpty(), "a body came out of a reply that drops it");
    if (p.Done() && p.Outcome() == ReplyOutcome::Success && !p.HasHeader("Transfer-Encoding")) {
        bool isNumber = false;
        const qlonglong length = p.Header("Content-Length").trimmed().toLongLong(&isNumber);
        if (isNumber && length > 0 && p.ConnectionReusable())
            Require(reading.body.size() == length, "body length differs from Content-Length");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kSizeBytes = 4;
    if (size < 1 + kSizeBytes)
        return 0;
    const bool closeAtEnd = data[0] & 1;
    const uint8_t* sizes = data + 1;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1 + kSizeBytes),
                               static_cast<qsizetype>(size - 1 - kSizeBytes));

    Reading whole;
    FeedInPieces(whole, bytes, nullptr, 0, closeAtEnd);
    Reading pieces;
    FeedInPieces(pieces, bytes, sizes, kSizeBytes, closeAtEnd);

    RequireConsistent(whole);
    RequireSameReading(whole, pieces);
    return 0;
}
