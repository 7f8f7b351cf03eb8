#include "check/http/cookie_store.h"

#include "check/http/cookie_date.h"
#include "check/http/http_syntax.h"
#include "common/ascii.h"

#include <QVarLengthArray>

#include <algorithm>
#include <iterator>

std::optional<Cookie> ParseSetCookie(QByteArrayView headerValue, const QDateTime& receivedAt) {
    // The usual header has a handful of parts; they stay off the heap.
    const QVarLengthArray<QByteArrayView, 16> parts = [&] {
        QVarLengthArray<QByteArrayView, 16> out;
        qsizetype start = 0;
        for (;;) {
            const qsizetype semicolon = headerValue.indexOf(';', start);
            if (semicolon < 0) {
                out.append(headerValue.sliced(start));
                return out;
            }
            out.append(headerValue.sliced(start, semicolon - start));
            start = semicolon + 1;
        }
    }();

    const QByteArrayView pair = parts.first();
    // The name and the value go back out in the Cookie header, where a bare
    // CR, a line feed or a NUL is no valid content and a peer may read
    // another header from it: the whole header is ignored, as browsers do.
    if (std::any_of(pair.begin(), pair.end(), IsControlByte))
        return std::nullopt;

    Cookie cookie;
    const qsizetype equals = pair.indexOf('=');
    cookie.name = TrimBlanks(pair.first(equals < 0 ? pair.size() : equals)).toByteArray();
    if (equals >= 0)
        cookie.value = TrimBlanks(pair.sliced(equals + 1)).toByteArray();
    if (cookie.name.isEmpty())
        return std::nullopt;

    std::optional<qint64> maxAge;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArrayView attribute = parts.at(i);
        const qsizetype eq = attribute.indexOf('=');
        const QByteArrayView name = TrimBlanks(attribute.first(eq < 0 ? attribute.size() : eq));
        const QByteArrayView value =
            eq < 0 ? QByteArrayView() : TrimBlanks(attribute.sliced(eq + 1));
        if (EqualsNoCase(name, "path")) {
            cookie.path = value.toByteArray();
        } else if (EqualsNoCase(name, "domain")) {
            cookie.domain = value.toByteArray();
        } else if (EqualsNoCase(name, "secure")) {
            cookie.secure = true;
        } else if (EqualsNoCase(name, "expires")) {
            if (const auto date = ParseCookieDate(value))
                cookie.expires = date;
        } else if (EqualsNoCase(name, "max-age")) {
            // toLongLong() would step over a form feed or a line break
            // around the number as if it were a blank.
            const bool plain = std::none_of(value.begin(), value.end(), [](char c) {
                return static_cast<unsigned char>(c) <= ' ';
            });
            bool ok = false;
            const qint64 seconds = value.toByteArray().toLongLong(&ok);
            if (plain && ok)
                maxAge = seconds;
        }
    }
    if (!cookie.expires && maxAge) {
        // Far beyond any real lifetime; keeps the sum in range.
        const qint64 seconds = std::clamp<qint64>(*maxAge, -1, qint64(1) << 40);
        cookie.expires = receivedAt.toUTC().addSecs(seconds);
    }
    return cookie;
}

CookieStore::Key CookieStore::KeyOf(const Cookie& cookie) {
    return {cookie.domain.toLower(), cookie.name};
}

void CookieStore::Remove(std::list<Cookie>::iterator cookie) {
    index_.remove(KeyOf(*cookie));
    cookies_.erase(cookie);
}

void CookieStore::Store(Cookie cookie, const QByteArrayView requestHost) {
    if (cookie.name.size() + cookie.value.size() > kMaxNameAndValueBytes)
        return;
    if (cookie.domain.isEmpty())
        cookie.domain = requestHost.toByteArray();
    const qsizetype firstDot = requestHost.indexOf('.');
    const bool ownHost = EqualsNoCase(cookie.domain, requestHost);
    const bool parentDomain = cookie.domain.startsWith('.') && firstDot >= 0 &&
                              EqualsNoCase(cookie.domain, requestHost.sliced(firstDot));
    if (!ownHost && !parentDomain)
        return;
    // One look-up finds the cookie this one replaces, or makes its entry.
    const qsizetype indexed = index_.size();
    std::list<Cookie>::iterator& entry = index_[KeyOf(cookie)];
    if (index_.size() == indexed) {
        *entry = std::move(cookie);
        return;
    }
    cookies_.push_back(std::move(cookie));
    entry = std::prev(cookies_.end());
    if (static_cast<qsizetype>(cookies_.size()) > kMaxCookies)
        Remove(cookies_.begin());
}

bool CookieStore::Expired(const Cookie& cookie, const QDateTime& now) {
    return cookie.expires && *cookie.expires <= now;
}

void CookieStore::RemoveExpired(const QDateTime& now) {
    for (auto cookie = cookies_.begin(); cookie != cookies_.end();) {
        const auto next = std::next(cookie);
        if (Expired(*cookie, now))
            Remove(cookie);
        cookie = next;
    }
}

QByteArray CookieStore::CookieHeader(const QByteArray& requestHost, const QDateTime& now) const {
    const QByteArray host = requestHost.toLower();
    QByteArray header;
    for (const Cookie& cookie : cookies_) {
        const bool goes = host.contains(cookie.domain.toLower());
        if (!goes || Expired(cookie, now) || cookie.path != "/" || cookie.secure ||
            cookie.value.isEmpty())
            continue;
        if (!header.isEmpty())
            header += "; ";
        header += cookie.name + '=' + cookie.value;
    }
    return header;
}
