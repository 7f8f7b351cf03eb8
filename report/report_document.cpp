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

std::optional<FileFailure> WriteReport(const LineList& document, const QByteArray& path) {
    // The line list already holds its CR LF text form, so a write costs one
    // system call however many rows the run has produced.
    return WriteWholeFile(path, document.Text(), FileWriteMode::SharedFolder);
}

std::optional<FileFailure> EndReport(LineList& document, const QByteArray& path) {
    document.Add(ReportClosingLine());
    return WriteReport(document, path);
}

std::optional<FileFailure> WriteReport(const LineList& document, const QByteArray& path,
                                       ReportFileState& state) {
    const QByteArray& text = document.Text();
    // Within one generation the document only grows at its end, so the
    // bytes the last write put in the file are still its first ones.
    const qsizetype kept = document.Generation() == state.generation && text.size() >= state.written
                               ? state.written
                               : 0;
    const std::optional<FileFailure> failure =
        WriteFileChanges(path, text, kept, state.stamp, FileWriteMode::SharedFolder);
    state.generation = document.Generation();
    state.written = failure ? 0 : text.size();
    return failure;
}

std::optional<FileFailure> EndReport(LineList& document, const QByteArray& path,
                                     ReportFileState& state) {
    document.Add(ReportClosingLine());
    return WriteReport(document, path, state);
}

QByteArray ReportFileName() {
    return TempFolderPath() + "rivezavirirozo.html";
}
