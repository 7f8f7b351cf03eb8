// The window runs on the one UI thread. A tick starts the site's query and
// returns to the event loop; the query's completion carries out the rest of
// the tick, so the window stays usable while a request is out.
#pragma once

#include "app/components/tbutton.h"
#include "app/components/tedit.h"
#include "app/components/tlabel.h"
#include "app/components/tmemo.h"
#include "app/components/tpanel.h"
#include "app/components/ttimer.h"
#include "check/http/http_client.h"
#include "common/search_address.h"
#include "report/report_document.h"
#include "report/report_view.h"

#include <QByteArray>
#include <QWidget>

// The one window. The run keeps its whole state in the window's components:
// the run index in Timer1's Tag, the period in its Interval, the running
// state in its Enabled, the progress in Button10's Caption, the site list,
// the latest response and the report as the lines of Memo2, Memo9 and Memo8.
// Members are public so that the window can be driven like the user does.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    // address: where the queries go and the report's links point; by default
    // Yandex web search, and any other search address works the same.
    explicit TForm1(const SearchAddress& address = kYandexSearch, QWidget* parent = nullptr);
    ~TForm1() override;

    TPanel* Panel3;
    THiddenMemo* Memo8; // the report document
    TButton* Button10;
    TWebBrowser* WebBrowser1;
    THiddenMemo* Memo9; // the latest search response
    TIdHTTP* IdHTTP1;
    TTimer* Timer1;
    TMemo* Memo2; // the site list
    TLabel* Label1;
    TEdit* Edit1; // the delay in seconds
    TLabel* Label2;

    // Begins a run: the delay, the period, the disabled button, the report's
    // opening lines, the timer.
    void Button10Click(QObject* Sender);
    // One site of the run. The query completes later, from the event loop, so
    // the window stays usable meanwhile; a tick falling due before the
    // current one has ended is kept and run once, right after it.
    void Timer1Timer(QObject* Sender);

    // From the tick's start until its last step and any failure message it
    // shows are done.
    bool TickInProgress() const { return tickInProgress_; }

protected:
    bool focusNextPrevChild(bool next) override;

private:
    void StartTick();
    void FinishTick(qint32 index, const QByteArray& site);
    void FinishRun(const QByteArray& reportPath);
    void EndTick();

    SearchAddress address_;
    // What the last write of the report left in its file, so that the next
    // one writes only the new rows.
    ReportFileState reportFile_;
    bool tickInProgress_ = false;
    bool tickPending_ = false;
};

// The program's one window, from its creation at start-up to the end.
extern TForm1* Form1;

// Button10's caption while no run is in progress.
inline constexpr char16_t kIdleCaption[] = u"Запустить проверку по Я";
