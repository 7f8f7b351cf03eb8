#pragma once

#include <QByteArray>

// What the view must do to go from the report text it has been given to the
// report's current text. A run only ever adds rows at the end, so the page it
// shows can usually take the new rows in place of a reload of the whole
// document; any other change needs the reload.
//
// The decision never looks at the text the view already has: the caller says
// whether the current text continues it, and the view keeps only its size
// and its last line, so that the work per site is in proportion to the rows
// added, however long the report has grown.

// How the text handed to the view stands to the text handed to it last time.
enum class ReportChange {
    // Anything may have changed: a new run's report, say.
    Rewritten,
    // The same text with lines added at its end, and nothing else changed.
    Extended,
};

// What the view knows of the text it has been given: its size and its last
// line, CR LF included. Empty when it has been given none.
struct ShownReport {
    qsizetype size = 0;
    QByteArray lastLine;
};

// How the report shown after the site at index of a run stands to the one
// shown at the site before. A run's first row starts its report; each later
// one adds to what the view had at the site before, for the index moves on
// only past a shown row.
ReportChange ReportChangeAtSite(qint32 index);

ShownReport ShownReportOf(const QByteArray& text);

struct ReportUpdate {
    enum class Kind {
        // The text is what the view has.
        Nothing,
        // The text is what the view has followed by whole row lines, all
        // valid UTF-8: rows holds them as they stand, CR LF included.
        AppendRows,
        // Anything else: a rewritten report, a shrunk or partly written text,
        // a line that is not a row (IsReportRow; the closing line, say).
        Reload,
    };
    Kind kind = Kind::Reload;
    QByteArray rows;
    int rowCount = 0;
    // What the view knows of the text once it has done as told.
    ShownReport shown;
};

ReportUpdate DecideReportUpdate(const ShownReport& shown, const QByteArray& current,
                                ReportChange change);
