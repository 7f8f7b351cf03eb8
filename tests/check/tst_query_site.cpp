// One site's query end to end against a scripted loopback server: the bytes
// that go out, and what the reply makes of the response box, the result
// line, the verdict and "aaa".
#include "check/query_site.h"

#include "check/check_log.h"
#include "check/http/http_client.h"
#include "check/http/http_request.h"
#include "common/control_bytes.h"
#include "common/platform.h"
#include "tests/check/http/http_test_helpers.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace check_test;
using After = ScriptedServer::Step::After;

Q_DECLARE_METATYPE(After)

namespace {

const QByteArray kOnePage = "\xD0\xBD\xD0\xB0\xD1\x88\xD0\xBB\xD0\xB0\xD1\x81\xD1\x8C\x20\x31\x20"
                            "\xD1\x81\xD1\x82\xD1\x80\xD0\xB0\xD0\xBD\xD0\xB8\xD1\x86\xD0\xB0";
const QByteArray kNothingFound = "\xD0\xBD\xD0\xB8\xD1\x87\xD0\xB5\xD0\xB3\xD0\xBE\x20\xD0\xBD\xD0"
                                 "\xB5\x20\xD0\xBD\xD0\xB0\xD0\xB9\xD0\xB4\xD0\xB5\xD0\xBD\xD0\xBE";

// A page whose eighth line is line8, its lines ended by breakAs.
QByteArray Page(const QByteArray& line8, const QByteArray& breakAs = "\r\n") {
    QByteArray page;
    for (int i = 0; i < 7; ++i)
        page += "line " + QByteArray::number(i) + breakAs;
    return page + line8 + breakAs + "after" + breakAs;
}

// Runs QuerySite once and waits for it; returns the failure's message, if
// any. The
// outcome lives in shared state, so that a completion arriving after the
// wait gave up writes into live memory.
std::optional<QString> Query(HttpClient& http, const SearchAddress& address, const QByteArray& site,
                             LineList& box) {
    struct Outcome {
        bool called = false;
        std::optional<QString> failure;
    };
    auto outcome = std::make_shared<Outcome>();
    const std::optional<CheckFailure> notStarted =
        QuerySite(http, address, site, box, [outcome](const std::optional<CheckFailure>& f) {
            outcome->called = true;
            if (f)
                outcome->failure = CheckFailureText(*f);
        });
    if (notStarted)
        return QStringLiteral("test: not started: ") + CheckFailureText(*notStarted);
    if (outcome->called)
        return QStringLiteral("test: completed from inside QuerySite");
    if (!QTest::qWaitFor([&] { return outcome->called; }, kWaitMs))
        return QStringLiteral("test: no completion");
    return outcome->failure;
}

const QByteArray kPrevious = "previous\r\n";

} // namespace

class TestQuerySite : public QObject {
    Q_OBJECT

private slots:
    void requestHead_data() {
        QTest::addColumn<QByteArray>("site");
        QTest::addColumn<QByteArray>("target");
        const QByteArray tail = "&ras=1&site_manually=true&lr=0";
        const QByteArray start = "/yandsearch?text=&site=";
        // clang-format off
        QTest::newRow("plain") << QByteArray("example.com") << start + "example.com" + tail;
        QTest::newRow("space") << QByteArray("my site.ru") << start + "my site.ru" + tail;
        QTest::newRow("& and =") << QByteArray("a.ru&lr=213") << start + "a.ru&lr=213" + tail;
        QTest::newRow("? % + unchanged") << QByteArray("a.ru?q=%20+") << start + "a.ru?q=%20+" + tail;
        QTest::newRow("# ends the query") << QByteArray("a.ru#top&x") << start + "a.ru";
        QTest::newRow("backslash") << QByteArray("a.ru\\docs\\") << start + "a.ru/docs/" + tail;
        QTest::newRow("backslash and #") << QByteArray("a\\b#c\\d") << start + "a/b";
        QTest::newRow("Cyrillic, 8-bit bytes unencoded")
            << QByteArray("\xF1\xE0\xE9\xF2.\xF0\xF4") << start + "\xF1\xE0\xE9\xF2.\xF0\xF4" + tail;
        QTest::newRow("Cyrillic, UTF-8 bytes unencoded")
            << QByteArray("\xD1\x80\xD1\x84") << start + "\xD1\x80\xD1\x84" + tail;
        QTest::newRow("empty") << QByteArray("") << start + tail;
        // clang-format on
    }

    void requestHead() {
        QFETCH(QByteArray, site);
        QFETCH(QByteArray, target);
        ScriptedServer server;
        HttpClient http;
        LineList box;
        const std::optional<QString> failure = Query(http, server.Address(), site, box);
        QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
        QCOMPARE(server.Requests(), QList<QByteArray>{ExpectedHead(target)});
    }

    // Where the client sends an address, without a network.
    void requestAddress_data() {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QByteArray>("target");
        // clang-format off
        QTest::newRow("the service") << SearchRequestAddress(kYandexSearch, "a.ru") << true << QByteArray("yandex.ru") << 80
                                     << QByteArray("/yandsearch?text=&site=a.ru&ras=1&site_manually=true&lr=0");
        QTest::newRow("port") << QByteArray("http://127.0.0.1:8080/p?q") << true << QByteArray("127.0.0.1") << 8080 << QByteArray("/p?q");
        QTest::newRow("no path") << QByteArray("http://h") << true << QByteArray("h") << 80 << QByteArray("/");
        QTest::newRow("query, no path") << QByteArray("http://h?q=1") << true << QByteArray("h") << 80 << QByteArray("/?q=1");
        QTest::newRow("backslash anywhere") << QByteArray("http:\\\\h\\p?s=a\\b") << true << QByteArray("h") << 80 << QByteArray("/p?s=a/b");
        QTest::newRow("# in the host part") << QByteArray("http://h#x/p") << true << QByteArray("h") << 80 << QByteArray("/");
        QTest::newRow("https") << QByteArray("https://h/") << false << QByteArray() << 0 << QByteArray();
        QTest::newRow("no host") << QByteArray("http:///p") << false << QByteArray() << 0 << QByteArray();
        QTest::newRow("port 0") << QByteArray("http://h:0/") << false << QByteArray() << 0 << QByteArray();
        QTest::newRow("highest port") << QByteArray("http://h:65535/p") << true << QByteArray("h") << 65535 << QByteArray("/p");
        QTest::newRow("port too big") << QByteArray("http://h:65536/") << false << QByteArray() << 0 << QByteArray();
        QTest::newRow("port with a sign") << QByteArray("http://h:+80/") << false << QByteArray() << 0 << QByteArray();
        // clang-format on
    }

    void requestAddress() {
        QFETCH(QByteArray, address);
        QFETCH(bool, valid);
        const std::optional<RequestTarget> request = SplitRequestAddress(address);
        QCOMPARE(request.has_value(), valid);
        if (!valid)
            return;
        QFETCH(QByteArray, host);
        QFETCH(int, port);
        QFETCH(QByteArray, target);
        QCOMPARE(request->host, host);
        QCOMPARE(int(request->port), port);
        QCOMPARE(request->target, target);
    }

    void reply_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<After>("after");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("box"); // also what "aaa" holds after a success
        QTest::addColumn<QByteArray>("resultLine");
        QTest::addColumn<int>("verdict");

        const QByteArray crlfPage = Page(kOnePage);
        const auto ok = [](const QByteArray& body, const QByteArray& extra = {}) {
            return ScriptedServer::Ok(body, extra);
        };
        // clang-format off
        QTest::newRow("200, content-length") << ok(crlfPage) << After::Keep << true << crlfPage << kOnePage << int(ivOnePage);
        QTest::newRow("204") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << After::Keep << true << QByteArray("") << QByteArray() << int(ivOther);
        QTest::newRow("100, then 200")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\n" + ok(crlfPage)) << After::Keep << true << crlfPage << kOnePage << int(ivOnePage);
        QTest::newRow("301 with Location")
            << QByteArray("HTTP/1.1 301 Moved\r\nLocation: http://yandex.ru/\r\nContent-Length: 5\r\n\r\nmoved") << After::Keep << false << QByteArray() << QByteArray() << int(ivOther);
        QTest::newRow("302 with Location")
            << QByteArray("HTTP/1.1 302 Found\r\nLocation: /showcaptcha\r\nContent-Length: 0\r\n\r\n") << After::Keep << false << QByteArray() << QByteArray() << int(ivOther);
        QTest::newRow("200 with Location") << ok(crlfPage, "Location: /elsewhere\r\n") << After::Keep << false << QByteArray() << QByteArray() << int(ivOther);
        QTest::newRow("404 with a body")
            << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: " + QByteArray::number(crlfPage.size()) + "\r\n\r\n" + crlfPage) << After::Keep << false << QByteArray() << QByteArray() << int(ivOther);
        QTest::newRow("500 with a body")
            << QByteArray("HTTP/1.1 500 Internal Server Error\r\n\r\n" + crlfPage) << After::Close << false << QByteArray() << QByteArray() << int(ivOther);
        QTest::newRow("no status number") << QByteArray("HTTP/1.1 OK\r\nContent-Length: 0\r\n\r\n") << After::Keep << false << QByteArray() << QByteArray() << int(ivOther);
        QTest::newRow("fewer than eight lines") << ok("one\r\ntwo\r\n") << After::Keep << true << QByteArray("one\r\ntwo\r\n") << QByteArray() << int(ivOther);
        QTest::newRow("LF-only lines") << ok(Page(kOnePage, "\n")) << After::Keep << true << crlfPage << kOnePage << int(ivOnePage);
        QTest::newRow("CR-only lines") << ok(Page(kOnePage, "\r")) << After::Keep << true << crlfPage << kOnePage << int(ivOnePage);
        QTest::newRow("NUL before the eighth line")
            << ok(QByteArray("line 0\r\nline 1\r\nli\0ne 2\r\n", 25) + Page(kOnePage)) << After::Keep << true << QByteArray("line 0\r\nline 1\r\nli") << QByteArray() << int(ivOther);
        QTest::newRow("phrase with a trailing space") << ok(Page(kOnePage + ' ')) << After::Keep << true << Page(kOnePage + ' ') << kOnePage + ' ' << int(ivOther);
        QTest::newRow("phrase in windows-1251")
            << ok(Page("\xED\xE0\xF8\xEB\xE0\xF1\xFC 1 \xF1\xF2\xF0\xE0\xED\xE8\xF6\xE0")) << After::Keep << true
            << Page("\xED\xE0\xF8\xEB\xE0\xF1\xFC 1 \xF1\xF2\xF0\xE0\xED\xE8\xF6\xE0") << QByteArray("\xED\xE0\xF8\xEB\xE0\xF1\xFC 1 \xF1\xF2\xF0\xE0\xED\xE8\xF6\xE0") << int(ivOther);
        QTest::newRow("only the eighth line counts")
            << ok(kOnePage + "\r\n" + Page(kNothingFound).mid(8)) << After::Keep << true << kOnePage + "\r\n" + Page(kNothingFound).mid(8) << kNothingFound << int(ivNothingFound);
        // clang-format on
    }

    void reply() {
        QFETCH(QByteArray, reply);
        QFETCH(After, after);
        QFETCH(bool, ok);
        QFETCH(QByteArray, box);
        QFETCH(QByteArray, resultLine);
        QFETCH(int, verdict);

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        ScopedCurrentFolder inFolder(folder.path());
        QVERIFY(!WriteWholeFile("aaa", kPrevious, FileWriteMode::OwnFolder));

        ScriptedServer server;
        server.Enqueue({reply, after, 0});
        HttpClient http;
        LineList responseBox;
        const std::optional<QString> failure =
            Query(http, server.Address(), "example.com", responseBox);
        QCOMPARE(failure.has_value(), !ok);
        if (failure)
            QVERIFY2(!failure->startsWith("test:"), qPrintable(*failure));
        QCOMPARE(responseBox.Text(), box);
        QCOMPARE(ResultLine(responseBox), resultLine);
        QCOMPARE(int(DecideVerdict(ResultLine(responseBox))), verdict);
        QCOMPARE(ReadWholeFile(folder.filePath("aaa")), ok ? box : kPrevious);
    }

    // The response box keeps the page when "aaa" cannot be written, and the
    // query still reports the failure.
    void rawCopyUnwritable() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        ScopedCurrentFolder inFolder(folder.path());
        QVERIFY(QDir(folder.path()).mkdir("aaa"));

        ScriptedServer server;
        server.Enqueue({ScriptedServer::Ok(Page(kNothingFound)), After::Keep, 0});
        HttpClient http;
        LineList responseBox;
        const std::optional<QString> failure =
            Query(http, server.Address(), "example.com", responseBox);
        QVERIFY(failure.has_value());
        QVERIFY2(failure->startsWith("Cannot create file \"" + folder.filePath("aaa") + "\"."),
                 qPrintable(*failure));
        QCOMPARE(responseBox.Text(), Page(kNothingFound));
        QCOMPARE(DecideVerdict(ResultLine(responseBox)), ivNothingFound);
    }

    // A failure the parser finds reaches the query as it is, its step named.
    void parserFailurePassesThroughWithItsStep() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        ScopedCurrentFolder inFolder(folder.path());
        ScriptedServer server;
        server.Enqueue({"HTTP/1.1 200 OK\r\nX-Long: " + QByteArray(16384, 'x') +
                            "\r\nContent-Length: 2\r\n\r\nhi",
                        After::Keep, 0});
        HttpClient http;
        LineList responseBox;
        const std::optional<QString> failure =
            Query(http, server.Address(), "example.com", responseBox);
        QCOMPARE(failure, std::optional<QString>("read headers: line over 16384 bytes"));
        QCOMPARE(responseBox.Count(), 0);
        QVERIFY(!QFile::exists(folder.filePath("aaa")));
    }

    void controlBytesEscaped_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("plain") << QByteArray("HTTP/1.1 503 Busy")
                               << QByteArray("HTTP/1.1 503 Busy");
        QTest::newRow("CR, LF, tab") << QByteArray("a\rb\nc\td") << QByteArray("a\\rb\\nc\\td");
        QTest::newRow("escape sequence") << QByteArray("\x1b[2J") << QByteArray("\\x1b[2J");
        QTest::newRow("NUL and DEL") << QByteArray("a\0b\x7f", 4) << QByteArray("a\\x00b\\x7f");
        QTest::newRow("lowest and highest C0")
            << QByteArray("\x01\x1f ") << QByteArray("\\x01\\x1f ");
        QTest::newRow("C1 in UTF-8") << QByteArray("\xc2\x9b"
                                                   "1m\xc2\x80")
                                     << QByteArray("\\x9b"
                                                   "1m\\x80");
        QTest::newRow("UTF-8 letters kept")
            << QByteArray("\xd0\xaf \xc2\xa0\xc2\x7f") << QByteArray("\xd0\xaf \xc2\xa0\xc2\\x7f");
        QTest::newRow("lone lead byte at the end") << QByteArray("a\xc2") << QByteArray("a\xc2");
        QTest::newRow("backslash kept") << QByteArray("a\\b") << QByteArray("a\\b");
    }

    void controlBytesEscaped() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, shown);
        QCOMPARE(EscapeControlBytes(text), shown);
    }

    // A status line a server sent reaches the log with its control bytes
    // escaped, the site's too.
    void droppedFailureLogIsEscaped() {
        QLoggingCategory::setFilterRules(QStringLiteral("indexcheck.check.debug=true"));
        QTest::ignoreMessage(QtDebugMsg, "query for site \"a\\x1b.ru\" failed: reply: "
                                         "HTTP/1.1 503 \\x1b[2J\\rBusy");
        LogDroppedQueryFailure("a\x1b.ru",
                               HttpFailure{HttpStep::Reply, HttpCause::Refused,
                                           QStringLiteral("HTTP/1.1 503 \x1b[2J\rBusy"), 0});
        QLoggingCategory::setFilterRules(QString());
    }

    // A dropped failure shows, with its site, only when the developer turns
    // the check's debug messages on.
    void droppedFailureIsLoggedOnRequest() {
        QVERIFY(!lcCheck().isDebugEnabled());
        QLoggingCategory::setFilterRules(QStringLiteral("indexcheck.check.debug=true"));
        QTest::ignoreMessage(QtDebugMsg,
                             "query for site \"a.ru\" failed: connect: Connection refused");
        LogDroppedQueryFailure("a.ru", HttpFailure{HttpStep::Connect, HttpCause::SocketError,
                                                   QStringLiteral("Connection refused"), 0});
        QLoggingCategory::setFilterRules(QString());
    }

    void verdict_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("verdict");
        QTest::newRow("one page") << kOnePage << int(ivOnePage);
        QTest::newRow("nothing found") << kNothingFound << int(ivNothingFound);
        QTest::newRow("empty") << QByteArray() << int(ivOther);
        QTest::newRow("leading space") << ' ' + kOnePage << int(ivOther);
        QTest::newRow("other case")
            << QByteArray("\xD0\x9D\xD0\x98\xD0\xA7\xD0\x95\xD0\x93\xD0\x9E") +
                   kNothingFound.mid(12)
            << int(ivOther);
        QTest::newRow("prefix only") << kOnePage.left(20) << int(ivOther);
        QTest::newRow("other count") << QByteArray(kOnePage).replace(" 1 ", " 2 ") << int(ivOther);
    }

    void verdict() {
        QFETCH(QByteArray, line);
        QFETCH(int, verdict);
        QCOMPARE(int(DecideVerdict(line)), verdict);
    }
};

QTEST_GUILESS_MAIN(TestQuerySite)
#include "tst_query_site.moc"
