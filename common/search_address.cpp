#include "common/search_address.h"

QByteArray SearchAddress::Url() const {
    QByteArray url = scheme + "://" + host;
    if (port != 80)
        url += ':' + QByteArray::number(port);
    return url + path;
}

SearchAddress LoopbackSearchAddress(quint16 port) {
    return SearchAddress{"http", "127.0.0.1", port, "/yandsearch"};
}
