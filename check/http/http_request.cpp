#include "check/http/http_request.h"

std::optional<RequestTarget> SplitRequestAddress(QByteArray address) {
    address.replace('\\', '/');
    const qsizetype hash = address.indexOf('#');
    if (hash >= 0)
        address.truncate(hash);

    static const QByteArray kScheme = "http://";
    if (!address.startsWith(kScheme))
        return std::nullopt;
    address.remove(0, kScheme.size());

    qsizetype authorityEnd = address.size();
    for (const char stop : {'/', '?'}) {
        const qsizetype at = address.indexOf(stop);
        if (at >= 0 && at < authorityEnd)
            authorityEnd = at;
    }
    const QByteArray authority = address.left(authorityEnd);
    RequestTarget request;
    request.target = address.mid(authorityEnd);
    if (request.target.isEmpty() || request.target.startsWith('?'))
        request.target.prepend('/');

    const qsizetype colon = authority.indexOf(':');
    request.host = colon < 0 ? authority : authority.left(colon);
    if (colon >= 0) {
        const QByteArray port = authority.mid(colon + 1);
        bool ok = false;
        const uint number = port.toUInt(&ok);
        if (!ok || number == 0 || number > 65535 || port.startsWith('+'))
            return std::nullopt;
        request.port = static_cast<quint16>(number);
    }
    if (request.host.isEmpty())
        return std::nullopt;
    return request;
}

QByteArray RequestHead(const RequestTarget& request, const QByteArray& cookies) {
    QByteArray head = "GET " + request.target + " HTTP/1.1\r\n" + "Content-Type: text/html\r\n" +
                      "Host: " + request.host + "\r\n" + "Accept: text/html, */*\r\n" +
                      "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
    if (!cookies.isEmpty())
        head += "Cookie: " + cookies + "\r\n";
    head += "\r\n";
    return head;
}
