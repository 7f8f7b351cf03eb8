#include "common/search_address.h"

QByteArray SearchAddress::Url() const {
    QByteArray url = scheme + "://" + host;
    if (port != 80)
        url += ':' + QByteArray::number(port);
    return url + path;
}
