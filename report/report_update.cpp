#include "report/report_update.h"

#include "report/report_row.h"

#include <QByteArrayView>

namespace {

constexpr QByteArrayView kLineEnd = "\r\n";

} // namespace

ReportChange ReportChangeAtSite(qint32 index) {
    return index > 0 ? ReportChange::Extended : ReportChange::Rewritten;
}

ShownReport ShownReportOf(const QByteArray& text) {
    ShownReport shown;
    shown.size = text.size();
    if (text.size() < kLineEnd.size())
        return shown;
    // The break that ends the line before the last one; a last line without
    // its own break is kept whole, and then never continued.
    const qsizetype before = QByteArrayView(text).first(text.size() - 1).lastIndexOf('\n');
    shown.lastLine = text.sliced(before + 1);
    return shown;
}

ReportUpdate DecideReportUpdate(const ShownReport& shown, const QByteArray& current,
                                ReportChange change) {
    ReportUpdate update;
    update.shown = ShownReportOf(current);
    if (change != ReportChange::Extended || shown.size == 0 || current.size() < shown.size)
        return update;
    // Where the text the view has ends, its last line must still stand, whole:
    // a cheap check that the caller's word holds, in proportion to one row.
    const qsizetype lastStart = shown.size - shown.lastLine.size();
    if (!shown.lastLine.endsWith(kLineEnd) ||
        QByteArrayView(current).sliced(lastStart, shown.lastLine.size()) != shown.lastLine)
        return update;
    if (current.size() == shown.size) {
        update.kind = ReportUpdate::Kind::Nothing;
        return update;
    }
    const QByteArrayView added = QByteArrayView(current).sliced(shown.size);
    // The browser reads the file as UTF-8, as its head says; a decoder of our
    // own could replace broken sequences differently, so those go to it.
    if (!added.endsWith(kLineEnd) || !added.isValidUtf8())
        return update;
    int rows = 0;
    for (qsizetype start = 0; start < added.size();) {
        const qsizetype end = added.indexOf(kLineEnd, start);
        if (!IsReportRow(added.sliced(start, end - start)))
            return update;
        ++rows;
        start = end + kLineEnd.size();
    }
    update.kind = ReportUpdate::Kind::AppendRows;
    update.rows = added.toByteArray();
    update.rowCount = rows;
    return update;
}
