#pragma once

#include <QUrl>
#include <QWebEngineView>

#include <functional>

// The HTML view of the report. It shows no document until the first
// ShowReport. A link followed in the report opens in the user's web browser;
// the view itself keeps showing the report.
class TWebBrowser : public QWebEngineView {
    Q_OBJECT

public:
    using LinkOpener = std::function<void(const QUrl&)>;

    explicit TWebBrowser(QWidget* parent = nullptr);

    // Where followed links go; by default QDesktopServices::openUrl. Tests put
    // a recorder here so that no browser is launched.
    void SetLinkOpener(LinkOpener opener);
    void OpenLink(const QUrl& url) const;

private:
    LinkOpener opener_;
};

// Points the view at the report file as WriteReport has just left it; returns
// without waiting for the load.
void ShowReport(TWebBrowser& view);

// Qt WebEngine will not start its sandbox as root; call before the
// application object is made.
void DisableWebEngineSandboxWhenRoot();
