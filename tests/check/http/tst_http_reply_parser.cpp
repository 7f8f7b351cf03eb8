// Reading replies without a network: the same bytes must give the same
// reply however the connection happens to cut them into pieces.
#include "check/http/http_reply_parser.h"

#include "tests/check/http/http_test_helpers.h"

#include <QTest>

using check_test::Repeated;
using check_test::Stage;
using check_test::StageOf;
using check_test::StepAndCause;
using check_test::StepCauseOf;

// QTest keeps the cells of a data table as QVariant values, so a type of this program can stand in
// a column, and be read back with QFETCH, only once it is declared as a metatype. The plain Qt
// types need no such line.
Q_DECLARE_METATYPE(StepAndCause)
Q_DECLARE_METATYPE(HttpFailure)
Q_DECLARE_METATYPE(HttpStep)

namespace {

// What one run of the parser left behind, gathered so that a single comparison covers it. `used`
// holds the bytes taken of a complete reply and is -1 in any other stage, so two runs that fail
// after different numbers of bytes still compare equal.
struct Reading {
    Stage stage;
    int status;
    bool succeeded;
    QByteArray body;
    bool reusable;
    StepAndCause failure;
    qsizetype used;

    // Compares member by member, so a field added here joins the comparison by itself; its type
    // must then have an operator== too.
    bool operator==(const Reading&) const = default;
};

// QCOMPARE finds this by argument-dependent lookup and prints the result when two readings differ.
// QTest frees the text with delete[], so it has to come from qstrdup. The failure and the body go
// in by one call of arg: were they put in one after the other, a "%7" inside the failure text
// would be taken for the body's place. The body is cut to 80 bytes to keep the message readable.
char* toString(const Reading& r) {
    return qstrdup(
        QStringLiteral("stage %1 status %2 ok %3 reusable %4 used %5 failure '%6' body '%7'")
            .arg(int(r.stage))
            .arg(r.status)
            .arg(r.succeeded)
            .arg(r.reusable)
            .arg(r.used)
            .arg(QString::fromLatin1(check_test::toString(r.failure)),
                 QString::fromLatin1(r.body.left(80)))
            .toUtf8()
            .constData());
}

// Feeds bytes in pieces of pieceSize (0: all at once), then the close when
// closed is set.
Reading Read(const QByteArray& bytes, qsizetype pieceSize, bool closed,
             qint64 bodyLimit = HttpReplyParser::kMaxBodyBytes) {
    HttpReplyParser parser(bodyLimit);
    qsizetype used = 0;
    // At least 1, so the loop moves forward whatever it is given; empty input does not enter it at
    // all.
    const qsizetype step = pieceSize > 0 ? pieceSize : qMax<qsizetype>(bytes.size(), 1);
    for (qsizetype at = 0; at < bytes.size(); at += step) {
        // The last piece may be shorter: 45 bytes in pieces of 7 end with a piece of 3 at offset
        // 42.
        const QByteArrayView piece =
            QByteArrayView(bytes).sliced(at, qMin(step, bytes.size() - at));
        // Feed tells how many bytes it took. Fewer than it was given means the parser wants no
        // more, so the rest of the input is not offered. With the 45 bytes of the "EXTRA" row in
        // pieces of 7, the piece at 35 is taken for 5 of its 7 bytes and `used` stops at 40.
        const qsizetype taken = parser.Feed(piece);
        used += taken;
        if (taken < piece.size())
            break;
    }
    // The close comes after the last piece, as on a socket. It is also given to a parser that has
    // already failed, and the rows expect the first failure to stay: a bad header name must not
    // turn into a closed connection.
    if (closed)
        parser.FeedEnd();
    // What a broken reply took is of no use to anyone.
    if (StageOf(parser) != Stage::Done)
        used = -1;
    // Values in braces are evaluated from left to right. That matters for TakeBody, which empties
    // the parser's body: the stage, the status and the success are read before it. Keep that order
    // when a field is added.
    return Reading{StageOf(parser),
                   parser.Status(),
                   parser.Succeeded(),
                   parser.TakeBody(),
                   parser.ConnectionReusable(),
                   StepCauseOf(parser.Failure()),
                   used};
}

// As long as a line may be without its line end. Rows cut it down to make room for what stands
// before it, or put it behind some text to pass the limit.
const QByteArray kLongLine(HttpReplyParser::kMaxLineLength, 'x');

// The expected failure of a reply that did not fail. The true in its third field is what sets it
// apart from the values Fails builds.
const StepAndCause kNone{HttpStep::Request, HttpCause::Unexpected, true};

// The expected failure of a row that must fail: where the reply was, and why it was refused.
StepAndCause Fails(HttpStep step, HttpCause cause) {
    return StepAndCause{step, cause, false};
}

// A head of exactly `bytes` bytes on the wire (status line, filler headers
// of at most the line limit, Content-Length: 0 and the empty line), with
// lines at CR LF.
QByteArray HeadOfSize(qsizetype bytes) {
    // The fixed parts take 17 and 21 bytes, so `left` starts at the asked size less 38. A filler
    // header takes at least 6 bytes, so the size comes out exact, with each filler holding a byte,
    // for 38 bytes or for 44 and more.
    const QByteArray start = "HTTP/1.1 200 OK\r\n";
    const QByteArray end = "Content-Length: 0\r\n\r\n";
    QByteArray head = start;
    qsizetype left = bytes - start.size() - end.size();
    // `left` is what the fillers still have to cover. Each round takes off what it appended, so it
    // ends at exactly 0 and the head has the size asked for.
    while (left > 0) {
        // "X: " + filler + CR LF; at least one filler byte.
        qsizetype line = qMin<qsizetype>(left, HttpReplyParser::kMaxLineLength + 2);
        // If 1 to 5 bytes were left over, no filler header would fit them, so this line gives up 6
        // bytes to the next one. With 3 bytes over, the next line gets 9: "X: ", four filler bytes
        // and CR LF.
        if (left - line > 0 && left - line < 6)
            line -= 6;
        // The 5 bytes taken off are "X: " and CR LF. The longest line is kMaxLineLength + 2 on the
        // wire, which leaves exactly the limit once CR LF is gone, so the head's size is tested
        // without tripping the limit on a line.
        head += "X: " + QByteArray(line - 5, 'h') + "\r\n";
        left -= line;
    }
    return head + end;
}

} // namespace

// Table tests of HttpReplyParser, of the texts of its failures and of DecideReplyOutcome. QTest
// runs a slot named x_data first, then x once for each row it made, and QFETCH finds a cell by its
// column's name. The tables `reads` and `bodyLimit` go through Read in several piece sizes; the
// other tests feed a parser directly where they need its state midway, its headers or bodies too
// large for a table.
class TestHttpReplyParser : public QObject {
    Q_OBJECT

private slots:
    // Each row streams its cells in the order of the columns, and QTest checks the type of each
    // cell against its column. That is why the last one is written qsizetype(-1) and not -1, and
    // why stages travel as int.
    void reads_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<int>("stage");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("reusable");
        QTest::addColumn<StepAndCause>("failure");
        QTest::addColumn<qsizetype>("used"); // of a complete reply; -1: all

        // Stage is not declared as a metatype here, so the rows carry its value as an int and
        // `reads` turns it back.
        const int done = int(Stage::Done), failed = int(Stage::Failed), body = int(Stage::Body);
        // clang-format off
        QTest::newRow("content-length")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << false
            << done << 200 << true << QByteArray("hello") << true << kNone << qsizetype(-1);
        // The head is 17 + 19 + 2 = 38 bytes and the body 2, so the parser must stop at 40 and
        // leave "EXTRA" with the caller, whole or in pieces.
        QTest::newRow("bytes after the reply are not taken")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhiEXTRA") << false
            << done << 200 << true << QByteArray("hi") << true << kNone << qsizetype(40);
        // A lone LF ends a line as CR LF does, the empty line that closes the head included.
        QTest::newRow("LF-only head")
            << QByteArray("HTTP/1.1 200 OK\nContent-Length: 2\n\nhi") << false
            << done << 200 << true << QByteArray("hi") << true << kNone << qsizetype(-1);
        // Sizes are hexadecimal: 4 covers "Wiki", and A covers the 10 bytes of "pedia in" with a
        // CR LF that is data, not framing. What follows the semicolon is ignored, and the trailer
        // is read up to its empty line, so the whole input counts as used.
        QTest::newRow("chunked")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "4\r\nWiki\r\nA;ext=1\r\npedia in\r\n\r\n0\r\nX-Trailer: y\r\n\r\n") << false
            << done << 200 << true << QByteArray("Wikipedia in\r\n") << true << kNone << qsizetype(-1);
        // Only 2 of the 5 bytes announced arrive before the close. The reply still succeeds with
        // what came; the lost reuse of the connection is the only sign of the cut.
        QTest::newRow("chunked, cut short by the close")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab") << true
            << done << 200 << true << QByteArray("ab") << false << kNone << qsizetype(-1);
        // The status line and headers were read, so the status stays 200 although the reply fails.
        // A failed reply gives no body and no connection to reuse.
        QTest::newRow("chunked, bad size")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n") << false
            << failed << 200 << false << QByteArray() << false << Fails(HttpStep::ReadBody, HttpCause::BadChunkSize) << qsizetype(-1);
        // The body is the next three bytes as they are, "1" and CR LF, and not a chunk. A length
        // of 0 does not win this way; see the rows that pair it with chunked further down.
        QTest::newRow("length above 0 wins over chunked")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n") << false
            << done << 200 << true << QByteArray("1\r\n") << true << kNone << qsizetype(-1);
        // With neither a length nor chunked, only the close can end the body. The CR LF at its end
        // belongs to the body, and a closed connection is not reusable.
        QTest::newRow("until close")
            << QByteArray("HTTP/1.1 200 OK\r\n\r\nall of it\r\n") << true
            << done << 200 << true << QByteArray("all of it\r\n") << false << kNone << qsizetype(-1);
        // The same reply before the close: it is still in its body and has not succeeded, yet
        // TakeBody already gives the bytes that came.
        QTest::newRow("until close, not closed yet")
            << QByteArray("HTTP/1.1 200 OK\r\n\r\npart") << false
            << body << 200 << false << QByteArray("part") << false << kNone << qsizetype(-1);
        QTest::newRow("length 0")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") << false
            << done << 200 << true << QByteArray() << true << kNone << qsizetype(-1);
        // As with a cut chunk, 3 bytes out of 10 make a complete, successful reply on a connection
        // that is not reusable.
        QTest::newRow("length cut short by the close")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc") << true
            << done << 200 << true << QByteArray("abc") << false << kNone << qsizetype(-1);

        // A 204 ends with its head. Without that rule the missing length would make the parser
        // wait for the close.
        QTest::newRow("204 has no body")
            << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false
            << done << 204 << true << QByteArray() << true << kNone << qsizetype(-1);
        // The head of the 100 is read and passed over. Status and body are those of the 200, and
        // the bytes used cover both replies.
        QTest::newRow("100 then 200")
            << QByteArray("HTTP/1.1 100 Continue\r\nX: y\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nz") << false
            << done << 200 << true << QByteArray("z") << true << kNone << qsizetype(-1);
        // The 9 bytes are taken off the connection although nobody gets them; left there, they
        // would be read as the start of the next reply.
        QTest::newRow("404 body is read and dropped")
            << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\n<h1>x</h1") << false
            << done << 404 << false << QByteArray() << true << kNone << qsizetype(-1);
        QTest::newRow("500 chunked body is read and dropped")
            << QByteArray("HTTP/1.1 500 Oops\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nbad\r\n0\r\n\r\n") << false
            << done << 500 << false << QByteArray() << true << kNone << qsizetype(-1);
        // This body has no end but the close, so reading it would mean waiting. The reply is done
        // after its head, 19 + 2 = 21 bytes, and the unread "sorry" makes the connection unfit for
        // reuse.
        QTest::newRow("failure running to the close is not waited for")
            << QByteArray("HTTP/1.1 503 Busy\r\n\r\nsorry") << false
            << done << 503 << false << QByteArray() << false << kNone << qsizetype(21);
        QTest::newRow("302 body is read and dropped")
            << QByteArray("HTTP/1.1 302 Found\r\nLocation: /a\r\nContent-Length: 5\r\n\r\nmoved") << false
            << done << 302 << false << QByteArray() << true << kNone << qsizetype(-1);
        QTest::newRow("503 with length 0")
            << QByteArray("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n") << false
            << done << 503 << false << QByteArray() << true << kNone << qsizetype(-1);
        // A Location header takes the success away even from a 200: the body is dropped like that
        // of a 302.
        QTest::newRow("200 with Location")
            << QByteArray("HTTP/1.1 200 OK\r\nLocation: /x\r\nContent-Length: 2\r\n\r\nhi") << false
            << done << 200 << false << QByteArray() << true << kNone << qsizetype(-1);
        QTest::newRow("304 has no body")
            << QByteArray("HTTP/1.1 304 Not Modified\r\n\r\n") << false
            << done << 304 << false << QByteArray() << true << kNone << qsizetype(-1);
        // A status line without a number gives -1, which counts as a failure and not as a broken
        // reply: the framing is still followed, "z" is dropped and the connection stays usable.
        QTest::newRow("no status number")
            << QByteArray("HTTP/1.1 OK\r\nContent-Length: 1\r\n\r\nz") << false
            << done << -1 << false << QByteArray() << true << kNone << qsizetype(-1);
        QTest::newRow("no second field")
            << QByteArray("garbage\r\nContent-Length: 0\r\n\r\n") << false
            << done << -1 << false << QByteArray() << true << kNone << qsizetype(-1);
        // The value is compared without its blanks and in any case. The reply itself is whole;
        // only the reuse of the connection is lost.
        QTest::newRow("Connection: close")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1\r\nConnection:  CLOSE \r\n\r\nz") << false
            << done << 200 << true << QByteArray("z") << false << kNone << qsizetype(-1);
        QTest::newRow("Proxy-Connection: close")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1\r\nproxy-connection: Close\r\n\r\nz") << false
            << done << 200 << true << QByteArray("z") << false << kNone << qsizetype(-1);
        // The status is taken from a finished line only, so the "2" that did arrive leaves it at
        // -1.
        QTest::newRow("closed in the status line")
            << QByteArray("HTTP/1.1 2") << true
            << failed << -1 << false << QByteArray() << false << Fails(HttpStep::ReadStatus, HttpCause::ConnectionClosed) << qsizetype(-1);
        // By now the status line is complete, so the failure keeps its 200 and is named by the
        // headers.
        QTest::newRow("closed in the headers")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-") << true
            << failed << 200 << false << QByteArray() << false << Fails(HttpStep::ReadHeaders, HttpCause::ConnectionClosed) << qsizetype(-1);
        // "HTTP/1.1 200 " is 13 bytes, so cutting 13 off the filler gives a line of exactly the
        // limit. CR LF is not counted.
        QTest::newRow("longest status line")
            << QByteArray("HTTP/1.1 200 " + kLongLine.left(kLongLine.size() - 13) + "\r\nContent-Length: 0\r\n\r\n") << false
            << done << 200 << true << QByteArray() << true << kNone << qsizetype(-1);
        // One byte more than the row above. The line is refused before it is read for its number,
        // so the status is -1.
        QTest::newRow("status line over the limit")
            << QByteArray("HTTP/1.1 200 " + kLongLine.left(kLongLine.size() - 12) + "\r\n\r\n") << false
            << failed << -1 << false << QByteArray() << false << Fails(HttpStep::ReadStatus, HttpCause::LineTooLong) << qsizetype(-1);
        // The limit has to act on a line whose end never comes, or the parser would go on
        // collecting it. The row needs a limit below the 20013 bytes it sends.
        QTest::newRow("status line over the limit, no line end in sight")
            << QByteArray("HTTP/1.1 200 " + QByteArray(20000, 'x')) << false
            << failed << -1 << false << QByteArray() << false << Fails(HttpStep::ReadStatus, HttpCause::LineTooLong) << qsizetype(-1);
        QTest::newRow("header line over the limit")
            << QByteArray("HTTP/1.1 200 OK\r\nX-Long: " + kLongLine + "\r\nContent-Length: 0\r\n\r\n") << false
            << failed << 200 << false << QByteArray() << false << Fails(HttpStep::ReadHeaders, HttpCause::LineTooLong) << qsizetype(-1);
        QTest::newRow("header line over the limit, no line end in sight")
            << QByteArray("HTTP/1.1 200 OK\r\nX: " + kLongLine + kLongLine) << false
            << failed << 200 << false << QByteArray() << false << Fails(HttpStep::ReadHeaders, HttpCause::LineTooLong) << qsizetype(-1);
        // "X: " and the filler make exactly the limit, now with a line end of one byte.
        QTest::newRow("longest header line, LF only")
            << QByteArray("HTTP/1.1 200 OK\nX: " + kLongLine.left(kLongLine.size() - 3) + "\nContent-Length: 0\n\n") << false
            << done << 200 << true << QByteArray() << true << kNone << qsizetype(-1);
        // One byte over, with no CR before the LF. A parser that allowed room for a CR without
        // looking for one would let this line pass.
        QTest::newRow("header line one over the limit, LF only")
            << QByteArray("HTTP/1.1 200 OK\nX: " + kLongLine.left(kLongLine.size() - 2) + "\nContent-Length: 0\n\n") << false
            << failed << 200 << false << QByteArray() << false << Fails(HttpStep::ReadHeaders, HttpCause::LineTooLong) << qsizetype(-1);
        QTest::newRow("status line without a reason phrase")
            << QByteArray("HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nhi") << false
            << done << 200 << true << QByteArray("hi") << true << kNone << qsizetype(-1);

        // A line that begins with a blank or a tab continues the header
        // before it; before the first header it refuses the reply.
        for (const char* blank : {" ", "\t"}) {
            // Used both in the bytes and to pick the row's name, so the two passes of the loop get
            // different names.
            const QByteArray b(blank);
            const QString name = b == " " ? QStringLiteral("a blank") : QStringLiteral("a tab");
            // There is no header for this line to continue. Taking it for a header of its own, or
            // skipping it, would be a guess at where the body ends, so the reply fails although
            // the line names a length.
            QTest::newRow(qPrintable(name + QStringLiteral(" before the first header: Content-Length")))
                << QByteArray("HTTP/1.1 200 OK\r\n" + b + "Content-Length: 2\r\n\r\nhi") << false
                << failed << 200 << false << QByteArray() << false << Fails(HttpStep::ReadHeaders, HttpCause::BlankBeforeHeaders) << qsizetype(-1);
            QTest::newRow(qPrintable(name + QStringLiteral(" before the first header: chunked")))
                << QByteArray("HTTP/1.1 200 OK\r\n" + b + "Transfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n") << false
                << failed << 200 << false << QByteArray() << false << Fails(HttpStep::ReadHeaders, HttpCause::BlankBeforeHeaders) << qsizetype(-1);
            // The first line leaves the value empty and the next one supplies "2". The length is
            // therefore judged after the lines are joined; judged alone, the empty value would be
            // refused.
            QTest::newRow(qPrintable(QStringLiteral("Content-Length folded with ") + name))
                << QByteArray("HTTP/1.1 200 OK\r\nContent-Length:\r\n" + b + "2\r\n\r\nhi") << false
                << done << 200 << true << QByteArray("hi") << true << kNone << qsizetype(-1);
            // Joined, the value is "gzip, chunked", whose last coding is chunked. Only the chunk
            // framing is undone; the gzip named before it changes nothing in the body that comes
            // out.
            QTest::newRow(qPrintable(QStringLiteral("Transfer-Encoding folded with ") + name))
                << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip,\r\n" + b + "chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n") << false
                << done << 200 << true << QByteArray("hi") << true << kNone << qsizetype(-1);
        }
        // The "X: y" of the 100 does not count as a header to continue: each reply starts its
        // headers afresh, so the blank stands before the first one again.
        QTest::newRow("a blank before the final reply's first header")
            << QByteArray("HTTP/1.1 100 Continue\r\nX: y\r\n\r\nHTTP/1.1 200 OK\r\n Content-Length: 2\r\n\r\nhi") << false
            << failed << 200 << false << QByteArray() << false << Fails(HttpStep::ReadHeaders, HttpCause::BlankBeforeHeaders) << qsizetype(-1);

        // Only space and tab are blanks in a header, and a name is a token:
        // a name with any other byte, a blank before the colon included,
        // refuses the reply; a value keeps every byte but the blanks around
        // it, so "<VT>chunked" is an unknown coding and the body runs to the
        // close.
        const QByteArray framed = "2\r\nhi\r\n0\r\n\r\n";
        // Vertical tab and form feed are white space to common helpers such as isspace or
        // QByteArray::trimmed, but not to HTTP. These rows fail if the parser strips more than
        // space and tab.
        for (const char* control : {"\x0b", "\x0c"}) {
            const QByteArray c(control);
            const QString name = c == "\x0b" ? QStringLiteral("a vertical tab") : QStringLiteral("a form feed");
            // The input ends with the close, yet the failure must still name the header: the close
            // that comes after it changes nothing.
            QTest::newRow(qPrintable(name + QStringLiteral(" before Content-Length")))
                << QByteArray("HTTP/1.1 200 OK\r\n" + c + "Content-Length: 2\r\n\r\nhi") << true
                << failed << 200 << false << QByteArray() << false << Fails(HttpStep::ReadHeaders, HttpCause::BadHeaderName) << qsizetype(-1);
            QTest::newRow(qPrintable(name + QStringLiteral(" before Content-Length's colon")))
                << QByteArray("HTTP/1.1 200 OK\r\nContent-Length" + c + ": 2\r\n\r\nhi") << true
                << failed << 200 << false << QByteArray() << false << Fails(HttpStep::ReadHeaders, HttpCause::BadHeaderName) << qsizetype(-1);
            QTest::newRow(qPrintable(name + QStringLiteral(" before Transfer-Encoding")))
                << QByteArray("HTTP/1.1 200 OK\r\n" + c + "Transfer-Encoding: chunked\r\n\r\n" + framed) << true
                << failed << 200 << false << QByteArray() << false << Fails(HttpStep::ReadHeaders, HttpCause::BadHeaderName) << qsizetype(-1);
            // The control byte stays part of the coding's name, so nothing here is chunked. The
            // body is the 12 bytes of `framed` as sent, ended by the close.
            QTest::newRow(qPrintable(name + QStringLiteral(" before chunked: until close")))
                << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: " + c + "chunked\r\n\r\n" + framed) << true
                << done << 200 << true << framed << false << kNone << qsizetype(-1);
            QTest::newRow(qPrintable(name + QStringLiteral(" after chunked: until close")))
                << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked" + c + "\r\n\r\n" + framed) << true
                << done << 200 << true << framed << false << kNone << qsizetype(-1);
            // A length that is not plain digits refuses the reply, where an unknown coding only
            // changes how the body ends.
            QTest::newRow(qPrintable(name + QStringLiteral(" before a length")))
                << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: " + c + "2\r\n\r\nhi") << false
                << failed << 200 << false << QByteArray() << false << Fails(HttpStep::ReadHeaders, HttpCause::BadLength) << qsizetype(-1);
            QTest::newRow(qPrintable(name + QStringLiteral(" before a chunk size")))
                << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + c + "2\r\nhi\r\n0\r\n\r\n") << false
                << failed << 200 << false << QByteArray() << false << Fails(HttpStep::ReadBody, HttpCause::BadChunkSize) << qsizetype(-1);
            // The value is not "close" with these bytes around it, so the connection stays
            // reusable. Compare the row with "  CLOSE " above, where only blanks surround the
            // word.
            QTest::newRow(qPrintable(name + QStringLiteral(" around close")))
                << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1\r\nConnection: " + c + "close" + c + "\r\n\r\nz") << false
                << done << 200 << true << QByteArray("z") << true << kNone << qsizetype(-1);
        }
        for (const char* blank : {" ", "\t"}) {
            const QByteArray b(blank);
            const QString name = b == " " ? QStringLiteral("a blank") : QStringLiteral("a tab");
            // A blank is harmless around a value but not at the end of a name. Skipping such a
            // line would lose the length and let the body run to the close instead.
            QTest::newRow(qPrintable(name + QStringLiteral(" before Content-Length's colon")))
                << QByteArray("HTTP/1.1 200 OK\r\nContent-Length" + b + ": 2\r\n\r\nhi") << true
                << failed << 200 << false << QByteArray() << false << Fails(HttpStep::ReadHeaders, HttpCause::BadHeaderName) << qsizetype(-1);
            QTest::newRow(qPrintable(name + QStringLiteral(" before Transfer-Encoding's colon")))
                << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding" + b + ": chunked\r\n\r\n" + framed) << true
                << failed << 200 << false << QByteArray() << false << Fails(HttpStep::ReadHeaders, HttpCause::BadHeaderName) << qsizetype(-1);
            // The rule holds for a header that has no say in the framing too, and a good
            // Content-Length after it does not save the reply.
            QTest::newRow(qPrintable(name + QStringLiteral(" before another header's colon")))
                << QByteArray("HTTP/1.1 200 OK\r\nX-Any" + b + ": y\r\nContent-Length: 2\r\n\r\nhi") << true
                << failed << 200 << false << QByteArray() << false << Fails(HttpStep::ReadHeaders, HttpCause::BadHeaderName) << qsizetype(-1);
            // The counterpart of the control bytes: space and tab are taken off on both sides, so
            // the coding is recognised and the body decoded.
            QTest::newRow(qPrintable(name + QStringLiteral(" around chunked")))
                << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding:" + b + "chunked" + b + "\r\n\r\n" + framed) << false
                << done << 200 << true << QByteArray("hi") << true << kNone << qsizetype(-1);
            QTest::newRow(qPrintable(name + QStringLiteral(" around a length")))
                << QByteArray("HTTP/1.1 200 OK\r\nContent-Length:" + b + "2" + b + "\r\n\r\nhi") << false
                << done << 200 << true << QByteArray("hi") << true << kNone << qsizetype(-1);
        }
        // A NUL row too: the list of a token's other bytes is a C string,
        // whose terminating NUL no name may match.
        for (const QByteArray& bad : {QByteArray("X\x01Y"), QByteArray("X/Y"), QByteArray("X@Y"), QByteArray("\xd0\x9a"), QByteArray("X\x7fY"),
                                      QByteArray("X\"Y\""), QByteArray("X\0Y", 3), QByteArray("\0", 1), QByteArray("Content-Length\0", 15)}) {
            // Percent-encoding gives each row a printable name of its own, with the control byte 1
            // shown as %01. The names holding a NUL are built with an explicit length, since a
            // QByteArray made from a plain C string would end before it.
            QTest::newRow(qPrintable(QStringLiteral("no token: ") + QString::fromLatin1(bad.toPercentEncoding())))
                << QByteArray("HTTP/1.1 200 OK\r\n" + bad + ": y\r\nContent-Length: 2\r\n\r\nhi") << false
                << failed << 200 << false << QByteArray() << false << Fails(HttpStep::ReadHeaders, HttpCause::BadHeaderName) << qsizetype(-1);
        }
        // The punctuation a token may hold, with the first and last of the digits and of the
        // letters in both cases, so a range check that is off by one at either end shows up.
        QTest::newRow("every token byte in a name")
            << QByteArray("HTTP/1.1 200 OK\r\n!#$%&'*+-.^_`|~09azAZ: y\r\nContent-Length: 2\r\n\r\nhi") << false
            << done << 200 << true << QByteArray("hi") << true << kNone << qsizetype(-1);
        // Such a line is passed over and not refused, and the length after it still counts.
        QTest::newRow("a line without a colon is no header")
            << QByteArray("HTTP/1.1 200 OK\r\nno colon here\r\nContent-Length: 2\r\n\r\nhi") << false
            << done << 200 << true << QByteArray("hi") << true << kNone << qsizetype(-1);
        // An empty name is handled like a missing colon, not as a bad name.
        QTest::newRow("a line that begins with its colon is no header either")
            << QByteArray("HTTP/1.1 200 OK\r\n: x\r\nContent-Length: 2\r\n\r\nhi") << false
            << done << 200 << true << QByteArray("hi") << true << kNone << qsizetype(-1);
        // Were the 0 to win, the reply would end with its head and the 12 bytes of `framed` would
        // be left on the connection.
        QTest::newRow("Content-Length 0 and chunked: chunked")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nTransfer-Encoding: chunked\r\n\r\n" + framed) << false
            << done << 200 << true << QByteArray("hi") << true << kNone << qsizetype(-1);
        // The same pair the other way round: which header comes first must not matter.
        QTest::newRow("chunked and Content-Length 0: chunked")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 0\r\n\r\n" + framed) << false
            << done << 200 << true << QByteArray("hi") << true << kNone << qsizetype(-1);

        // Transfer-Encoding: chunked only when "chunked" is the last coding,
        // over all the headers, in any case; else the body runs to the close.
        const QByteArray chunks = "2\r\nhi\r\n0\r\n\r\n";
        QTest::newRow("Transfer-Encoding in another case")
            << QByteArray("HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n" + chunks) << false
            << done << 200 << true << QByteArray("hi") << true << kNone << qsizetype(-1);
        // With gzip as the last coding the chunk framing is not looked for, and the body comes out
        // with its framing in it.
        QTest::newRow("chunked, then gzip: until close")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n" + chunks) << true
            << done << 200 << true << chunks << false << kNone << qsizetype(-1);
        // Several headers act as one list in the order sent, here "gzip, chunked".
        QTest::newRow("chunked last, over two headers")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks) << false
            << done << 200 << true << QByteArray("hi") << true << kNone << qsizetype(-1);
        // The second header puts "identity" last, so the chunked before it no longer counts.
        QTest::newRow("chunked, then another coding in a second header: until close")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n\r\n" + chunks) << true
            << done << 200 << true << chunks << false << kNone << qsizetype(-1);
        // Codings are compared whole; a test for text that ends in "chunked" would fall for this
        // one.
        QTest::newRow("chunkedchunked is no chunked")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunkedchunked\r\n\r\n" + chunks) << true
            << done << 200 << true << chunks << false << kNone << qsizetype(-1);
        // Empty elements are passed over, so the comma at the end does not take the last place
        // from CHUNKED.
        QTest::newRow("codings with blanks and empty elements")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip ,, CHUNKED , \r\n\r\n" + chunks) << false
            << done << 200 << true << QByteArray("hi") << true << kNone << qsizetype(-1);

        // Content-Length: one plain decimal number, however often repeated.
        for (const char* value : {"+8", "1 0", "-1", "99999999999999999999", "many", "", "0x5", "5, 6", "5\r\nContent-Length: 6", "5,", "12.", "5/", "5:"}) {
            // The values cover signs, a gap, a number past 64 bits, an empty value, two lengths
            // that differ and an empty list element, which is refused here though it is skipped in
            // Transfer-Encoding. "/" and ":" are the neighbours of the digits in ASCII, for a
            // range check that is off by one. The line break in one value adds a second header; in
            // the row's name it becomes " / ".
            QTest::newRow(qPrintable(QStringLiteral("Content-Length: %1").arg(QString::fromLatin1(value).replace("\r\n", " / "))))
                << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray(value) + "\r\n\r\nhello world") << false
                << failed << 200 << false << QByteArray() << false << Fails(HttpStep::ReadHeaders, HttpCause::BadLength) << qsizetype(-1);
        }
        // A failure reply is not excused: its body would have to be dropped, and without a length
        // its end is unknown. So this is a failed read and not a finished 404.
        QTest::newRow("bad Content-Length on a failure reply")
            << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: x\r\n\r\n") << false
            << failed << 404 << false << QByteArray() << false << Fails(HttpStep::ReadHeaders, HttpCause::BadLength) << qsizetype(-1);
        // Repeats are accepted across headers and inside a list, as long as they all say the same.
        QTest::newRow("Content-Length repeated alike")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5 , 5\r\n\r\nhello") << false
            << done << 200 << true << QByteArray("hello") << true << kNone << qsizetype(-1);
        // More digits than a 64-bit number can have, but the value is 5: overflow must be judged
        // by the value and not by the count of digits.
        QTest::newRow("Content-Length with leading zeros")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0000000000000000000000005\r\n\r\nhello") << false
            << done << 200 << true << QByteArray("hello") << true << kNone << qsizetype(-1);

        // Chunk sizes.
        QTest::newRow("chunk size with many leading zeros")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0000000000000000000000000000002\r\nhi\r\n0\r\n\r\n") << false
            << done << 200 << true << QByteArray("hi") << true << kNone << qsizetype(-1);
        // Hexadecimal 8000000000000000 is 2 to the power of 63, one more than a signed 64-bit
        // number holds. It must be refused and not wrap to a negative size.
        QTest::newRow("chunk size that does not fit")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n8000000000000000\r\nhi\r\n") << false
            << failed << 200 << false << QByteArray() << false << Fails(HttpStep::ReadBody, HttpCause::BadChunkSize) << qsizetype(-1);
        // Space and tab may stand around the number, also before the semicolon of an extension: 2
        // bytes "hi" and 1 byte "!" make "hi!".
        QTest::newRow("blanks around a chunk size")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n 2 \r\nhi\r\n1\t;x=y\r\n!\r\n0\r\n\r\n") << false
            << done << 200 << true << QByteArray("hi!") << true << kNone << qsizetype(-1);
        // After the 2 bytes "he" a line break is due and "l" comes, so size and data disagree and
        // the reply fails; reading on would take data for the next size.
        QTest::newRow("chunk longer than its size")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhello\r\n0\r\n\r\n") << false
            << failed << 200 << false << QByteArray() << false << Fails(HttpStep::ReadBody, HttpCause::ChunkNotEnded) << qsizetype(-1);

        // The head's limits, interim replies included.
        QTest::newRow("largest head")
            << HeadOfSize(HttpReplyParser::kMaxHeadBytes) << false
            << done << 200 << true << QByteArray() << true << kNone << qsizetype(-1);
        // One byte more than the row above, which must pass. The two pin the limit from both
        // sides, and the status line and the empty line count towards it.
        QTest::newRow("head one byte over its limit")
            << HeadOfSize(HttpReplyParser::kMaxHeadBytes + 1) << false
            << failed << 200 << false << QByteArray() << false << Fails(HttpStep::ReadHeaders, HttpCause::HeadTooLarge) << qsizetype(-1);
        // The status line, the Content-Length and the empty line are the 3 taken off, so the head
        // has exactly kMaxHeadLines lines.
        QTest::newRow("most lines")
            << "HTTP/1.1 200 OK\r\n" + Repeated("X: y\r\n", HttpReplyParser::kMaxHeadLines - 3) + "Content-Length: 0\r\n\r\n" << false
            << done << 200 << true << QByteArray() << true << kNone << qsizetype(-1);
        // One filler more brings the head to kMaxHeadLines + 1 lines.
        QTest::newRow("header flood")
            << "HTTP/1.1 200 OK\r\n" + Repeated("X: y\r\n", HttpReplyParser::kMaxHeadLines - 2) + "Content-Length: 0\r\n\r\n" << false
            << failed << 200 << false << QByteArray() << false << Fails(HttpStep::ReadHeaders, HttpCause::TooManyHeadLines) << qsizetype(-1);
        // The continued lines add to a single header, so counting headers would not stop them; the
        // limit counts lines.
        QTest::newRow("folded-line flood")
            << "HTTP/1.1 200 OK\r\nX: a\r\n" + Repeated(" b\r\n", HttpReplyParser::kMaxHeadLines) + "\r\n" << false
            << failed << 200 << false << QByteArray() << false << Fails(HttpStep::ReadHeaders, HttpCause::TooManyHeadLines) << qsizetype(-1);
        QTest::newRow("most interim replies")
            << Repeated("HTTP/1.1 100 Continue\r\n\r\n", HttpReplyParser::kMaxInterimReplies) + "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nz" << false
            << done << 200 << true << QByteArray("z") << true << kNone << qsizetype(-1);
        // The failure falls where the next status line would be read, and the status is -1 and not
        // 100: a passed interim reply leaves no status behind.
        QTest::newRow("interim-reply flood")
            << Repeated("HTTP/1.1 100 Continue\r\n\r\n", HttpReplyParser::kMaxInterimReplies + 1) + "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nz" << false
            << failed << -1 << false << QByteArray() << false << Fails(HttpStep::ReadStatus, HttpCause::TooManyInterimReplies) << qsizetype(-1);
        // clang-format on
    }

    // Whole, byte by byte and in odd pieces: one result.
    void reads() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, closed);
        QFETCH(int, stage);
        QFETCH(int, status);
        QFETCH(bool, succeeded);
        QFETCH(QByteArray, body);
        QFETCH(bool, reusable);
        QFETCH(StepAndCause, failure);
        QFETCH(qsizetype, used);
        // A complete reply must have taken the count the row gives, or the whole input where the
        // row says -1. For other stages the expected count is -1, the value Read puts there.
        const Reading expected{Stage(stage),
                               status,
                               succeeded,
                               body,
                               reusable,
                               failure,
                               Stage(stage) != Stage::Done ? -1
                               : used < 0                  ? bytes.size()
                                                           : used};
        // 0 feeds the input whole. 1 cuts at each possible place, also between CR and LF and
        // inside a chunk size; 2 and 7 leave cuts at shifting places, and 1000 matters for the
        // long inputs, such as the largest head.
        for (const qsizetype piece : {0, 1, 2, 7, 1000})
            QCOMPARE(Read(bytes, piece, closed), expected);
    }

    // The body limit, 20 bytes here, counts the body as it arrives, chunk
    // framing included: a body the reply carries fails past it; a dropped
    // one ends there, and the connection with it.
    void bodyLimit_data() {
        // The columns of `reads` without the status, which `bodyLimit` does not compare.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<int>("stage");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("reusable");
        QTest::addColumn<StepAndCause>("failure");
        QTest::addColumn<qsizetype>("used"); // of a complete reply; -1: all

        const int done = int(Stage::Done), failed = int(Stage::Failed);
        // Exactly the limit that `bodyLimit` passes to Read; the rows and that 20 have to change
        // together.
        const QByteArray twenty = "0123456789abcdefghij";
        // The announced length is far beyond the limit, so the drop has to stop at the limit and
        // not at the body's end.
        const QByteArray failureHead =
            "HTTP/1.1 404 Not Found\r\nContent-Length: 900000000000\r\n\r\n";
        const QByteArray chunkedFailureHead =
            "HTTP/1.1 500 Oops\r\nTransfer-Encoding: chunked\r\n\r\n";
        // Takes the length from the body itself, so a row can change the body's size without a
        // second number to keep in step.
        const auto ok = [](const QByteArray& body) {
            return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                   "\r\n\r\n" + body;
        };
        // clang-format off
        QTest::newRow("length at the limit")
            << ok(twenty) << false
            << done << true << twenty << true << kNone << qsizetype(-1);
        // 21 bytes against 20. A failed reply hands out nothing, not even the 20 bytes that were
        // within the limit.
        QTest::newRow("length one over")
            << ok(twenty + "k") << false
            << failed << false << QByteArray() << false << Fails(HttpStep::ReadBody, HttpCause::BodyTooLarge) << qsizetype(-1);
        QTest::newRow("until close at the limit")
            << "HTTP/1.1 200 OK\r\n\r\n" + twenty << true
            << done << true << twenty << false << kNone << qsizetype(-1);
        // 2000 bytes and no close: the failure must come when the limit is passed, not when the
        // body ends.
        QTest::newRow("endless until close")
            << "HTTP/1.1 200 OK\r\n\r\n" + Repeated(twenty, 100) << false
            << failed << false << QByteArray() << false << Fails(HttpStep::ReadBody, HttpCause::BodyTooLarge) << qsizetype(-1);
        QTest::newRow("chunked within the limit")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n") << false
            << done << true << QByteArray("hello") << true << kNone << qsizetype(-1);
        // Each chunk is 3 + 5 + 2 = 10 bytes and the end another 5, so 25 bytes count although
        // only 10 of them are data. The same reply with one chunk, above, stays at 15.
        QTest::newRow("chunk framing counts")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n5\r\nworld\r\n0\r\n\r\n") << false
            << failed << false << QByteArray() << false << Fails(HttpStep::ReadBody, HttpCause::BodyTooLarge) << qsizetype(-1);
        // 3 for the size line, 10 of data, 2 for the line break and 5 for the last chunk and the
        // empty line: exactly 20.
        QTest::newRow("chunked ending at the limit")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\n0\r\n\r\n") << false
            << done << true << QByteArray("0123456789") << true << kNone << qsizetype(-1);
        // The semicolon adds one byte of framing and makes it 21. The data was complete by then,
        // but the body fails before its end is reached.
        QTest::newRow("chunked ending one byte past the limit")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na;\r\n0123456789\r\n0\r\n\r\n") << false
            << failed << false << QByteArray() << false << Fails(HttpStep::ReadBody, HttpCause::BodyTooLarge) << qsizetype(-1);
        // Hexadecimal 15 is 21 bytes of data, so the limit is passed inside a chunk and not at a
        // size line.
        QTest::newRow("chunk data past the limit")
            << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n15\r\n" + twenty + "k\r\n0\r\n\r\n" << false
            << failed << false << QByteArray() << false << Fails(HttpStep::ReadBody, HttpCause::BodyTooLarge) << qsizetype(-1);
        QTest::newRow("endless chunked")
            << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + Repeated("1\r\nx\r\n", 100) << false
            << failed << false << QByteArray() << false << Fails(HttpStep::ReadBody, HttpCause::BodyTooLarge) << qsizetype(-1);
        // Nobody gets this body, so passing the limit is no failure: the reply is done as a 404
        // after its head and 20 bytes. Where the next reply starts is then unknown, so the
        // connection is not reusable.
        QTest::newRow("failure body drained to the limit, then the connection dropped")
            << failureHead + Repeated(twenty, 100) << false
            << done << false << QByteArray() << false << kNone << qsizetype(failureHead.size() + 20);
        // Framing is taken a line at a time, so the count ends at 21 here, where a body with a
        // length stops at exactly 20.
        QTest::newRow("endless chunked failure body")
            << chunkedFailureHead + Repeated("1\r\nx\r\n", 100) << false
            // three chunks of six bytes each, then the size line that passes 20
            << done << false << QByteArray() << false << kNone << qsizetype(chunkedFailureHead.size() + 21);
        // 20 bytes again, framing included: the dropped body is read to its real end and the
        // connection is kept.
        QTest::newRow("chunked failure body at the limit, drained whole")
            << chunkedFailureHead + "a\r\n0123456789\r\n0\r\n\r\n" << false
            << done << false << QByteArray() << true << kNone << qsizetype(-1);
        QTest::newRow("failure body within the limit")
            << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\nsorry") << false
            << done << false << QByteArray() << true << kNone << qsizetype(-1);
        // clang-format on
    }

    void bodyLimit() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, closed);
        QFETCH(int, stage);
        QFETCH(bool, succeeded);
        QFETCH(QByteArray, body);
        QFETCH(bool, reusable);
        QFETCH(StepAndCause, failure);
        QFETCH(qsizetype, used);
        // The pieces of 1 and 3 make the count grow over many calls of Feed, so the limit must be
        // kept across calls and end at the same byte as with the whole input.
        for (const qsizetype piece : {0, 1, 3, 1000}) {
            const Reading reading = Read(bytes, piece, closed, 20);
            QCOMPARE(int(reading.stage), stage);
            QCOMPARE(reading.succeeded, succeeded);
            QCOMPARE(reading.body, body);
            QCOMPARE(reading.reusable, reusable);
            QCOMPARE(reading.failure, failure);
            // Read gives -1 for a reply that is not done, which a row's -1 for "all" must not be
            // confused with.
            if (Stage(stage) == Stage::Done)
                QCOMPARE(reading.used, used < 0 ? bytes.size() : used);
        }
    }

    // The message each failure shows, step first.
    void failureText_data() {
        // A failure holds its step, its cause, a text and a number. The text carries a detail such
        // as the socket's message, the address or the status line, the number a limit; the rows
        // leave empty or 0 what their cause does not print.
        QTest::addColumn<HttpFailure>("failure");
        QTest::addColumn<QString>("text");
        using S = HttpStep;
        using C = HttpCause;
        // clang-format off
        QTest::newRow("socket") << HttpFailure{S::Connect, C::SocketError, "Connection refused", 0} << "connect: Connection refused";
        QTest::newRow("resolve") << HttpFailure{S::Resolve, C::SocketError, "Host not found", 0} << "resolve: Host not found";
        // The number is the limit in milliseconds. The next row has the same kind of number but
        // its own wording, so silence and a request that takes too long as a whole can be told
        // apart.
        QTest::newRow("silence") << HttpFailure{S::ReadStatus, C::TimedOut, {}, 30000} << "read status: timed out after 30000 ms";
        QTest::newRow("whole request") << HttpFailure{S::ReadBody, C::RequestTimedOut, {}, 120000} << "read body: request not done within 120000 ms";
        QTest::newRow("header name") << HttpFailure{S::ReadHeaders, C::BadHeaderName, {}, 0} << "read headers: bad header name";
        QTest::newRow("closed") << HttpFailure{S::ReadHeaders, C::ConnectionClosed, {}, 0} << "read headers: connection closed";
        // The limit comes out of the failure itself, so the text shows the value that was in
        // force, here and in the rows for head, lines and body.
        QTest::newRow("line") << HttpFailure{S::ReadStatus, C::LineTooLong, {}, 16384} << "read status: line over 16384 bytes";
        QTest::newRow("head bytes") << HttpFailure{S::ReadHeaders, C::HeadTooLarge, {}, 262144} << "read headers: head over 262144 bytes";
        QTest::newRow("head lines") << HttpFailure{S::ReadHeaders, C::TooManyHeadLines, {}, 1000} << "read headers: head over 1000 lines";
        QTest::newRow("interim") << HttpFailure{S::ReadStatus, C::TooManyInterimReplies, {}, 16} << "read status: over 16 interim replies";
        QTest::newRow("length") << HttpFailure{S::ReadHeaders, C::BadLength, {}, 0} << "read headers: bad Content-Length";
        QTest::newRow("chunk size") << HttpFailure{S::ReadBody, C::BadChunkSize, {}, 0} << "read body: bad chunk size";
        QTest::newRow("chunk end") << HttpFailure{S::ReadBody, C::ChunkNotEnded, {}, 0} << "read body: chunk not followed by a line break";
        // 67108864 is 64 * 1024 * 1024, the default limit that `defaultBodyLimit` tests.
        QTest::newRow("body") << HttpFailure{S::ReadBody, C::BodyTooLarge, {}, 67108864} << "read body: body over 67108864 bytes";
        QTest::newRow("memory") << HttpFailure{S::ReadBody, C::OutOfMemory, {}, 0} << "read body: out of memory";
        QTest::newRow("busy") << HttpFailure{S::Request, C::Busy, {}, 0} << "request: another one is in progress";
        QTest::newRow("address") << HttpFailure{S::Request, C::NotHttpAddress, "ftp://a/", 0} << "request: not an http address: ftp://a/";
        QTest::newRow("redirect") << HttpFailure{S::Reply, C::NotFollowed, "HTTP/1.1 302 Found to /a", 0} << "reply: not followed: HTTP/1.1 302 Found to /a";
        // The step is followed directly by the server's status line, with no words for the cause,
        // unlike the redirect above it.
        QTest::newRow("refused") << HttpFailure{S::Reply, C::Refused, "HTTP/1.1 503 Busy", 0} << "reply: HTTP/1.1 503 Busy";
        QTest::newRow("blank") << HttpFailure{S::ReadHeaders, C::BlankBeforeHeaders, {}, 0} << "read headers: line begins with a blank before the first header";
        // clang-format on
    }

    void failureText() {
        QFETCH(HttpFailure, failure);
        QFETCH(QString, text);
        QCOMPARE(HttpFailureText(failure), text);
    }

    void headersAreKeptAsSent() {
        HttpReplyParser parser;
        // One reply with the same header name in two cases, a value folded after a semicolon,
        // another folded between words, and a line that is no header.
        parser.Feed(
            "HTTP/1.1 200 OK\r\nSet-Cookie:  a=1; path=/ \r\nset-cookie: b=2;\r\n\tpath=/\r\n"
            "X-Folded: one\r\n two\r\nnot a header\r\nContent-Length: 0\r\n\r\n");
        QVERIFY(parser.HeadComplete());
        QCOMPARE(parser.StatusLine(), QByteArray("HTTP/1.1 200 OK"));
        // Set-Cookie twice, X-Folded and Content-Length. Headers of one name stay apart, which
        // cookies need, and the line without a colon leaves no entry.
        QCOMPARE(parser.Headers().size(), size_t(4));
        // The name keeps the case it was sent in, though the lookup below finds a header in any
        // case.
        QCOMPARE(parser.Headers()[0].name, QByteArray("Set-Cookie"));
        QCOMPARE(parser.Headers()[0].value, QByteArray("a=1; path=/"));
        // The line break and the tab of the folded line become a single space.
        QCOMPARE(parser.Headers()[1].value, QByteArray("b=2; path=/"));
        QCOMPARE(parser.Header("x-folded"), QByteArray("one two"));
        // Null and not merely empty, so a caller can tell a missing header from one with an empty
        // value.
        QVERIFY(parser.Header("Location").isNull());
    }

    // Where the reply is, or where it ended: the step a failure or a time
    // limit is named by, and whether its head (with its cookies) was read.
    void progress_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("stage");
        QTest::addColumn<HttpStep>("step");
        QTest::addColumn<bool>("headComplete");
        using S = HttpStep;
        // As in `reads_data`, stages are stored as int. HttpStep is declared as a metatype above
        // and can be a column itself.
        const int status = int(Stage::Status), headers = int(Stage::Headers),
                  body = int(Stage::Body), done = int(Stage::Done), failed = int(Stage::Failed);
        const QByteArray ok = "HTTP/1.1 200 OK\r\n";
        // clang-format off
        QTest::newRow("nothing yet") << QByteArray() << status << S::ReadStatus << false;
        QTest::newRow("in the status line") << QByteArray("HTTP/1.1 2") << status << S::ReadStatus << false;
        // After the empty line of a 100 the parser waits for a status line again, and the head it
        // has read does not count as complete.
        QTest::newRow("after an interim reply") << QByteArray("HTTP/1.1 100 Continue\r\nX: y\r\n\r\n") << status << S::ReadStatus << false;
        QTest::newRow("in the headers") << ok + "X: y\r\n" << headers << S::ReadHeaders << false;
        QTest::newRow("in the body") << ok + "Content-Length: 5\r\n\r\nab" << body << S::ReadBody << true;
        // The step moves to the body as soon as the head ends, before the first chunk size has
        // come.
        QTest::newRow("in a chunked body's framing") << ok + "Transfer-Encoding: chunked\r\n\r\n" << body << S::ReadBody << true;
        // The step stays where the reply ended. Nothing was read after the head, so a finished
        // reply can still stand at ReadHeaders.
        QTest::newRow("ended with the head") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << done << S::ReadHeaders << true;
        QTest::newRow("ended with length 0") << ok + "Content-Length: 0\r\n\r\n" << done << S::ReadHeaders << true;
        // "sorry" is not taken, so the step does not move to the body here either.
        QTest::newRow("failure body to the close, not read") << QByteArray("HTTP/1.1 503 Busy\r\n\r\nsorry") << done << S::ReadHeaders << true;
        QTest::newRow("ended with the body") << ok + "Content-Length: 2\r\n\r\nhi" << done << S::ReadBody << true;
        QTest::newRow("failed in the status line") << "HTTP/1.1 200 " + kLongLine << failed << S::ReadStatus << false;
        QTest::newRow("failed in the headers") << ok + " X: y\r\n" << failed << S::ReadHeaders << false;
        // The length is judged once the empty line has come, so the reply fails with its head
        // complete. In the row above, the fault shows at the line itself and the head is not
        // complete.
        QTest::newRow("failed on the whole head") << ok + "Content-Length: x\r\n\r\n" << failed << S::ReadHeaders << true;
        QTest::newRow("failed in the body") << ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" << failed << S::ReadBody << true;
        // clang-format on
    }

    void progress() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, stage);
        QFETCH(HttpStep, step);
        QFETCH(bool, headComplete);
        HttpReplyParser parser;
        // No FeedEnd follows: the rows look at a reply that is still open, where a close would
        // finish or fail it.
        parser.Feed(bytes);
        QCOMPARE(int(StageOf(parser)), stage);
        QCOMPARE(parser.Step(), step);
        QCOMPARE(parser.HeadComplete(), headComplete);
        // The parser's step and the step inside its failure must agree, and a reply that has not
        // failed must have no failure at all.
        if (StageOf(parser) == Stage::Failed) {
            QCOMPARE(parser.Failure()->step, step);
        } else {
            QVERIFY(!parser.Failure());
        }
    }

    void outcomes_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("location");
        QTest::addColumn<int>("outcome");
        const int redirect = int(ReplyOutcome::Redirect), success = int(ReplyOutcome::Success),
                  empty = int(ReplyOutcome::EmptySuccess), failure = int(ReplyOutcome::Failure);
        // 200 and 299 are the two ends of the successes; 204 stands apart because it has no body.
        QTest::newRow("200") << 200 << false << success;
        QTest::newRow("299") << 299 << false << success;
        QTest::newRow("204") << 204 << false << empty;
        // A Location wins over the status, even over that of a reply without a body.
        QTest::newRow("204 with Location") << 204 << true << redirect;
        // 301 and 302 count as redirects without a Location too, so an outcome of Redirect does
        // not mean there is an address to go to.
        QTest::newRow("301") << 301 << false << redirect;
        QTest::newRow("302") << 302 << false << redirect;
        // 304 is no redirect by its number alone, unlike 301 and 302; only a Location makes it
        // one.
        QTest::newRow("304") << 304 << false << failure;
        QTest::newRow("304 with Location") << 304 << true << redirect;
        QTest::newRow("404 with Location") << 404 << true << redirect;
        QTest::newRow("101") << 101 << false << failure;
        QTest::newRow("404") << 404 << false << failure;
        QTest::newRow("500") << 500 << false << failure;
        // -1 is the status of a reply whose status line held no number.
        QTest::newRow("none") << -1 << false << failure;
    }

    void outcomes() {
        QFETCH(int, status);
        QFETCH(bool, location);
        QFETCH(int, outcome);
        QCOMPARE(int(DecideReplyOutcome(status, location)), outcome);
    }

    // A large body in every framing, fed as a socket hands it over, comes
    // out whole and in order, and only once.
    // The limit a parser has unless given another: a dropped body of
    // 64 MiB is read to its end, one byte more loses the connection.
    void defaultBodyLimit_data() {
        QTest::addColumn<qint64>("length");
        QTest::addColumn<bool>("reusable");
        // The column is qint64, so the product starts from one. In the row below, + binds tighter
        // than <<, so the extra byte is part of the length.
        QTest::newRow("64 MiB") << qint64(64) * 1024 * 1024 << true;
        QTest::newRow("one byte more") << qint64(64) * 1024 * 1024 + 1 << false;
    }

    void defaultBodyLimit() {
        QFETCH(qint64, length);
        QFETCH(bool, reusable);
        // Made without a limit, unlike the parsers in Read, so its own default applies. The 404
        // makes the body a dropped one.
        HttpReplyParser parser;
        parser.Feed("HTTP/1.1 404 Not Found\r\nContent-Length: " + QByteArray::number(length) +
                    "\r\n\r\n");
        // One buffer of 1 MiB is fed again and again, so the test does not have to hold 64 MiB at
        // once.
        const QByteArray piece(1024 * 1024, 'x');
        // Ends when the length is used up or when the parser leaves the body. The row with one
        // byte more takes 64 full pieces and then a piece of 1.
        for (qint64 left = length; left > 0 && StageOf(parser) == Stage::Body;) {
            const qint64 size = qMin<qint64>(left, piece.size());
            parser.Feed(QByteArrayView(piece).first(size));
            left -= size;
        }
        // Done in both rows, since a dropped body over the limit is no failure. Only the reuse of
        // the connection tells them apart.
        QCOMPARE(int(StageOf(parser)), int(Stage::Done));
        QCOMPARE(parser.ConnectionReusable(), reusable);
    }

    void largeBody_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qsizetype>("chunkSize"); // 0: not chunked
        QTest::addColumn<bool>("closed");
        // Built here only for its size, which goes into the Content-Length. The loop must stay the
        // same as the one in `largeBody`, or that length would not fit the body sent.
        QByteArray body;
        for (int i = 0; body.size() < 8 * 1024 * 1024; ++i)
            body += QByteArray::number(i) + '\n';
        const QByteArray ok = "HTTP/1.1 200 OK\r\n";
        // clang-format off
        QTest::newRow("length") << ok + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" << qsizetype(0) << false;
        QTest::newRow("large chunks") << ok + "Transfer-Encoding: chunked\r\n\r\n" << qsizetype(100000) << false;
        // The framing counts towards the limit: 3 bytes of data take 8 on the wire, so 8 MiB grow
        // to about 22 million bytes, still below the default limit of 64 MiB.
        QTest::newRow("tiny chunks") << ok + "Transfer-Encoding: chunked\r\n\r\n" << qsizetype(3) << false;
        QTest::newRow("until close") << ok + "\r\n" << qsizetype(0) << true;
        // clang-format on
    }

    void largeBody() {
        QFETCH(QByteArray, head);
        QFETCH(qsizetype, chunkSize);
        QFETCH(bool, closed);
        QByteArray body;
        // Counted lines and not one repeated byte, so a piece that is lost, doubled or out of
        // place changes the body.
        for (int i = 0; body.size() < 8 * 1024 * 1024; ++i)
            body += QByteArray::number(i) + '\n';
        QByteArray reply = head;
        if (chunkSize > 0) {
            // mid cuts the last chunk to what is left, and its size line is taken from the chunk
            // itself, so it fits. Sizes are written in hexadecimal: 100000 becomes 186a0.
            for (qsizetype at = 0; at < body.size(); at += chunkSize) {
                const QByteArray chunk = body.mid(at, chunkSize);
                reply += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
            }
            reply += "0\r\n\r\n";
        } else {
            reply += body;
        }
        HttpReplyParser parser;
        // 64 KiB does not line up with the chunks, so sizes, data and line breaks are cut at many
        // different places.
        const qsizetype piece = 64 * 1024;
        for (qsizetype at = 0; at < reply.size(); at += piece) {
            const QByteArrayView bytes =
                QByteArrayView(reply).sliced(at, qMin(piece, reply.size() - at));
            // Nothing follows the reply, so each piece must be taken whole. A smaller count would
            // mean the parser had stopped early.
            QCOMPARE(parser.Feed(bytes), bytes.size());
        }
        if (closed)
            parser.FeedEnd();
        QCOMPARE(StageOf(parser), Stage::Done);
        QVERIFY(parser.Succeeded());
        // QVERIFY, unlike QCOMPARE, prints neither of the two bodies of 8 MiB when they differ.
        QVERIFY(parser.TakeBody() == body);
        // TakeBody hands the body over and leaves none behind, so the second call gives an empty
        // one.
        QVERIFY(parser.TakeBody().isEmpty());
    }
};

// Supplies main with a QCoreApplication, so the tests need no display. The moc output is included
// after it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestHttpReplyParser)
#include "tst_http_reply_parser.moc"
