#include "report/report_document.h"

#include "common/platform.h"
#include "report/report_row.h"

void BeginReport(LineList& document) {
    document.Clear();
    document.Add(ReportHeadLine());
    document.Add(ReportTableLine());
}

void AddReportRow(LineList& document, const QByteArray& site, TIndexVerdict verdict,
                  const QByteArray& resultLine, const SearchAddress& address) {
    document.Add(ReportRow(site, verdict, resultLine, address));
}

void WriteReport(const LineList& document) {
    // The line list already holds its CR LF text form, so a write costs one
    // system call however many rows the run has produced.
    WriteWholeFile(ReportFileName(), document.Text(), FileWriteMode::SharedFolder);
}

void EndReport(LineList& document) {
    document.Add(ReportClosingLine());
    WriteReport(document);
}

QByteArray ReportFileName() {
    return TempFolderPath() + "rivezavirirozo.html";
}
