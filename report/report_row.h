#pragma once

#include "common/index_verdict.h"
#include "common/search_address.h"

#include <QByteArray>
#include <QByteArrayView>

// The fixed lines of the report and the row line of one site, without their
// line breaks. Pure: no file, no environment.

// The 85-byte head line: html start, head with the content-type meta, head end.
QByteArray ReportHeadLine();
QByteArray ReportTableLine();   // "<table border=1>"
QByteArray ReportClosingLine(); // "</table>"

// " bgcolor=yellow", " bgcolor=FF8264" or nothing.
QByteArray VerdictColourAttribute(TIndexVerdict verdict);

// One table row: the site, and a link to the site's search page whose text is
// one space and the result line, coloured by the verdict. The site and the
// result line are escaped wherever they stand, so pasted markup stays text.
QByteArray ReportRow(const QByteArray& site, TIndexVerdict verdict, const QByteArray& resultLine,
                     const SearchAddress& address);

// Whether line (without its break) is a row as ReportRow writes it: it begins
// and ends the row, and holds no markup but the row's own, for every other
// '<' in a row is escaped. A line with any other tag did not come from
// ReportRow, and only the browser's reading of the whole file can tell where
// it belongs.
bool IsReportRow(QByteArrayView line);

// The rows of a report text: its lines that begin a table row.
int CountReportRows(QByteArrayView text);
