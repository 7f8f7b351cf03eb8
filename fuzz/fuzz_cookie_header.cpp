// Set-Cookie header values, their dates and the cookie store. The first line
// of the input is the request host; every further line is one Set-Cookie
// header value from a reply of that host. Checks the store against its rules
// written the plain way (what it keeps, in which order, and what it sends
// back, within its limits, never with a control byte), and that every date
// it reads reads the same again when written in the usual form.
#include "check/http/cookie_date.h"
#include "check/http/cookie_store.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QSet>
#include <QTime>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <utility>
#include <vector>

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

// The store's rules written the plain way, a scan per cookie: what it keeps,
// in which order.
class ModelStore {
public:
    void Store(Cookie cookie, const QByteArray& host) {
        if (cookie.name.size() + cookie.value.size() > CookieStore::kMaxNameAndValueBytes)
            return;
        if (cookie.domain.isEmpty())
            cookie.domain = host;
        const qsizetype firstDot = host.indexOf('.');
        if (!EqualsNoCase(cookie.domain, host) &&
            !(cookie.domain.startsWith('.') && firstDot >= 0 &&
              EqualsNoCase(cookie.domain, host.mid(firstDot))))
            return;
        for (Cookie& stored : cookies) {
            if (EqualsNoCase(stored.domain, cookie.domain) && stored.name == cookie.name) {
                stored = std::move(cookie);
                return;
            }
        }
        cookies.push_back(std::move(cookie));
        if (static_cast<qsizetype>(cookies.size()) > CookieStore::kMaxCookies)
            cookies.erase(cookies.begin());
    }

    void RemoveExpired(const QDateTime& now) {
        std::erase_if(cookies, [&](const Cookie& c) { return c.expires && *c.expires <= now; });
    }

    std::vector<Cookie> cookies;
};

// A control byte other than tab, which no cookie that goes out may carry.
bool HoldsControlByte(const QByteArray& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7f;
    });
}

bool SameCookie(const Cookie& a, const Cookie& b) {
    return a.name == b.name && a.value == b.value && a.domain == b.domain && a.path == b.path &&
           a.secure == b.secure && a.expires == b.expires;
}

bool SameCookies(const std::list<Cookie>& store, const std::vector<Cookie>& model) {
    return store.size() == model.size() &&
           std::equal(store.begin(), store.end(), model.begin(), SameCookie);
}

// The header the store's rules give for the cookies it holds: those that
// go, oldest first.
template <typename Cookies>
QByteArray ExpectedHeader(const Cookies& cookies, const QByteArray& host) {
    QByteArray header;
    for (const Cookie& cookie : cookies) {
        if (!host.toLower().contains(cookie.domain.toLower()) || cookie.path != "/" ||
            cookie.secure || cookie.value.isEmpty())
            continue;
        const QByteArray piece = (header.isEmpty() ? "" : "; ") + cookie.name + '=' + cookie.value;
        header += piece;
    }
    return header;
}

// The model scans every cookie it holds for each new one: past this many
// lines it would slow the fuzzer to a crawl, and only the rules that hold for
// each cookie and for the header are checked.
constexpr qsizetype kModelledLines = 400;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QList<QByteArray> lines = input.split('\n');
    const QByteArray host = lines.first();
    const QDateTime receivedAt(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

    const bool modelled = lines.size() - 1 <= kModelledLines;
    CookieStore store;
    ModelStore model;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& value = lines.at(i);
        CheckDate(value);
        const std::optional<Cookie> cookie = ParseSetCookie(value, receivedAt);
        if (!cookie)
            continue;
        Require(!cookie->name.isEmpty(), "a cookie without a name");
        Require(!cookie->expires || cookie->expires->isValid(), "an invalid expiry");
        Require(!HoldsControlByte(cookie->name) && !HoldsControlByte(cookie->value),
                "a control byte in a cookie's name or value");
        store.Store(*cookie, host);
        if (modelled)
            model.Store(*cookie, host);
    }
    Require(!modelled || SameCookies(store.Cookies(), model.cookies),
            "the store keeps other cookies than its rules say");

    const qsizetype firstDot = host.indexOf('.');
    QSet<std::pair<QByteArray, QByteArray>> identities;
    for (const Cookie& c : store.Cookies()) {
        Require(EqualsNoCase(c.domain, host) || (c.domain.startsWith('.') && firstDot >= 0 &&
                                                 EqualsNoCase(c.domain, host.mid(firstDot))),
                "a cookie of another domain was kept");
        Require(c.name.size() + c.value.size() <= CookieStore::kMaxNameAndValueBytes,
                "a cookie past the size limit was kept");
        identities.insert({c.domain.toLower(), c.name});
    }
    Require(identities.size() == static_cast<qsizetype>(store.Cookies().size()),
            "two cookies of the same domain and name");
    Require(static_cast<qsizetype>(store.Cookies().size()) <= CookieStore::kMaxCookies,
            "more cookies than the store keeps");

    // The header leaves out what has expired, whether or not it was removed.
    const QByteArray header = store.CookieHeader(host, receivedAt);
    store.RemoveExpired(receivedAt);
    model.RemoveExpired(receivedAt);
    for (const Cookie& c : store.Cookies())
        Require(!c.expires || *c.expires > receivedAt, "an expired cookie was kept");
    Require(!modelled || SameCookies(store.Cookies(), model.cookies),
            "removing the expired cookies removed others");
    Require(header == ExpectedHeader(store.Cookies(), host), "the Cookie header breaks the rules");
    Require(!HoldsControlByte(header), "a control byte in the Cookie header");
    return 0;
}
