#include "report/report_update.h"

#include <QByteArrayView>

namespace {

constexpr QByteArrayView kLineEnd = "\r\n";

// The markup a row line may hold: the tags the row builder writes. Every other
// '<' in a report row is escaped, so a line with any other tag did not come
// from the row builder, and only the browser's reading of the whole file can
// tell where it belongs.
bool OnlyRowMarkup(QByteArrayView line) {
    static constexpr QByteArrayView kTags[] = {"<tr>",  "</tr>",      "<td align=center",
                                               "</td>", "<a href=\"", "</a>"};
    for (qsizetype at = line.indexOf('<'); at >= 0; at = line.indexOf('<', at + 1)) {
        const QByteArrayView rest = line.sliced(at);
        bool known = false;
        for (const QByteArrayView tag : kTags)
            known = known || rest.startsWith(tag);
        if (!known)
            return false;
    }
    return true;
}

bool IsRowLine(QByteArrayView line) {
    return line.startsWith("<tr>") && line.endsWith("</tr>") && OnlyRowMarkup(line);
}

} // namespace

TReportUpdate DecideReportUpdate(const QByteArray& shown, const QByteArray& current) {
    TReportUpdate update;
    if (shown.isEmpty())
        return update;
    if (current == shown) {
        update.kind = TReportUpdate::Kind::Nothing;
        return update;
    }
    if (!shown.endsWith(kLineEnd) || !current.startsWith(shown))
        return update;
    const QByteArrayView added = QByteArrayView(current).sliced(shown.size());
    // The browser reads the file as UTF-8, as its head says; a decoder of our
    // own could replace broken sequences differently, so those go to it.
    if (!added.endsWith(kLineEnd) || !added.isValidUtf8())
        return update;
    int rows = 0;
    for (qsizetype start = 0; start < added.size();) {
        const qsizetype end = added.indexOf(kLineEnd, start);
        if (!IsRowLine(added.sliced(start, end - start)))
            return update;
        ++rows;
        start = end + kLineEnd.size();
    }
    update.kind = TReportUpdate::Kind::AppendRows;
    update.rows = added.toByteArray();
    update.rowCount = rows;
    return update;
}

int CountReportRows(const QByteArray& text) {
    int rows = text.startsWith("<tr>") ? 1 : 0;
    for (qsizetype at = text.indexOf("\r\n<tr>"); at >= 0; at = text.indexOf("\r\n<tr>", at + 2))
        ++rows;
    return rows;
}
