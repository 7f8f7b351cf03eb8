#include "report/report_row.h"

#include "report/html_escape.h"

#include <algorithm>
#include <iterator>

namespace {

// The row's markup, written by ReportRow and recognised by IsReportRow.
constexpr QByteArrayView kRowStart = "<tr>";
constexpr QByteArrayView kRowEnd = "</tr>";
constexpr QByteArrayView kCellStart = "<td align=center";
constexpr QByteArrayView kCellEnd = "</td>";
constexpr QByteArrayView kLinkStart = "<a href=\"";
constexpr QByteArrayView kLinkEnd = "</a>";

} // namespace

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
    row.append(kRowStart).append(kCellStart).append('>').append(shownSite).append(kCellEnd);
    row.append(kCellStart).append(VerdictColourAttribute(verdict)).append('>').append(kLinkStart);
    // The request's own query, but without its region and with the site
    // escaped, as everything in the document is.
    row += SiteSearchQuery(address, shownSite, SearchRegion::LeftOut);
    row += "\"> ";
    row += EscapeHtml(resultLine);
    row.append(kLinkEnd).append(kCellEnd).append(kRowEnd);
    return row;
}

bool IsReportRow(QByteArrayView line) {
    if (!line.startsWith(kRowStart) || !line.endsWith(kRowEnd))
        return false;
    static constexpr QByteArrayView kTags[] = {kRowStart, kRowEnd,    kCellStart,
                                               kCellEnd,  kLinkStart, kLinkEnd};
    for (qsizetype at = line.indexOf('<'); at >= 0; at = line.indexOf('<', at + 1)) {
        const QByteArrayView rest = line.sliced(at);
        if (std::none_of(std::begin(kTags), std::end(kTags),
                         [rest](QByteArrayView tag) { return rest.startsWith(tag); }))
            return false;
    }
    return true;
}

int CountReportRows(QByteArrayView text) {
    // A row begins a line: the text's first, or one after a CR LF.
    static const QByteArray kRowAfterBreak = "\r\n" + kRowStart.toByteArray();
    int rows = text.startsWith(kRowStart) ? 1 : 0;
    for (qsizetype at = text.indexOf(kRowAfterBreak); at >= 0;
         at = text.indexOf(kRowAfterBreak, at + 2))
        ++rows;
    return rows;
}
