#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>

#include <optional>
#include <vector>

// The client's cookies: kept in memory for the client's life, never on disk.

struct Cookie {
    QByteArray name;
    QByteArray value;
    QByteArray domain; // empty: the request host's, filled in when stored
    QByteArray path;   // empty when the cookie names none
    bool secure = false;
    std::optional<QDateTime> expires; // UTC; none: lasts for the session
};

// One "Set-Cookie" header value, received at receivedAt (UTC): the name and
// value, then the attributes path, expires, domain, secure and max-age (any
// case; others are ignored). Max-age counts only when there is no expires.
// No value when there is no name.
std::optional<Cookie> ParseSetCookie(QByteArrayView headerValue, const QDateTime& receivedAt);

// The date of an "expires" attribute in any of the forms servers send
// ("Wed, 09 Jun 2021 10:18:14 GMT", "Wednesday, 09-Jun-21 10:18:14 GMT",
// "Wed Jun  9 10:18:14 2021"), always read as UTC.
std::optional<QDateTime> ParseCookieDate(QByteArrayView text);

class CookieStore {
public:
    // Keeps a cookie a reply to requestHost set, when its domain is the
    // host's own or "." and the host's part from its first dot on; it
    // replaces a cookie of the same domain and name.
    void Store(Cookie cookie, const QByteArrayView requestHost);

    // Removes the cookies that have expired by now, then gives the ones that
    // go to requestHost as "name=value; name=value"; empty when none goes:
    // only those with path "/", a value, no secure mark, and a domain that
    // occurs in the host (any case).
    QByteArray CookieHeader(QByteArrayView requestHost, const QDateTime& now);

    const std::vector<Cookie>& Cookies() const { return cookies_; }

private:
    std::vector<Cookie> cookies_;
};
