#pragma once

#include "report/report_document.h"

#include <QByteArray>

// The rows the report's benchmarks grow their documents with: site i, its
// verdicts in turn, and a result line as the service sends it (UTF-8, about
// the usual length).
inline const QByteArray kSampleResultLine =
    "\xd0\x9d\xd0\xb0\xd1\x88\xd0\xbb\xd0\xbe\xd1\x81\xd1\x8c 2 "
    "\xd1\x82\xd1\x8b\xd1\x81. "
    "\xd1\x80\xd0\xb5\xd0\xb7\xd1\x83\xd0\xbb\xd1\x8c\xd1\x82\xd0\xb0"
    "\xd1\x82\xd0\xbe\xd0\xb2";

inline void AddSampleSite(LineList& document, int i) {
    AddReportRow(document, "site" + QByteArray::number(i) + ".example.ru",
                 static_cast<TIndexVerdict>(i % 3), kSampleResultLine);
}

// A new run's report, as a run leaves it after `rows` sites.
inline void FillSampleReport(LineList& document, int rows) {
    BeginReport(document);
    for (int i = 0; i < rows; ++i)
        AddSampleSite(document, i);
}
