// Set-Cookie header values, their dates and the cookie store. The first line
// of the input is the request host; every further line is one Set-Cookie
// header value from a reply of that host. Checks the store's rules on what it
// keeps and what it sends back, and that every date it reads reads the same
// again when written in the usual form.
#include "check/cookie_store.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QTime>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_cookie_header: %s\n", what);
        std::abort();
    }
}

bool EqualsNoCase(const QByteArray& a, const QByteArray& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

void CheckDate(QByteArrayView text) {
    const std::optional<QDateTime> date = ParseCookieDate(text);
    if (!date)
        return;
    Require(date->isValid() && date->timeSpec() == Qt::UTC, "a date that is not a valid UTC time");
    Require(date->date().year() >= 1601 && date->date().year() <= 9999, "a year out of range");
    const QByteArray written =
        QLocale::c().toString(*date, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
    const std::optional<QDateTime> again = ParseCookieDate(written);
    Require(again && *again == *date, "a date does not read back from its usual form");
}

// The header the store's rules give for the cookies it holds.
QByteArray ExpectedHeader(const std::vector<Cookie>& cookies, const QByteArray& host) {
    QByteArray header;
    for (const Cookie& cookie : cookies) {
        if (!host.toLower().contains(cookie.domain.toLower()) || cookie.path != "/" ||
            cookie.secure || cookie.value.isEmpty())
            continue;
        if (!header.isEmpty())
            header += "; ";
        header += cookie.name + '=' + cookie.value;
    }
    return header;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QList<QByteArray> lines = input.split('\n');
    const QByteArray host = lines.first();
    const QDateTime receivedAt(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

    CookieStore store;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& value = lines.at(i);
        CheckDate(value);
        const std::optional<Cookie> cookie = ParseSetCookie(value, receivedAt);
        if (!cookie)
            continue;
        Require(!cookie->name.isEmpty(), "a cookie without a name");
        Require(!cookie->expires || cookie->expires->isValid(), "an invalid expiry");
        store.Store(*cookie, host);
    }

    const qsizetype firstDot = host.indexOf('.');
    const std::vector<Cookie>& cookies = store.Cookies();
    for (size_t i = 0; i < cookies.size(); ++i) {
        const Cookie& c = cookies[i];
        Require(EqualsNoCase(c.domain, host) || (c.domain.startsWith('.') && firstDot >= 0 &&
                                                 EqualsNoCase(c.domain, host.mid(firstDot))),
                "a cookie of another domain was kept");
        for (size_t j = i + 1; j < cookies.size(); ++j) {
            Require(!(EqualsNoCase(c.domain, cookies[j].domain) && c.name == cookies[j].name),
                    "two cookies of the same domain and name");
        }
    }

    const QByteArray header = store.CookieHeader(host, receivedAt);
    for (const Cookie& c : store.Cookies())
        Require(!c.expires || *c.expires > receivedAt, "an expired cookie was kept");
    Require(header == ExpectedHeader(store.Cookies(), host), "the Cookie header breaks the rules");
    return 0;
}
