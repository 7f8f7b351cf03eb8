#include "check/http/http_reply_parser.h"

#include "check/http/http_syntax.h"
#include "common/ascii.h"

#include <algorithm>
#include <limits>

namespace {

constexpr qint64 kMaxValue = std::numeric_limits<qint64>::max();

// The room a body of unknown length gets first; most pages fit in it.
constexpr qint64 kFirstBodyRoom = 1024 * 1024;

// Decimal digits only, no sign, as long as the value fits; -1 otherwise.
qint64 ParseDecimal(QByteArrayView text) {
    if (text.isEmpty())
        return -1;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        const int digit = c - '0';
        if (value > (kMaxValue - digit) / 10)
            return -1;
        value = value * 10 + digit;
    }
    return value;
}

// The status number: the second field of the status line (fields are split
// at single spaces), at most 18 decimal digits; -1 when there is none.
int ParseStatus(QByteArrayView line) {
    const qsizetype start = line.indexOf(' ');
    if (start < 0)
        return -1;
    QByteArrayView field = line.sliced(start + 1);
    const qsizetype end = field.indexOf(' ');
    if (end >= 0)
        field = field.first(end);
    if (field.size() > 18)
        return -1;
    const qint64 number = ParseDecimal(field);
    return number <= std::numeric_limits<int>::max() ? static_cast<int>(number) : -1;
}

// A chunk-size line: hex digits, blanks around them allowed, then optionally
// extensions after ";". Any number of leading zeros, as long as the value
// fits; -1 otherwise.
qint64 ParseChunkSize(QByteArrayView line) {
    const qsizetype semicolon = line.indexOf(';');
    if (semicolon >= 0)
        line = line.first(semicolon);
    line = TrimBlanks(line);
    if (line.isEmpty())
        return -1;
    qint64 value = 0;
    for (const char c : line) {
        const int digit = HexDigitValue(static_cast<unsigned char>(c));
        if (digit < 0 || value > (kMaxValue - digit) / 16)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// Whether the line begins with a blank or a tab: the form of a line that
// continues the header before it.
bool IsFoldedLine(QByteArrayView line) {
    return line.startsWith(' ') || line.startsWith('\t');
}

// Calls take(element) for each element of a comma-separated header value,
// blanks around it removed.
template <typename Take> void ForEachListElement(QByteArrayView value, Take take) {
    for (;;) {
        const qsizetype comma = value.indexOf(',');
        take(TrimBlanks(comma < 0 ? value : value.first(comma)));
        if (comma < 0)
            return;
        value = value.sliced(comma + 1);
    }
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

HttpReplyParser::HttpReplyParser(qint64 maxBodyBytes)
    : maxBodyBytes_(std::max<qint64>(maxBodyBytes, 0)) {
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

HttpStep HttpReplyParser::Step() const {
    switch (part_) {
    case Part::Status:
        return HttpStep::ReadStatus;
    case Part::Headers:
    case Part::Head:
        return HttpStep::ReadHeaders;
    case Part::Body:
        return HttpStep::ReadBody;
    case Part::Done:
        return framing_ == Framing::None ? HttpStep::ReadHeaders : HttpStep::ReadBody;
    }
    return HttpStep::ReadStatus;
}

bool HttpReplyParser::Succeeded() const {
    return Done() && (outcome_ == ReplyOutcome::Success || outcome_ == ReplyOutcome::EmptySuccess);
}

QByteArray HttpReplyParser::TakeBody() {
    return std::exchange(body_, QByteArray());
}

bool HttpReplyParser::ConnectionReusable() const {
    return Done() && reusable_;
}

qsizetype HttpReplyParser::Feed(QByteArrayView bytes) {
    const qsizetype given = bytes.size();
    while (!bytes.isEmpty() && Reading()) {
        if (part_ == Part::Body) {
            FeedBody(bytes);
            continue;
        }
        QByteArray line;
        qsizetype wireBytes = 0;
        if (!TakeLine(bytes, line, wireBytes) || !CountHeadLine(wireBytes))
            break;
        if (part_ == Part::Status)
            OnStatusLine(line);
        else
            OnHeaderLine(line);
    }
    return given - bytes.size();
}

void HttpReplyParser::FeedEnd() {
    if (!Reading())
        return;
    switch (part_) {
    case Part::Status:
    case Part::Headers:
    case Part::Head:
        Fail(HttpCause::ConnectionClosed);
        return;
    case Part::Body:
        // Whatever arrived before the close is the body, also when the
        // framing promised more.
        part_ = Part::Done;
        reusable_ = false;
        return;
    case Part::Done:
        return;
    }
}

// Moves one whole line out of bytes (LF ends it, one CR before the LF is
// dropped) and tells how many bytes it took on the wire, its line break
// included. Returns false when bytes ran out first; the part is kept.
bool HttpReplyParser::TakeLine(QByteArrayView& bytes, QByteArray& line, qsizetype& wireBytes) {
    const qsizetype lf = bytes.indexOf('\n');
    const QByteArrayView piece = lf < 0 ? bytes : bytes.first(lf);
    // One more byte than the limit may be the CR of an allowed line.
    if (line_.size() + piece.size() > kMaxLineLength + 1) {
        Fail(HttpCause::LineTooLong, kMaxLineLength);
        bytes = bytes.sliced(bytes.size());
        return false;
    }
    line_.append(piece);
    if (lf < 0) {
        bytes = bytes.sliced(bytes.size());
        return false;
    }
    bytes = bytes.sliced(lf + 1);
    wireBytes = line_.size() + 1;
    if (line_.endsWith('\r'))
        line_.chop(1);
    if (line_.size() > kMaxLineLength) {
        Fail(HttpCause::LineTooLong, kMaxLineLength);
        return false;
    }
    line = std::exchange(line_, QByteArray());
    return true;
}

bool HttpReplyParser::CountHeadLine(qsizetype wireBytes) {
    headBytes_ += wireBytes;
    ++headLines_;
    if (headBytes_ > kMaxHeadBytes)
        Fail(HttpCause::HeadTooLarge, kMaxHeadBytes);
    else if (headLines_ > kMaxHeadLines)
        Fail(HttpCause::TooManyHeadLines, kMaxHeadLines);
    return !failure_;
}

void HttpReplyParser::OnStatusLine(const QByteArray& line) {
    const int status = ParseStatus(line);
    if (status == 100 && interimReplies_ >= kMaxInterimReplies) {
        Fail(HttpCause::TooManyInterimReplies, kMaxInterimReplies);
        return;
    }
    statusLine_ = line.isNull() ? QByteArray("") : line;
    status_ = status;
    headers_.clear();
    part_ = Part::Headers;
}

void HttpReplyParser::OnHeaderLine(const QByteArray& line) {
    if (line.isEmpty()) {
        OnHeadComplete();
        return;
    }
    if (IsFoldedLine(line)) {
        if (headers_.empty()) {
            // There is no header for it to continue. Read as a header of its
            // own it could frame the body unlike what anyone who skips such
            // a line reads, so the reply is refused.
            Fail(HttpCause::BlankBeforeHeaders);
            return;
        }
        // A folded line continues the header before it; appended in place,
        // so that many of them cost no more than their length.
        HttpHeader& last = headers_.back();
        const QByteArrayView more = TrimBlanks(line);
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
    const QByteArrayView name = QByteArrayView(line).first(colon);
    if (!IsToken(name)) {
        // A blank or a control byte in a name: one reader might take the
        // header as framing, another skip it, so it is refused outright.
        Fail(HttpCause::BadHeaderName);
        return;
    }
    headers_.push_back(HttpHeader{
        name.toByteArray(), TrimBlanks(QByteArrayView(line).sliced(colon + 1)).toByteArray()});
}

void HttpReplyParser::OnHeadComplete() {
    if (status_ == 100) {
        // An interim reply: the real one follows.
        ++interimReplies_;
        part_ = Part::Status;
        headers_.clear();
        statusLine_.clear();
        status_ = -1;
        return;
    }
    part_ = Part::Head;
    outcome_ = DecideReplyOutcome(status_, HasHeader("Location"));
    keepBody_ = outcome_ == ReplyOutcome::Success;

    for (const char* name : {"Connection", "Proxy-Connection"}) {
        if (EqualsNoCase(Header(name), "close"))
            reusable_ = false;
    }
    const bool bodiless = (status_ >= 100 && status_ <= 199) || status_ == 204 || status_ == 304;
    if (bodiless) {
        // What an interim reply other than 100 leads to is not ours to read.
        if (status_ < 200)
            reusable_ = false;
        StartBody(Framing::None, 0);
        return;
    }
    FramingFields fields;
    for (const HttpHeader& header : headers_)
        OnField(header, fields);
    StartBody(DecideFraming(fields), fields.length);
}

// Content-Length: one plain decimal value, repeated alike as often as the
// server likes. Transfer-Encoding: whether "chunked" is the last of the
// transfer codings over every such header.
void HttpReplyParser::OnField(const HttpHeader& header, FramingFields& fields) {
    if (EqualsNoCase(header.name, "Content-Length")) {
        ForEachListElement(header.value, [&](QByteArrayView element) {
            const qint64 value = ParseDecimal(element);
            if (value < 0 || (fields.length >= 0 && value != fields.length))
                fields.badLength = true;
            else
                fields.length = value;
        });
    } else if (EqualsNoCase(header.name, "Transfer-Encoding")) {
        ForEachListElement(header.value, [&](QByteArrayView coding) {
            if (!coding.isEmpty())
                fields.chunked = EqualsNoCase(coding, "chunked");
        });
    }
}

// A length above 0 first, then chunked, then a length of 0 (no body); else
// the body runs to the close.
HttpReplyParser::Framing HttpReplyParser::DecideFraming(const FramingFields& fields) {
    if (fields.badLength)
        return Framing::BadLength;
    if (fields.length > 0)
        return Framing::Length;
    if (fields.chunked)
        return Framing::Chunked;
    if (fields.length == 0)
        return Framing::None;
    return Framing::UntilClose;
}

void HttpReplyParser::StartBody(Framing framing, qint64 length) {
    if (framing == Framing::BadLength) {
        // Where the body ends is unknown: nothing of it can be trusted.
        Fail(HttpCause::BadLength);
        return;
    }
    framing_ = framing;
    if (framing_ == Framing::Length)
        remaining_ = length;
    else if (framing_ == Framing::Chunked)
        chunkPart_ = ChunkPart::Size;
    else if (framing_ == Framing::UntilClose)
        reusable_ = false;

    if (framing_ == Framing::UntilClose && !keepBody_) {
        // A dropped body that runs to the close cannot be waited out for
        // the connection's sake: the connection is lost either way.
        framing_ = Framing::None;
    }
    part_ = framing_ == Framing::None ? Part::Done : Part::Body;
}

void HttpReplyParser::FeedBody(QByteArrayView& bytes) {
    switch (framing_) {
    case Framing::Length:
        TakeData(bytes, remaining_);
        if (Reading() && remaining_ == 0)
            part_ = Part::Done;
        return;
    case Framing::Chunked:
        FeedChunked(bytes);
        return;
    case Framing::UntilClose:
        TakeData(bytes, -1);
        return;
    case Framing::None:
    case Framing::BadLength:
        part_ = Part::Done;
        return;
    }
}

void HttpReplyParser::FeedChunked(QByteArrayView& bytes) {
    if (chunkPart_ == ChunkPart::Data) {
        TakeData(bytes, remaining_);
        if (Reading() && remaining_ == 0)
            chunkPart_ = ChunkPart::DataEnd;
        return;
    }
    QByteArray line;
    qsizetype wireBytes = 0;
    if (!TakeLine(bytes, line, wireBytes) || !CountBodyBytes(wireBytes))
        return;
    switch (chunkPart_) {
    case ChunkPart::Size:
        remaining_ = ParseChunkSize(line);
        if (remaining_ < 0)
            Fail(HttpCause::BadChunkSize);
        else
            chunkPart_ = remaining_ == 0 ? ChunkPart::Trailer : ChunkPart::Data;
        return;
    case ChunkPart::DataEnd:
        if (!line.isEmpty())
            Fail(HttpCause::ChunkNotEnded);
        else
            chunkPart_ = ChunkPart::Size;
        return;
    case ChunkPart::Trailer:
        if (line.isEmpty())
            part_ = Part::Done;
        return;
    case ChunkPart::Data:
        return;
    }
}

// Takes body data: at most `most` bytes (all there are when most < 0), and
// no byte past the body limit. Counts down remaining_ unless most < 0.
void HttpReplyParser::TakeData(QByteArrayView& bytes, qint64 most) {
    qint64 take = most < 0 ? bytes.size() : std::min<qint64>(most, bytes.size());
    const qint64 room = maxBodyBytes_ - bodyBytes_;
    const bool over = take > room;
    if (over)
        take = room;
    const qsizetype taken = static_cast<qsizetype>(take);
    if (keepBody_ && taken > 0) {
        ReserveBody(taken);
        body_.append(bytes.first(taken));
    }
    bytes = bytes.sliced(taken);
    bodyBytes_ += taken;
    if (most >= 0)
        remaining_ -= taken;
    if (over)
        OnBodyLimit();
}

// Growing the body by doubling would copy it, and for a moment hold it twice.
// Instead the room is reserved ahead, in address space that costs memory only
// as the body fills it: the announced length (within the limit) when there
// is one; else a first kFirstBodyRoom, then at once the whole limit.
void HttpReplyParser::ReserveBody(qint64 more) {
    const qint64 needed = body_.size() + more;
    if (needed <= body_.capacity())
        return;
    qint64 room = maxBodyBytes_;
    if (framing_ == Framing::Length)
        room = std::min(maxBodyBytes_, body_.size() + remaining_);
    else if (needed <= kFirstBodyRoom)
        room = std::min(maxBodyBytes_, kFirstBodyRoom);
    body_.reserve(static_cast<qsizetype>(std::max(room, needed)));
}

bool HttpReplyParser::CountBodyBytes(qsizetype wireBytes) {
    bodyBytes_ += wireBytes;
    if (bodyBytes_ > maxBodyBytes_) {
        OnBodyLimit();
        return false;
    }
    return true;
}

void HttpReplyParser::OnBodyLimit() {
    if (keepBody_) {
        Fail(HttpCause::BodyTooLarge, maxBodyBytes_);
        return;
    }
    // A dropped body is read no further: the connection goes with it.
    part_ = Part::Done;
    reusable_ = false;
}

void HttpReplyParser::Fail(HttpCause cause, qint64 limit) {
    failure_ = HttpFailure{Step(), cause, {}, limit};
    line_.clear();
    body_.clear();
}
