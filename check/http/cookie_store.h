#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>

#include <list>
#include <optional>
#include <utility>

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
// No value when there is no name, or when the name or the value holds a
// control byte other than tab (IsControlByte).
std::optional<Cookie> ParseSetCookie(QByteArrayView headerValue, const QDateTime& receivedAt);

// The cookies in the order they were first stored, with an index by domain
// (any case) and name: storing a cookie, replacing one and dropping the
// oldest each cost one look-up, so a reply's n cookies cost O(n) in all.
class CookieStore {
public:
    // The most cookies kept, the least that browsers promise; a new cookie
    // past it drops the oldest.
    static constexpr qsizetype kMaxCookies = 3000;
    // A cookie whose name and value together are longer is ignored, as if
    // it had not been sent (the attributes do not count).
    static constexpr qsizetype kMaxNameAndValueBytes = 4096;

    // Keeps a cookie a reply to requestHost set, when its domain is the
    // host's own or "." and the host's part from its first dot on; it
    // replaces a cookie of the same domain and name in its place, so the
    // replacement keeps the age of the one it replaces.
    void Store(Cookie cookie, const QByteArrayView requestHost);

    // Forgets the cookies that have expired by now (an expiry at now
    // included), before a request is made.
    void RemoveExpired(const QDateTime& now);

    // The cookies that go to requestHost, as "name=value; name=value"; empty
    // when none goes: only those not expired by now, with path "/", a value,
    // no secure mark, and a domain that occurs in the host (any case). Oldest
    // first. The store stays as it is.
    QByteArray CookieHeader(const QByteArray& requestHost, const QDateTime& now) const;

    // Oldest first.
    const std::list<Cookie>& Cookies() const { return cookies_; }

private:
    // The domain with its ASCII letters in lower case (the same cookies as
    // a compare without regard to case), and the name as it is.
    using Key = std::pair<QByteArray, QByteArray>;
    static Key KeyOf(const Cookie& cookie);
    static bool Expired(const Cookie& cookie, const QDateTime& now);
    void Remove(std::list<Cookie>::iterator cookie);

    std::list<Cookie> cookies_;
    QHash<Key, std::list<Cookie>::iterator> index_;
};
