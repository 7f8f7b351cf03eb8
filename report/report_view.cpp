#include "report/report_view.h"

TWebBrowser::TWebBrowser(QWidget* parent) : QWebEngineView(parent) {}

void ShowReport(TWebBrowser&) {}

void DisableWebEngineSandboxWhenRoot() {}
