// Driving the real window over a site list the way the user does, and reading
// what a run leaves: the sites the stand-in server was asked about and the
// report file's rows.
#pragma once

#include "app/main_window.h"
#include "common/search_address.h"
#include "tests/support/scripted_server.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// A search page of nine lines whose eighth line is resultLine, with CR LF
// breaks.
QByteArray SearchPage(const QByteArray& resultLine);

// A handler for the scripted server that answers every request at once, with
// a 200 reply whose body is body.
ScriptedServer::Handler AnswerEachAtOnce(const QByteArray& body);

// The site a request head of the window's query asked about, exactly as sent;
// "<unexpected request: ...>" for a head of another form.
QByteArray SiteOf(const QByteArray& requestHead);
// The sites of the server's requests, in order.
QList<QByteArray> SitesQueried(const ScriptedServer& server);

// The report file's lines, without their CR LF.
QList<QByteArray> ReportLines(const QByteArray& report);
// The sites of the report's rows, in order.
QList<QByteArray> RowSites(const QByteArray& report);
// The report row a site gets: colour is "", "yellow" or "FF8264".
QByteArray ExpectedRow(const SearchAddress& address, const QByteArray& site,
                       const QByteArray& colour, const QByteArray& resultLine);

// Shows the window and waits until it is on screen; returns whether it is.
bool ShowWindow(QWidget& window);

// Whether no run and no tick is in progress.
bool RunFinished(const TForm1& form);

// Presses the start button over the list and the delay in the boxes, then
// lets the timer fall due every periodMs. Returns whether the run started.
bool StartRun(TForm1& form, quint32 periodMs);

// Types the sites (one per line) and a delay of one second and presses the
// start button. Returns whether the run started.
bool StartRunOver(TForm1& form, const QByteArray& sites);
// Waits until the run has finished or timeoutMs has passed; returns whether
// it finished.
bool AwaitRunFinished(const TForm1& form, int timeoutMs);
// Both: starts a run over the sites and waits for its end.
bool RunOver(TForm1& form, const QByteArray& sites, int timeoutMs);

// Presses the start button with a delay so long that the timer never ticks
// by itself; the test then delivers the ticks with RunTick. Returns whether
// the run started.
bool StartRunByHand(TForm1& form, const QByteArray& sites);
// Delivers one tick and waits until it and any message it shows have ended.
bool RunTick(TForm1& form, int timeoutMs = 60000);
// Delivers one tick, waits until it has ended and returns the caption the
// start button showed during it; a null string when it did not end.
QString RunTickCaption(TForm1& form, int timeoutMs = 60000);

// Records every caption the start button shows, in order, starting with the
// one it shows now.
class CaptionRecorder {
public:
    explicit CaptionRecorder(const TButton* button);
    const QStringList& Captions() const { return captions_; }

private:
    QObject context_;
    QStringList captions_;
};
