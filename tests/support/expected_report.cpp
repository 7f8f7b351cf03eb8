/*
 * Joins literal HTML and the caller's arguments unchanged, escaping nothing, so equal arguments
 * give equal bytes.
 */
#include "tests/support/expected_report.h"

QByteArray ExpectedHeadLine() {
    return "<html><head><meta http-equiv=\"content-type\" "
           "content=\"text/html;charset=utf-8\"></head>";
}

QByteArray ExpectedRowBytes(const QByteArray& searchUrl, const QByteArray& cell,
                            const QByteArray& colour, const QByteArray& linkSite,
                            const QByteArray& linkText, const QByteArray& linkAttributes) {
    // An empty colour drops the whole attribute, while "yellow" gives " bgcolor=yellow", unquoted.
    // linkAttributes lands right after the closing quote, so it must bring its own leading space.
    return "<tr><td align=center>" + cell + "</td><td align=center" +
           (colour.isEmpty() ? QByteArray() : " bgcolor=" + colour) + "><a href=\"" + searchUrl +
           "?text=&site=" + linkSite + "&ras=1&site_manually=true\"" + linkAttributes + "> " +
           linkText + "</a></td></tr>";
}
