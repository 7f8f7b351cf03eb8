/*
 * Joins an address's parts into plain bytes, then appends the query to them.
 */
#include "common/search_address.h"

QByteArray SearchAddress::Url() const {
    QByteArray url = scheme + "://" + host;
    if (port != 80)
        url += ':' + QByteArray::number(port);
    // No slash is added here, so path must begin with its own.
    return url + path;
}

QByteArray SiteSearchQuery(const SearchAddress& address, const QByteArray& site,
                           SearchRegion region) {
    QByteArray query = address.Url() + "?text=&site=" + site + "&ras=1&site_manually=true";
    if (region == SearchRegion::Sent)
        query += "&lr=0";
    return query;
}
