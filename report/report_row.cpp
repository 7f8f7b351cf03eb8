#include "report/report_row.h"

#include "report/html_escape.h"

QByteArray ReportHeadLine() {
    return QByteArrayLiteral("<html><head><meta http-equiv=\"content-type\" "
                             "content=\"text/html;charset=utf-8\"></head>");
}

QByteArray ReportTableLine() {
    return QByteArrayLiteral("<table border=1>");
}

QByteArray ReportClosingLine() {
    return QByteArrayLiteral("</table>");
}

QByteArray VerdictColourAttribute(TIndexVerdict verdict) {
    switch (verdict) {
    case ivOnePage:
        return QByteArrayLiteral(" bgcolor=yellow");
    case ivNothingFound:
        return QByteArrayLiteral(" bgcolor=FF8264");
    case ivOther:
        break;
    }
    return {};
}

QByteArray ReportRow(const QByteArray& site, TIndexVerdict verdict, const QByteArray& resultLine,
                     const SearchAddress& address) {
    const QByteArray shownSite = EscapeHtml(site);
    QByteArray row;
    row.reserve(160 + 2 * shownSite.size() + resultLine.size() + resultLine.size() / 4);
    row += "<tr><td align=center>";
    row += shownSite;
    row += "</td><td align=center";
    row += VerdictColourAttribute(verdict);
    row += "><a href=\"";
    // The request's own query, but without its region and with the site
    // escaped, as everything in the document is.
    row += SiteSearchQuery(address, shownSite, SearchRegion::LeftOut);
    row += "\"> ";
    row += EscapeHtml(resultLine);
    row += "</a></td></tr>";
    return row;
}
