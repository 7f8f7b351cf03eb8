#pragma once

#include "report/report_pacing.h"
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
// How it keeps up with a growing report is ReportPacing's to decide; the view
// hands on what its page does and carries out the steps it is given.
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
    // The page's renderer keeps ending, so the view cannot show the report;
    // message says so and where the report file is. Emitted once, from the
    // event loop.
    void ReportNotShown(const QString& message);

private:
    PageState PageNow() const;
    void Carry(const PacingStep& step);
    void SendRows(const PacingStep& step, bool installFirst = false);

    LinkOpener opener_;
    QUrl fileUrl_;
    ReportPacing pacing_;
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
