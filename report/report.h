// The report: the HTML document built in the report box and rewritten after
// every site, and the view that shows it.
//
// report_document.h  BeginReport / AddReportRow / WriteReport / EndReport on a
//                    line list, and the file they write (ReportFileName)
// report_row.h       the document's lines as pure byte builders
// html_escape.h      the four characters that would otherwise be markup
// report_view.h      the HTML view (TWebBrowser) and ShowReport
// report_update.h    how the view goes from the page it shows to the file now:
//                    new rows added in place, or the whole file loaded again
#pragma once

#include "report/report_document.h"
#include "report/report_view.h"
