#pragma once

#include "report/report_update.h"

#include <QByteArray>
#include <QString>

// How the view keeps up with the report: what its page holds, the one
// addition out in the page, the rows that wait behind it, when the file is
// loaded whole and what follows when the page's renderer ends. The view hands
// on what happens (a report to show, a load's end, the page's answer to an
// addition, the renderer's end) with what its page says of itself at that
// moment, and carries out the step it gets back.
//
// Loading the whole report again costs the browser time in proportion to its
// rows, for every site of a run. So when the report is the text the view has
// plus new rows at the end, the rows go to the page in place; for any other
// change, or while it cannot be sure what the page holds, the file is loaded
// anew. One addition at a time is out in the page: rows that come while it
// runs wait, and go together in the next one, so a page that takes longer per
// addition than the run's pace falls behind by no more than one addition.

// What the page says of itself when an event is handed on.
struct PageState {
    // A load is under way.
    bool loading = false;
    // Its address is the file last given to the view.
    bool showsFile = false;
};

struct PacingStep {
    enum class Kind {
        Nothing,
        // Load the file last given, whole.
        Load,
        // Give the page's script rows, rowsBefore and rowsAfter
        // (append_rows.h); its answer is handed back with generation.
        AddRows,
        // The page's renderer keeps ending before any load is done: the view
        // cannot show the report, and stops trying until the next report. Tell
        // the user, once.
        TellCannotShow,
    };
    Kind kind = Kind::Nothing;
    QByteArray rows;
    int rowsBefore = 0;
    int rowsAfter = 0;
    quint64 generation = 0;
};

// Renderer ends in a row, without a load done between them, after which the
// view no longer loads the file again by itself.
inline constexpr int kRendererEndsBeforeGivingUp = 3;

class ReportPacing {
public:
    // A report to show: text as it was just written; change how it stands to
    // the text given last time; sameFile whether it is the file given last
    // time. page is what the page says once the view has taken the file as the
    // one it shows.
    PacingStep Show(bool sameFile, const QByteArray& text, ReportChange change, PageState page);
    // The page reports that a load has ended, well or not.
    PacingStep LoadFinished(bool ok, PageState page);
    // The page's answer to the addition sent with generation: whether the rows
    // are in.
    PacingStep AdditionAnswered(quint64 generation, bool added, PageState page);
    // The page's renderer has ended (crashed, killed, out of memory): its page
    // holds nothing and answers nothing.
    PacingStep RendererEnded();

    // Whether the page is still the one that the addition sent with
    // generation went to: no load asked for and no renderer end since.
    bool SentToThisPage(quint64 generation) const { return generation == generation_; }
    // Loads asked for whose end the page has not reported yet.
    int LoadsUnfinished() const { return loads_.unfinished; }

private:
    // What the page holds once every row given to the view is in: the text
    // (its size and last line) and its rows. Nothing until the first Show,
    // and again once the page may hold anything else.
    struct Known {
        ShownReport text;
        int rows = 0;
    };
    // The rows on their way to the page: those given to the view and not yet
    // sent, the rows the page holds once what has been sent is in, and
    // whether an addition is out, its answer not back yet.
    struct Out {
        QByteArray waiting;
        int waitingRows = 0;
        int rowsOnceIn = 0;
        bool additionOut = false;
    };
    // Loads asked for whose end the page has not yet reported, and how the
    // last one ended.
    struct Loads {
        int unfinished = 0;
        bool lastOk = false;
    };

    bool PageSettled(PageState page) const;
    PacingStep LoadWhole();
    PacingStep SendPending(PageState page);

    Known known_;
    Out out_;
    Loads loads_;
    bool fileGiven_ = false;
    // Raised at every load and renderer end, so that an answer from the page
    // to an addition can tell whether the page it was sent to is still the
    // one shown.
    quint64 generation_ = 0;
    int rendererEndsInARow_ = 0;
    bool told_ = false;
};

// What the view says when it cannot show the report, given the report file's
// path as the user would type it.
QString CannotShowReportText(const QString& reportPath);
