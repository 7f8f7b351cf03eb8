#include "report/report_pacing.h"

#include "report/report_row.h"

#include <algorithm>

namespace {

PacingStep StepOf(PacingStep::Kind kind) {
    PacingStep step;
    step.kind = kind;
    return step;
}

} // namespace

PacingStep ReportPacing::Show(bool sameFile, const QByteArray& text, ReportChange change,
                              PageState page) {
    const bool samePage = sameFile && known_.text.size > 0;
    fileGiven_ = true;
    const ReportUpdate update =
        DecideReportUpdate(known_.text, text, samePage ? change : ReportChange::Rewritten);
    switch (update.kind) {
    case ReportUpdate::Kind::Nothing:
        // The same as what is known, unless the bytes before the last line
        // changed against the caller's word; what is known then is the text.
        known_.text = update.shown;
        return {};
    case ReportUpdate::Kind::AppendRows:
        known_ = {update.shown, known_.rows + update.rowCount};
        out_.waiting += update.rows;
        out_.waitingRows += update.rowCount;
        return SendPending(page);
    case ReportUpdate::Kind::Reload:
        break;
    }
    // Counted once per load, which reads the whole file anyway.
    known_ = {update.shown, CountReportRows(text)};
    return LoadWhole();
}

PacingStep ReportPacing::LoadFinished(bool ok, PageState page) {
    // The page reports the end of a load a moment after the fact, and loads
    // asked for in quick succession may end as one; when it is no longer
    // loading by then, every load asked for has ended.
    loads_ = {page.loading ? std::max(0, loads_.unfinished - 1) : 0, ok};
    // A renderer that finishes a load can show the report.
    if (ok)
        rendererEndsInARow_ = 0;
    if (PageSettled(page)) {
        // Rows that came while the file loaded.
        return SendPending(page);
    }
    if (loads_.unfinished == 0 && !ok) {
        // Unsure what the page holds: the next Show loads anew.
        known_ = {};
    }
    return {};
}

PacingStep ReportPacing::AdditionAnswered(quint64 generation, bool added, PageState page) {
    // An answer from a page that a load has since replaced concerns nothing
    // the view holds.
    if (generation != generation_)
        return {};
    out_.additionOut = false;
    // Rows that came meanwhile go next; but when the page was not what it
    // seemed, the whole file, which holds every row given.
    if (added)
        return SendPending(page);
    return LoadWhole();
}

PacingStep ReportPacing::RendererEnded() {
    ++generation_;
    out_.additionOut = false;
    if (!fileGiven_) {
        known_ = {};
        return {};
    }
    // The page the renderer leaves is grey: the file, which holds every row
    // given, is loaded again at once, also when no next site will come.
    if (++rendererEndsInARow_ < kRendererEndsBeforeGivingUp)
        return LoadWhole();
    // A renderer that cannot run would end at every load, for good: the
    // next report is loaded anew, as for any page that holds nothing.
    known_ = {};
    if (told_)
        return {};
    told_ = true;
    return StepOf(PacingStep::Kind::TellCannotShow);
}

bool ReportPacing::PageSettled(PageState page) const {
    return loads_.unfinished == 0 && loads_.lastOk && !page.loading && page.showsFile;
}

PacingStep ReportPacing::LoadWhole() {
    // The browser reads the file itself, after this returns, and before the
    // next site's write, as a rule; should it read a later version, the page
    // then holds other rows than the view believes, the next addition is
    // refused, and the file is loaded again.
    ++generation_;
    out_ = {.waiting = {}, .waitingRows = 0, .rowsOnceIn = known_.rows, .additionOut = false};
    loads_ = {loads_.unfinished + 1, false};
    return StepOf(PacingStep::Kind::Load);
}

PacingStep ReportPacing::SendPending(PageState page) {
    if (out_.additionOut || out_.waitingRows == 0 || !PageSettled(page))
        return {};
    PacingStep step = StepOf(PacingStep::Kind::AddRows);
    step.rows = out_.waiting;
    step.rowsBefore = out_.rowsOnceIn;
    step.rowsAfter = out_.rowsOnceIn + out_.waitingRows;
    step.generation = generation_;
    out_ = {.waiting = {}, .waitingRows = 0, .rowsOnceIn = step.rowsAfter, .additionOut = true};
    return step;
}

QString CannotShowReportText(const QString& reportPath) {
    return QStringLiteral("The report view cannot show the report. The report is in \"%1\".")
        .arg(reportPath);
}
