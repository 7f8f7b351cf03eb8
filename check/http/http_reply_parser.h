#pragma once

#include "check/http/http_failure.h"
#include "check/http/http_limits.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

// Reading one HTTP/1.1 reply to a GET, incrementally and with no network:
// bytes go in as they come off the connection, in chunks of any size, and
// the status, the headers, the outcome and the body come out. Every part is
// bounded: one line at most kMaxLineLength bytes, the head (interim replies
// included) at most kMaxHeadBytes and kMaxHeadLines, at most
// kMaxInterimReplies "100 Continue" replies, the body at most the body limit.
// It never holds more than one line beyond the head and the body, and
// nothing of a body it drops.

struct HttpHeader {
    QByteArray name;  // as sent
    QByteArray value; // without the spaces around it
};

// What the status and the headers make of a reply, tested in this order: a
// "Location" header or a 3xx other than 304 is a redirect, which is not
// followed; a 2xx other than 204 carries the body; 204 is an empty success;
// anything else (1xx, 304, 4xx, 5xx, no status number) fails.
enum class ReplyOutcome { Redirect, Success, EmptySuccess, Failure };
ReplyOutcome DecideReplyOutcome(int status, bool hasLocation);

class HttpReplyParser {
public:
    // The longest status, header, chunk-size or trailer line accepted,
    // without its line break.
    static constexpr qsizetype kMaxLineLength = 16384;
    // The head in all, from the first status line (interim replies
    // included) to the empty line that ends the final head: its bytes with
    // their line breaks, and its lines, the empty ones counted.
    static constexpr qsizetype kMaxHeadBytes = 256 * 1024;
    static constexpr int kMaxHeadLines = 1000;
    // "100 Continue" replies skipped before the final one.
    static constexpr int kMaxInterimReplies = 16;
    static constexpr qint64 kMaxBodyBytes = kDefaultMaxBodyBytes;

    // A body that passes maxBodyBytes fails the reply when the reply carries
    // it; a failure reply's body that passes it ends the reply there, with
    // the connection lost.
    explicit HttpReplyParser(qint64 maxBodyBytes = kMaxBodyBytes);

    // Takes the next bytes of the connection and returns how many belong to
    // this reply: fewer than given only once the reply is complete (Done) or
    // broken (Failure), after which nothing more is taken. Throws
    // std::bad_alloc when the body cannot be held; the parser is of no use
    // after that.
    qsizetype Feed(QByteArrayView bytes);
    // The server has closed the connection: a body that runs to the close,
    // or one cut short, ends here; a reply still in its head fails.
    void FeedEnd();

    // True once the reply has been read whole; a broken reply never is, and
    // then Failure() says why.
    bool Done() const { return part_ == Part::Done && !failure_; }
    // The part of the reply being read (read status, headers or body), or
    // the one the reply ended in.
    HttpStep Step() const;
    // True once the final status line and its headers have been read.
    bool HeadComplete() const { return part_ >= Part::Head; }

    // The status number; -1 when the status line has none (or no status line
    // has been read yet). A 100 reply is skipped and never shows here.
    int Status() const { return status_; }
    const QByteArray& StatusLine() const { return statusLine_; }
    const std::vector<HttpHeader>& Headers() const { return headers_; }
    // The first header of that name (any case); null when there is none.
    QByteArray Header(QByteArrayView name) const;
    bool HasHeader(QByteArrayView name) const;

    // Valid once the head is complete.
    ReplyOutcome Outcome() const { return outcome_; }
    bool Succeeded() const;

    // The body read so far; empty for a reply whose outcome drops it.
    QByteArray TakeBody();

    // Why the reply broke; no value while it is read or once it is Done.
    const std::optional<HttpFailure>& Failure() const { return failure_; }

    // Once Done: whether the connection can carry the next request, i.e.
    // the reply was framed without the close, asked for no close and was
    // read to its end.
    bool ConnectionReusable() const;

private:
    // How far the reply has come, in the order it is read. A failure stops
    // it where the reply broke: the failure then says why, and the part
    // still says whether the head was read.
    enum class Part {
        Status,  // a status line (again after each "100 Continue")
        Headers, // the final reply's header lines
        Head,    // its head read whole; the body's framing is chosen from it
        Body,
        Done,
    };
    enum class Framing { None, Length, Chunked, UntilClose, BadLength };
    // What the headers say about the body's framing, gathered field by
    // field.
    struct FramingFields {
        qint64 length = -1; // the one Content-Length; -1 when none
        bool badLength = false;
        bool chunked = false; // "chunked" is the last transfer coding
    };
    enum class ChunkPart { Size, Data, DataEnd, Trailer };

    bool Reading() const { return part_ != Part::Done && !failure_; }
    bool TakeLine(QByteArrayView& bytes, QByteArray& line, qsizetype& wireBytes);
    bool CountHeadLine(qsizetype wireBytes);
    bool CountBodyBytes(qsizetype wireBytes);
    void OnStatusLine(const QByteArray& line);
    void OnHeaderLine(const QByteArray& line);
    void OnHeadComplete();
    static void OnField(const HttpHeader& header, FramingFields& fields);
    static Framing DecideFraming(const FramingFields& fields);
    void StartBody(Framing framing, qint64 length);
    void FeedBody(QByteArrayView& bytes);
    void FeedChunked(QByteArrayView& bytes);
    void TakeData(QByteArrayView& bytes, qint64 most);
    void ReserveBody(qint64 more);
    void OnBodyLimit();
    void Fail(HttpCause cause, qint64 limit = 0);

    qint64 maxBodyBytes_;
    Part part_ = Part::Status;
    std::optional<HttpFailure> failure_;
    QByteArray line_; // the line read so far, while reading lines
    qsizetype headBytes_ = 0;
    int headLines_ = 0;
    int interimReplies_ = 0;
    int status_ = -1;
    QByteArray statusLine_;
    std::vector<HttpHeader> headers_;
    ReplyOutcome outcome_ = ReplyOutcome::Failure;
    Framing framing_ = Framing::None; // None: the reply has no body to read
    ChunkPart chunkPart_ = ChunkPart::Size;
    qint64 remaining_ = 0; // of the body (Length) or of the chunk (Chunked)
    qint64 bodyBytes_ = 0;
    bool keepBody_ = true;
    bool reusable_ = true;
    QByteArray body_;
};
