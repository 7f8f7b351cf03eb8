#pragma once

#include <QWebEngineView>

// The HTML view of the report.
class TWebBrowser : public QWebEngineView {
    Q_OBJECT

public:
    explicit TWebBrowser(QWidget* parent = nullptr);
};

// Points the view at the report file as WriteReport has just left it; returns
// without waiting for the load.
void ShowReport(TWebBrowser& view);

// Qt WebEngine will not start its sandbox as root; call before the
// application object is made.
void DisableWebEngineSandboxWhenRoot();
