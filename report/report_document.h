// The report (report/): the HTML document built in the report box and
// rewritten after every site, and the view that shows it. Two libraries: the
// document (Qt Core only) and the view (Qt WebEngine).
//
// report_document.h  BeginReport / AddReportRow / WriteReport / EndReport on a
//                    line list, and the file they write (ReportFileName)
// report_row.h       the document's lines as pure byte builders
// html_escape.h      the four characters that would otherwise be markup
// report_update.h    how the view goes from the page it shows to the file now:
//                    new rows added in place, or the whole file loaded again
// report_view.h      the HTML view (TWebBrowser) and ShowReport
// report_navigation.h where the view's page may go
#pragma once

#include "common/index_verdict.h"
#include "common/line_list.h"
#include "common/search_address.h"

#include <QByteArray>

// The report document lives in the report box (a line list) and is written
// whole to ReportFileName() after every site.

void BeginReport(LineList& document);
void AddReportRow(LineList& document, const QByteArray& site, TIndexVerdict verdict,
                  const QByteArray& resultLine, const SearchAddress& address = kYandexSearch);
// Throws EFCreateError or EWriteError; the document is unchanged either way.
void WriteReport(const LineList& document);
// Adds the closing line, then writes; throws like WriteReport.
void EndReport(LineList& document);
QByteArray ReportFileName();
