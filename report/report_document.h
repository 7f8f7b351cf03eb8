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
