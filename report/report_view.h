#pragma once

#include "report/report_update.h"

#include <QByteArray>
#include <QUrl>
#include <QWebEngineView>

#include <functional>
#include <memory>

// The HTML view of the report. It shows no document until the first
// ShowReport. A link followed in the report opens in the user's web browser;
// the view itself keeps showing the report.
//
// The report file lies in a folder that other users may share, so the view
// treats it as a page from elsewhere: the page's own scripts do not run, it
// may read no other local file and nothing from the network, and it goes to
// no address but the file itself (report_navigation.h). The view's own
// scripts run in an isolated world, which the page's settings do not reach.
//
// Loading the whole report again costs the browser time in proportion to its
// rows, for every site of a run. So when the report is the text the view has
// plus new rows at the end, the view adds those rows to the page in place; for
// any other change, or while it cannot be sure what the page holds, it loads
// the file anew. One addition at a time is out in the page: rows that come
// while it runs wait, and go together in the next one, so a page that takes
// longer per addition than the run's pace falls behind by no more than one
// addition.
class TWebBrowser : public QWebEngineView {
    Q_OBJECT

public:
    using LinkOpener = std::function<void(const QUrl&)>;

    explicit TWebBrowser(QWidget* parent = nullptr);
    ~TWebBrowser() override;

    // Where followed links go; by default QDesktopServices::openUrl, the
    // user's web browser. Only http and https addresses are handed on.
    void SetLinkOpener(LinkOpener opener);
    void OpenLink(const QUrl& url) const;

    // Shows the local file at file, whose text is text (as it was just
    // written); change says how text stands to the text given last time.
    // Returns without waiting.
    void Show(const QUrl& file, const QByteArray& text, ReportChange change);
    // The file last given to Show: the one address the page may load.
    const QUrl& FileUrl() const { return fileUrl_; }

signals:
    // The page asked to go to url and was refused (a refresh, a redirect, a
    // form, a frame).
    void NavigationRefused(const QUrl& url);

private:
    bool PageSettled() const;
    void LoadWhole();
    void SendPending();

    LinkOpener opener_;
    QUrl fileUrl_;
    // What the page holds once every row given to the view is in: the size
    // and last line of the text, and its rows. Nothing until the first Show,
    // and again after a load that failed.
    ShownReport known_;
    int knownRows_ = 0;
    // Rows given to the view and not yet sent to the page, and the rows the
    // page holds once what has been sent is in.
    QByteArray pending_;
    int pendingRows_ = 0;
    int sentRows_ = 0;
    bool appendInFlight_ = false;
    // Loads asked for whose end the page has not yet reported, and how the
    // last one ended.
    int loadsUnfinished_ = 0;
    bool lastLoadOk_ = false;
    // Raised at every load, so that an answer from the page to an addition
    // can tell whether the page it was sent to is still the one shown.
    quint64 loadCount_ = 0;
    // Expires when the view starts going. The page, destroyed after this
    // class's part of the view, still answers its pending scripts and reports
    // load ends on its way out; those answers must not reach the view.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

// Points the view at the report file as it was just written: path is the
// file's name as the write was given it, text the bytes written, and change
// how they stand to the text of the call before. The view shows that very
// file: a path whose bytes a file name does not give back exactly is not
// shown at all (the write refuses such a folder before). Returns without
// waiting for the load.
void ShowReport(TWebBrowser& view, const QByteArray& path, const QByteArray& text,
                ReportChange change);
