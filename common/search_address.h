#pragma once

#include <QByteArray>

// Where the search requests go and where the report's links point: one value
// for both, so they can never disagree. The program only ever uses
// kYandexSearch; everything that talks to the service takes the address as a
// value so that tests can aim it at a loopback server.
struct SearchAddress {
    QByteArray scheme;
    QByteArray host;
    quint16 port;
    QByteArray path;

    // "http://host/path"; the port is written only when it is not 80.
    QByteArray Url() const;
};

inline const SearchAddress kYandexSearch{"http", "yandex.ru", 80, "/yandsearch"};

// A loopback stand-in for the search service on the given port.
SearchAddress LoopbackSearchAddress(quint16 port);
