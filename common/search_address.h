#pragma once

#include <QByteArray>

// Where the search requests go and where the report's links point: one value
// for both, so they can never disagree. The program only ever uses
// kYandexSearch; everything that talks to the service takes the address as a
// value, so the same code runs against any stand-in for the service.
struct SearchAddress {
    QByteArray scheme;
    QByteArray host;
    quint16 port;
    QByteArray path;

    // "http://host/path"; the port is written only when it is not 80.
    QByteArray Url() const;
};

inline const SearchAddress kYandexSearch{"http", "yandex.ru", 80, "/yandsearch"};

// Whether a site's search query ends with the region key: the request sends
// "&lr=0", the report's link leaves it out.
enum class SearchRegion {
    Sent,
    LeftOut,
};

// One site's search query: the address's Url(), "?text=&site=", site,
// "&ras=1&site_manually=true" and, when the region is sent, "&lr=0"; nothing
// is encoded, so site goes out as it is given (the report's link gives it
// escaped).
QByteArray SiteSearchQuery(const SearchAddress& address, const QByteArray& site,
                           SearchRegion region);
