#pragma once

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
// rows, for every site of a run. So when the file is the page it shows plus
// new rows at the end, the view adds those rows to the page in place; for any
// other change, or while it cannot be sure what the page holds, it loads the
// file anew.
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

    // Shows the local file at path as it is now; returns without waiting.
    void ShowFile(const QString& path);
    // The file last given to ShowFile: the one address the page may load.
    const QUrl& FileUrl() const { return fileUrl_; }

signals:
    // The page asked to go to url and was refused (a refresh, a redirect, a
    // form, a frame).
    void NavigationRefused(const QUrl& url);

private:
    void LoadWhole(const QUrl& url, const QByteArray& text);
    bool PageHoldsShownText(const QUrl& url) const;
    void AppendRows(const QUrl& url, const QByteArray& text, const QByteArray& rows, int rowCount);

    LinkOpener opener_;
    QUrl fileUrl_;
    // What the page holds, or will hold once the scripts sent to it have run:
    // the file's text as it was when last shown, and its number of rows.
    QByteArray shownText_;
    int shownRows_ = 0;
    // Loads asked for whose end the page has not yet reported, and how the
    // last one ended.
    int loadsUnfinished_ = 0;
    bool lastLoadOk_ = false;
    // Raised at every ShowFile, so that an answer from the page can tell
    // whether a later call has taken over.
    quint64 showCount_ = 0;
    // Expires when the view starts going. The page, destroyed after this
    // class's part of the view, still answers its pending scripts and reports
    // load ends on its way out; those answers must not reach the view.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

// Points the view at the report file as WriteReport has just left it; returns
// without waiting for the load.
void ShowReport(TWebBrowser& view);
