#include "check/http_reply_parser.h"

#include <QList>

#include <algorithm>
#include <limits>

namespace {

bool EqualsNoCase(QByteArrayView a, QByteArrayView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Decimal digits only, no sign, no overflow; -1 otherwise.
qint64 ParseDecimal(QByteArrayView text) {
    if (text.isEmpty() || text.size() > 18)
        return -1;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// A chunk-size line: hex digits, then optionally extensions after ";".
qint64 ParseChunkSize(QByteArrayView line) {
    const qsizetype semicolon = line.indexOf(';');
    if (semicolon >= 0)
        line = line.first(semicolon);
    line = line.trimmed();
    if (line.isEmpty() || line.size() > 15)
        return -1;
    qint64 value = 0;
    for (const char c : line) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

ReplyOutcome DecideReplyOutcome(int status, bool hasLocation) {
    if (hasLocation || (status >= 300 && status <= 399 && status != 304))
        return ReplyOutcome::Redirect;
    if (status >= 200 && status <= 299 && status != 204)
        return ReplyOutcome::Success;
    if (status == 204)
        return ReplyOutcome::EmptySuccess;
    return ReplyOutcome::Failure;
}

QByteArray HttpReplyParser::Header(QByteArrayView name) const {
    for (const HttpHeader& header : headers_) {
        if (EqualsNoCase(header.name, name))
            return header.value.isNull() ? QByteArray("") : header.value;
    }
    return {};
}

bool HttpReplyParser::HasHeader(QByteArrayView name) const {
    return !Header(name).isNull();
}

bool HttpReplyParser::Succeeded() const {
    return stage_ == Stage::Done &&
           (outcome_ == ReplyOutcome::Success || outcome_ == ReplyOutcome::EmptySuccess);
}

QByteArray HttpReplyParser::TakeBody() {
    return std::exchange(body_, QByteArray());
}

bool HttpReplyParser::ConnectionReusable() const {
    return stage_ == Stage::Done && reusable_;
}

qsizetype HttpReplyParser::Feed(QByteArrayView bytes) {
    const qsizetype given = bytes.size();
    while (!bytes.isEmpty() && stage_ != Stage::Done && stage_ != Stage::Failed) {
        if (stage_ == Stage::Body) {
            FeedBody(bytes);
            continue;
        }
        QByteArray line;
        if (!TakeLine(bytes, line))
            break;
        if (stage_ == Stage::Status)
            OnStatusLine(line);
        else
            OnHeaderLine(line);
    }
    return given - bytes.size();
}

void HttpReplyParser::FeedEnd() {
    switch (stage_) {
    case Stage::Status:
    case Stage::Headers:
        Fail(QStringLiteral("connection closed"));
        return;
    case Stage::Body:
        // Whatever arrived before the close is the body, also when the
        // framing promised more.
        stage_ = Stage::Done;
        reusable_ = false;
        return;
    case Stage::Done:
    case Stage::Failed:
        return;
    }
}

// Moves one whole line out of bytes (LF ends it, one CR before the LF is
// dropped). Returns false when bytes ran out first; the part is kept.
bool HttpReplyParser::TakeLine(QByteArrayView& bytes, QByteArray& line) {
    const qsizetype lf = bytes.indexOf('\n');
    const QByteArrayView piece = lf < 0 ? bytes : bytes.first(lf);
    // One more byte than the limit may be the CR of an allowed line.
    if (line_.size() + piece.size() > kMaxLineLength + 1) {
        Fail(QStringLiteral("line over %1 bytes").arg(kMaxLineLength));
        bytes = bytes.sliced(bytes.size());
        return false;
    }
    line_.append(piece);
    if (lf < 0) {
        bytes = bytes.sliced(bytes.size());
        return false;
    }
    bytes = bytes.sliced(lf + 1);
    if (line_.endsWith('\r'))
        line_.chop(1);
    if (line_.size() > kMaxLineLength) {
        Fail(QStringLiteral("line over %1 bytes").arg(kMaxLineLength));
        return false;
    }
    line = std::exchange(line_, QByteArray());
    return true;
}

void HttpReplyParser::OnStatusLine(const QByteArray& line) {
    statusLine_ = line.isNull() ? QByteArray("") : line;
    const QList<QByteArray> fields = line.split(' ');
    status_ = -1;
    if (fields.size() >= 2) {
        const qint64 number = ParseDecimal(fields.at(1));
        if (number >= 0 && number <= std::numeric_limits<int>::max())
            status_ = static_cast<int>(number);
    }
    headers_.clear();
    stage_ = Stage::Headers;
}

void HttpReplyParser::OnHeaderLine(const QByteArray& line) {
    if (line.isEmpty()) {
        OnHeadComplete();
        return;
    }
    if ((line.startsWith(' ') || line.startsWith('\t')) && !headers_.empty()) {
        // A folded line continues the header before it; appended in place,
        // so that many of them cost no more than their length.
        HttpHeader& last = headers_.back();
        const QByteArray more = line.trimmed();
        if (!more.isEmpty()) {
            if (!last.value.isEmpty())
                last.value.append(' ');
            last.value.append(more);
        }
        return;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return; // not a header; nothing to learn from it
    headers_.push_back(HttpHeader{line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
}

void HttpReplyParser::OnHeadComplete() {
    if (status_ == 100) {
        // An interim reply: the real one follows.
        stage_ = Stage::Status;
        headers_.clear();
        statusLine_.clear();
        status_ = -1;
        return;
    }
    headComplete_ = true;
    outcome_ = DecideReplyOutcome(status_, HasHeader("Location"));
    keepBody_ = outcome_ == ReplyOutcome::Success;

    for (const char* name : {"Connection", "Proxy-Connection"}) {
        if (EqualsNoCase(Header(name).trimmed(), "close"))
            reusable_ = false;
    }

    const bool bodiless = (status_ >= 100 && status_ <= 199) || status_ == 204 || status_ == 304;
    const QByteArray contentLength = Header("Content-Length");
    const qint64 length = contentLength.isNull() ? -1 : ParseDecimal(contentLength);
    if (bodiless) {
        framing_ = Framing::None;
        // What an interim reply other than 100 leads to is not ours to read.
        if (status_ < 200)
            reusable_ = false;
    } else if (length > 0) {
        framing_ = Framing::Length;
        remaining_ = length;
    } else if (Header("Transfer-Encoding").toLower().contains("chunked")) {
        framing_ = Framing::Chunked;
        chunkPart_ = ChunkPart::Size;
    } else if (contentLength.isNull()) {
        framing_ = Framing::UntilClose;
        reusable_ = false;
    } else {
        framing_ = Framing::None;
        // A length that is not a number leaves the body's end unknown.
        if (length < 0)
            reusable_ = false;
    }

    if (framing_ == Framing::None) {
        stage_ = Stage::Done;
        return;
    }
    if (framing_ == Framing::UntilClose && !keepBody_) {
        // A dropped body that runs to the close cannot be waited out for
        // the connection's sake: the connection is lost either way.
        stage_ = Stage::Done;
        return;
    }
    stage_ = Stage::Body;
}

void HttpReplyParser::FeedBody(QByteArrayView& bytes) {
    switch (framing_) {
    case Framing::Length: {
        const qsizetype take = static_cast<qsizetype>(std::min<qint64>(remaining_, bytes.size()));
        TakeBodyBytes(bytes.first(take));
        bytes = bytes.sliced(take);
        remaining_ -= take;
        if (remaining_ == 0)
            stage_ = Stage::Done;
        return;
    }
    case Framing::Chunked:
        FeedChunked(bytes);
        return;
    case Framing::UntilClose:
        TakeBodyBytes(bytes);
        bytes = bytes.sliced(bytes.size());
        return;
    case Framing::None:
        stage_ = Stage::Done;
        return;
    }
}

void HttpReplyParser::FeedChunked(QByteArrayView& bytes) {
    if (chunkPart_ == ChunkPart::Data) {
        const qsizetype take = static_cast<qsizetype>(std::min<qint64>(remaining_, bytes.size()));
        TakeBodyBytes(bytes.first(take));
        bytes = bytes.sliced(take);
        remaining_ -= take;
        if (remaining_ == 0)
            chunkPart_ = ChunkPart::DataEnd;
        return;
    }
    QByteArray line;
    if (!TakeLine(bytes, line))
        return;
    switch (chunkPart_) {
    case ChunkPart::Size:
        remaining_ = ParseChunkSize(line);
        if (remaining_ < 0)
            Fail(QStringLiteral("bad chunk size"));
        else
            chunkPart_ = remaining_ == 0 ? ChunkPart::Trailer : ChunkPart::Data;
        return;
    case ChunkPart::DataEnd:
        if (!line.isEmpty())
            Fail(QStringLiteral("chunk not followed by a line break"));
        else
            chunkPart_ = ChunkPart::Size;
        return;
    case ChunkPart::Trailer:
        if (line.isEmpty())
            stage_ = Stage::Done;
        return;
    case ChunkPart::Data:
        return;
    }
}

void HttpReplyParser::TakeBodyBytes(QByteArrayView bytes) {
    if (keepBody_ && !bytes.isEmpty())
        body_.append(bytes);
}

QString HttpReplyParser::StageName() const {
    switch (stage_) {
    case Stage::Status:
        return QStringLiteral("read status");
    case Stage::Headers:
        return QStringLiteral("read headers");
    default:
        return QStringLiteral("read body");
    }
}

void HttpReplyParser::Fail(const QString& what) {
    error_ = StageName() + QStringLiteral(": ") + what;
    stage_ = Stage::Failed;
    line_.clear();
    body_.clear();
    reusable_ = false;
}
