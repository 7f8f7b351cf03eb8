#pragma once

#include <QByteArray>

// What the view must do to go from the report text it shows to the file's
// current text. A run only ever adds rows at the end, so the page it shows can
// usually take the new rows in place of a reload of the whole document; any
// other change needs the reload.
struct TReportUpdate {
    enum class Kind {
        // The file is what the view shows.
        Nothing,
        // The file is the shown text followed by whole row lines, all valid
        // UTF-8: rows holds them as they stand, CR LF included.
        AppendRows,
        // Anything else: a new run's report, a shrunk or partly written file,
        // a line that is not a row (the closing line).
        Reload,
    };
    Kind kind = Kind::Reload;
    QByteArray rows;
    int rowCount = 0;
};

TReportUpdate DecideReportUpdate(const QByteArray& shown, const QByteArray& current);

// The rows of a report text: its lines that begin a table row.
int CountReportRows(const QByteArray& text);
