#pragma once

#include "common/file_failure.h"
#include "common/index_verdict.h"
#include "common/line_list.h"
#include "common/search_address.h"

#include <QByteArray>

#include <optional>

// The report document lives in the report box (a line list) and is written
// whole to ReportFileName() after every site.

void BeginReport(LineList& document);
void AddReportRow(LineList& document, const QByteArray& site, TIndexVerdict verdict,
                  const QByteArray& resultLine, const SearchAddress& address = kYandexSearch);
// Writes the document whole to path (ReportFileName(), worked out once by the
// caller, which shows that same file). No value on success; the document is
// unchanged either way.
[[nodiscard]] std::optional<FileFailure> WriteReport(const LineList& document,
                                                     const QByteArray& path);
// Adds the closing line, then writes like WriteReport.
[[nodiscard]] std::optional<FileFailure> EndReport(LineList& document, const QByteArray& path);
QByteArray ReportFileName();
