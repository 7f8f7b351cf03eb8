#pragma once

#include "common/file_failure.h"
#include "common/index_verdict.h"
#include "common/line_list.h"
#include "common/platform.h"
#include "common/search_address.h"

#include <QByteArray>

#include <optional>

// The report document lives in the report box (a line list) and is written
// to ReportFileName() after every site: afterwards the file holds the whole
// document, byte for byte.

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

// What a writer of the report keeps from one write to the next: which
// document it wrote, how much of it, and how the file stood afterwards. A run
// only adds rows, so a file still as the last write left it needs only the
// bytes from where that write ended.
struct ReportFileState {
    quint64 generation = 0; // the document's (LineList::Generation)
    qsizetype written = 0;  // the document's size at that write
    std::optional<FileStamp> stamp;
};

// WriteReport and EndReport for a writer that keeps state between its
// writes: the file ends exactly as after a whole write, but where it is still
// the one this state's last write left, and the document has only grown
// since, only what was added is written. Anything else (a new run's document,
// a file another program changed, replaced or cut, a failed write before) is
// written whole.
[[nodiscard]] std::optional<FileFailure>
WriteReport(const LineList& document, const QByteArray& path, ReportFileState& state);
[[nodiscard]] std::optional<FileFailure> EndReport(LineList& document, const QByteArray& path,
                                                   ReportFileState& state);
QByteArray ReportFileName();
