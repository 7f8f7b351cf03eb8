// The cookie rules without a network: what one header makes of a cookie,
// which cookies are kept and which go back out.
#include "check/http/cookie_store.h"

#include <QTest>

namespace {

const QDateTime kNow(QDate(2026, 12, 22), QTime(12, 0, 0), Qt::UTC);

// A Set-Cookie value that goes out, whose name and value take `bytes`
// bytes together.
QByteArray SizedCookie(const QByteArray& name, qsizetype bytes) {
    return name + '=' + QByteArray(bytes - name.size(), 'v') + "; path=/";
}

// Stores each value as set by a reply of "www.yandex.ru".
void StoreAll(CookieStore& store, const QByteArrayList& setCookies) {
    for (const QByteArray& value : setCookies) {
        if (auto cookie = ParseSetCookie(value, kNow))
            store.Store(*cookie, "www.yandex.ru");
    }
}

// "c0=1; path=/" up to "c<count - 1>=1; path=/".
QByteArrayList NumberedCookies(int count) {
    QByteArrayList values;
    for (int i = 0; i < count; ++i)
        values.append("c" + QByteArray::number(i) + "=1; path=/");
    return values;
}

} // namespace

class TestCookieStore : public QObject {
    Q_OBJECT

private slots:
    void parses_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("domain");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("secure");
        QTest::addColumn<QDateTime>("expires"); // invalid: none

        const QDateTime none;
        // clang-format off
        QTest::newRow("name and value") << QByteArray("yandexuid=123") << true << QByteArray("yandexuid") << QByteArray("123") << QByteArray() << QByteArray() << false << none;
        QTest::newRow("attributes, any case, spaces")
            << QByteArray(" a = b ; Path = / ; DOMAIN=.yandex.ru; Secure; HttpOnly") << true
            << QByteArray("a") << QByteArray("b") << QByteArray(".yandex.ru") << QByteArray("/") << true << none;
        QTest::newRow("value keeps its '='") << QByteArray("a=b=c; path=/") << true << QByteArray("a") << QByteArray("b=c") << QByteArray() << QByteArray("/") << false << none;
        QTest::newRow("no value") << QByteArray("a; path=/") << true << QByteArray("a") << QByteArray() << QByteArray() << QByteArray("/") << false << none;
        QTest::newRow("no name") << QByteArray("=b") << false << QByteArray() << QByteArray() << QByteArray() << QByteArray() << false << none;
        QTest::newRow("empty") << QByteArray("") << false << QByteArray() << QByteArray() << QByteArray() << QByteArray() << false << none;
        QTest::newRow("expires")
            << QByteArray("a=b; expires=Wed, 09 Jun 2027 10:18:14 GMT") << true << QByteArray("a") << QByteArray("b") << QByteArray() << QByteArray() << false
            << QDateTime(QDate(2027, 6, 9), QTime(10, 18, 14), Qt::UTC);
        QTest::newRow("max-age counts from receipt")
            << QByteArray("a=b; Max-Age=60") << true << QByteArray("a") << QByteArray("b") << QByteArray() << QByteArray() << false << kNow.addSecs(60);
        QTest::newRow("expires wins over max-age")
            << QByteArray("a=b; max-age=60; expires=Thu, 01-Jan-1970 00:00:01 GMT") << true << QByteArray("a") << QByteArray("b") << QByteArray() << QByteArray() << false
            << QDateTime(QDate(1970, 1, 1), QTime(0, 0, 1), Qt::UTC);
        // Only space and tab are blanks around a cookie's parts: a control
        // byte around the name or the value is no blank, so it is in them,
        // and the cookie is ignored; one around an attribute stays in it.
        QTest::newRow("control bytes are no blanks")
            << QByteArray("\x0b" "a\x0c=\x0c" "b\x0b; path=/\x0b") << false
            << QByteArray() << QByteArray() << QByteArray() << QByteArray() << false << none;
        QTest::newRow("control bytes are no blanks around an attribute")
            << QByteArray("a=b; path=/\x0b") << true
            << QByteArray("a") << QByteArray("b") << QByteArray() << QByteArray("/\x0b") << false << none;
        // A control byte other than tab anywhere in the name or the value
        // ignores the whole header.
        for (const char control : {'\0', '\x01', '\x08', '\n', '\x0b', '\r', '\x1f', '\x7f'}) {
            const QByteArray c(1, control);
            const QString hex = QStringLiteral("0x%1").arg(int(control), 2, 16, QLatin1Char('0'));
            QTest::newRow(qPrintable(hex + QStringLiteral(" in the name")))
                << QByteArray("a" + c + "b=1; path=/") << false
                << QByteArray() << QByteArray() << QByteArray() << QByteArray() << false << none;
            QTest::newRow(qPrintable(hex + QStringLiteral(" in the value")))
                << QByteArray("a=1" + c + "X-Injected: 1; path=/") << false
                << QByteArray() << QByteArray() << QByteArray() << QByteArray() << false << none;
            QTest::newRow(qPrintable(hex + QStringLiteral(" at the name's start")))
                << QByteArray(c + "a=1; path=/") << false
                << QByteArray() << QByteArray() << QByteArray() << QByteArray() << false << none;
            QTest::newRow(qPrintable(hex + QStringLiteral(" at the value's end")))
                << QByteArray("a=1" + c + "; path=/") << false
                << QByteArray() << QByteArray() << QByteArray() << QByteArray() << false << none;
            QTest::newRow(qPrintable(hex + QStringLiteral(" as a cookie without a value")))
                << QByteArray("a" + c + "; path=/") << false
                << QByteArray() << QByteArray() << QByteArray() << QByteArray() << false << none;
        }
        QTest::newRow("a tab inside the name and the value is kept")
            << QByteArray("a\tb=1\t2; path=/") << true
            << QByteArray("a\tb") << QByteArray("1\t2") << QByteArray() << QByteArray("/") << false << none;
        QTest::newRow("bytes above 0x7f are no control bytes")
            << QByteArray("\x80\xff=\xd0\x9a\xa0; path=/") << true
            << QByteArray("\x80\xff") << QByteArray("\xd0\x9a\xa0") << QByteArray() << QByteArray("/") << false << none;
        QTest::newRow("a control byte in an attribute leaves the cookie")
            << QByteArray("a=b; path=/\x01; domain=\r") << true
            << QByteArray("a") << QByteArray("b") << QByteArray("\r") << QByteArray("/\x01") << false << none;
        QTest::newRow("tabs are blanks")
            << QByteArray("\ta\t=\tb\t;\tpath\t=\t/\t") << true
            << QByteArray("a") << QByteArray("b") << QByteArray() << QByteArray("/") << false << none;
        for (const char* control : {"\x0b", "\x0c", "\r", "\n"}) {
            const QByteArray c(control);
            QTest::newRow(qPrintable(QStringLiteral("max-age after %1 is none").arg(int(c[0]))))
                << QByteArray("a=b; max-age=" + c + "60") << true << QByteArray("a") << QByteArray("b") << QByteArray() << QByteArray() << false << none;
            QTest::newRow(qPrintable(QStringLiteral("max-age before %1 is none").arg(int(c[0]))))
                << QByteArray("a=b; max-age=60" + c) << true << QByteArray("a") << QByteArray("b") << QByteArray() << QByteArray() << false << none;
        }
        QTest::newRow("max-age among tabs")
            << QByteArray("a=b; max-age=\t60\t") << true << QByteArray("a") << QByteArray("b") << QByteArray() << QByteArray() << false << kNow.addSecs(60);
        QTest::newRow("unreadable expires is ignored")
            << QByteArray("a=b; expires=soon") << true << QByteArray("a") << QByteArray("b") << QByteArray() << QByteArray() << false << none;
        // clang-format on
    }

    void parses() {
        QFETCH(QByteArray, header);
        QFETCH(bool, valid);
        const std::optional<Cookie> cookie = ParseSetCookie(header, kNow);
        QCOMPARE(cookie.has_value(), valid);
        if (!valid)
            return;
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, domain);
        QFETCH(QByteArray, path);
        QFETCH(bool, secure);
        QFETCH(QDateTime, expires);
        QCOMPARE(cookie->name, name);
        QCOMPARE(cookie->value, value);
        QCOMPARE(cookie->domain, domain);
        QCOMPARE(cookie->path, path);
        QCOMPARE(cookie->secure, secure);
        QCOMPARE(cookie->expires.value_or(QDateTime()), expires);
    }

    // Set-Cookie values from a reply of "www.yandex.ru", then the header the
    // next request to that host carries.
    void goesOut_data() {
        QTest::addColumn<QByteArrayList>("setCookies");
        QTest::addColumn<QByteArray>("header");
        // clang-format off
        QTest::newRow("path / and no domain") << QByteArrayList{"a=1; path=/"} << QByteArray("a=1");
        QTest::newRow("no path never goes") << QByteArrayList{"a=1"} << QByteArray();
        QTest::newRow("other path never goes") << QByteArrayList{"a=1; path=/yandsearch"} << QByteArray();
        QTest::newRow("secure never goes") << QByteArrayList{"a=1; path=/; secure"} << QByteArray();
        QTest::newRow("empty value never goes") << QByteArrayList{"a=; path=/"} << QByteArray();
        QTest::newRow("own host") << QByteArrayList{"a=1; path=/; domain=WWW.Yandex.ru"} << QByteArray("a=1");
        QTest::newRow("dot and the host from its first dot") << QByteArrayList{"a=1; path=/; domain=.yandex.ru"} << QByteArray("a=1");
        QTest::newRow("parent without the dot is dropped") << QByteArrayList{"a=1; path=/; domain=yandex.ru"} << QByteArray();
        QTest::newRow("higher parent is dropped") << QByteArrayList{"a=1; path=/; domain=.ru"} << QByteArray();
        QTest::newRow("another host is dropped") << QByteArrayList{"a=1; path=/; domain=example.com"} << QByteArray();
        QTest::newRow("joined in order") << QByteArrayList{"a=1; path=/", "b=2; path=/", "c=3; path=/"} << QByteArray("a=1; b=2; c=3");
        QTest::newRow("same name and domain replaces") << QByteArrayList{"a=1; path=/", "b=2; path=/", "a=3; path=/"} << QByteArray("a=3; b=2");
        QTest::newRow("same name, other domain stays") << QByteArrayList{"a=1; path=/", "a=2; path=/; domain=.yandex.ru"} << QByteArray("a=1; a=2");
        QTest::newRow("replaced by one that never goes") << QByteArrayList{"a=1; path=/", "a=1"} << QByteArray();
        QTest::newRow("expired") << QByteArrayList{"a=1; path=/; expires=Thu, 01 Jan 1970 00:00:00 GMT", "b=2; path=/"} << QByteArray("b=2");
        QTest::newRow("max-age 0 removes") << QByteArrayList{"a=1; path=/", "a=1; path=/; max-age=0"} << QByteArray();
        QTest::newRow("max-age in the future") << QByteArrayList{"a=1; path=/; max-age=3600"} << QByteArray("a=1");
        QTest::newRow("same name and domain, other path replaces") << QByteArrayList{"a=1; path=/yandsearch", "b=2; path=/", "a=3; path=/"} << QByteArray("a=3; b=2");
        QTest::newRow("domain in another case replaces") << QByteArrayList{"a=1; path=/; domain=.yandex.ru", "a=2; path=/; domain=.YANDEX.Ru"} << QByteArray("a=2");
        QTest::newRow("the host's own domain in another case replaces") << QByteArrayList{"a=1; path=/", "b=2; path=/", "a=3; path=/; domain=WWW.yandex.RU"} << QByteArray("a=3; b=2");
        QTest::newRow("name in another case stays") << QByteArrayList{"a=1; path=/", "A=2; path=/"} << QByteArray("a=1; A=2");
        QTest::newRow("name and value of 4096 bytes are kept") << QByteArrayList{SizedCookie("n", 4096)} << QByteArray("n=" + QByteArray(4095, 'v'));
        QTest::newRow("name and value of 4097 bytes are ignored") << QByteArrayList{SizedCookie("n", 4097)} << QByteArray();
        QTest::newRow("a long name counts") << QByteArrayList{SizedCookie(QByteArray(4096, 'n'), 4097)} << QByteArray();
        QTest::newRow("attributes do not count") << QByteArrayList{SizedCookie("n", 4096) + "; domain=.yandex.ru; max-age=3600"} << QByteArray("n=" + QByteArray(4095, 'v'));
        QTest::newRow("an ignored cookie leaves the stored one") << QByteArrayList{"n=1; path=/", SizedCookie("n", 4097)} << QByteArray("n=1");
        QTest::newRow("one with a CR leaves the stored one") << QByteArrayList{"n=1; path=/", "n=2\rX: 1; path=/"} << QByteArray("n=1");
        QTest::newRow("one with a NUL leaves the stored one") << QByteArrayList{"n=1; path=/", QByteArray("n=2\0X", 5) + "; path=/"} << QByteArray("n=1");
        QTest::newRow("the cookies around one with a control byte go") << QByteArrayList{"a=1; path=/", "b=\n2; path=/", "c=3; path=/"} << QByteArray("a=1; c=3");
        // clang-format on
    }

    void goesOut() {
        QFETCH(QByteArrayList, setCookies);
        QFETCH(QByteArray, header);
        CookieStore store;
        StoreAll(store, setCookies);
        QCOMPARE(store.CookieHeader("www.yandex.ru", kNow.addSecs(1)), header);
    }

    // Numbered cookies c0, c1, ... up to `numbered` of them, then the others
    // given; the header holds `count` cookies from `first` to `last`.
    void keepsTheNewest_data() {
        QTest::addColumn<int>("numbered");
        QTest::addColumn<QByteArrayList>("then");
        QTest::addColumn<int>("count");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("last");
        // clang-format off
        QTest::newRow("3000 are kept") << 3000 << QByteArrayList{} << 3000 << QByteArray("c0=1") << QByteArray("c2999=1");
        QTest::newRow("the oldest goes first") << 3002 << QByteArrayList{} << 3000 << QByteArray("c2=1") << QByteArray("c3001=1");
        QTest::newRow("a replaced cookie keeps its age") << 3000 << QByteArrayList{"c0=2; path=/", "new=1; path=/"} << 3000 << QByteArray("c1=1") << QByteArray("new=1");
        QTest::newRow("a dropped cookie can come back") << 3001 << QByteArrayList{"c0=2; path=/"} << 3000 << QByteArray("c2=1") << QByteArray("c0=2");
        // clang-format on
    }

    void keepsTheNewest() {
        QFETCH(int, numbered);
        QFETCH(QByteArrayList, then);
        QFETCH(int, count);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, last);
        CookieStore store;
        StoreAll(store, NumberedCookies(numbered) + then);
        const QList<QByteArray> sent = store.CookieHeader("www.yandex.ru", kNow).split(';');
        QCOMPARE(sent.size(), count);
        QCOMPARE(sent.first(), first);
        QCOMPARE(sent.last().trimmed(), last);
    }

    // Cookies set at kNow, then the moment the next request is made: the
    // header leaves out what has expired by then, and the store forgets it
    // only when told to.
    void expiry_data() {
        QTest::addColumn<QByteArrayList>("setCookies");
        QTest::addColumn<int>("later"); // seconds after kNow
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArrayList>("kept"); // names, once the expired are removed
        // clang-format off
        QTest::newRow("a second before its expiry") << QByteArrayList{"a=1; path=/; max-age=60"} << 59 << QByteArray("a=1") << QByteArrayList{"a"};
        QTest::newRow("at its expiry") << QByteArrayList{"a=1; path=/; max-age=60"} << 60 << QByteArray() << QByteArrayList{};
        QTest::newRow("a date in the past") << QByteArrayList{"a=1; path=/; expires=Thu, 01 Jan 1970 00:00:00 GMT", "b=2; path=/"} << 0 << QByteArray("b=2") << QByteArrayList{"b"};
        QTest::newRow("a session cookie stays") << QByteArrayList{"a=1; path=/"} << 1000000000 << QByteArray("a=1") << QByteArrayList{"a"};
        QTest::newRow("one that never goes out expires too") << QByteArrayList{"a=1; max-age=1", "b=2; path=/"} << 1 << QByteArray("b=2") << QByteArrayList{"b"};
        // clang-format on
    }

    void expiry() {
        QFETCH(QByteArrayList, setCookies);
        QFETCH(int, later);
        QFETCH(QByteArray, header);
        QFETCH(QByteArrayList, kept);
        CookieStore store;
        StoreAll(store, setCookies);
        const QDateTime now = kNow.addSecs(later);
        const std::size_t stored = store.Cookies().size();
        QCOMPARE(store.CookieHeader("www.yandex.ru", now), header);
        QCOMPARE(store.Cookies().size(), stored);
        store.RemoveExpired(now);
        QByteArrayList names;
        for (const Cookie& cookie : store.Cookies())
            names.append(cookie.name);
        QCOMPARE(names, kept);
        QCOMPARE(store.CookieHeader("www.yandex.ru", now), header);
    }

    // Removed before the next request, as the client does, an expired
    // cookie set again is a new one: the newest.
    void anExpiredCookieCanBeSetAgain() {
        CookieStore store;
        StoreAll(store, {"a=1; path=/; max-age=1", "b=1; path=/"});
        store.RemoveExpired(kNow.addSecs(2));
        QCOMPARE(store.CookieHeader("www.yandex.ru", kNow.addSecs(2)), QByteArray("b=1"));
        StoreAll(store, {"a=2; path=/"});
        QCOMPARE(store.CookieHeader("www.yandex.ru", kNow.addSecs(2)), QByteArray("b=1; a=2"));
    }

    void goesOnlyWhereItsDomainOccurs() {
        CookieStore store;
        store.Store(*ParseSetCookie("a=1; path=/; domain=.yandex.ru", kNow), "www.yandex.ru");
        QCOMPARE(store.CookieHeader("mail.YANDEX.ru", kNow), QByteArray("a=1"));
        QCOMPARE(store.CookieHeader("example.com", kNow), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestCookieStore)
#include "tst_cookie_store.moc"
