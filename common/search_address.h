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
