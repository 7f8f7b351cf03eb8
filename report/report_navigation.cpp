#include "report/report_navigation.h"

namespace {

// The very file, with no query or fragment that would make it another page.
bool IsReportFile(const QUrl& target, const QUrl& report) {
    return target.isLocalFile() && report.isLocalFile() && !target.hasQuery() &&
           !target.hasFragment() && target.toLocalFile() == report.toLocalFile();
}

} // namespace

NavigationAnswer DecideNavigation(const QUrl& target, QWebEnginePage::NavigationType type,
                                  bool isMainFrame, const QUrl& report) {
    switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked:
        return NavigationAnswer::ToBrowser;
    // The program's own load, and the user's reload and history steps, all of
    // which stay on the one file.
    case QWebEnginePage::NavigationTypeTyped:
    case QWebEnginePage::NavigationTypeReload:
    case QWebEnginePage::NavigationTypeBackForward:
        return isMainFrame && IsReportFile(target, report) ? NavigationAnswer::Load
                                                           : NavigationAnswer::Refuse;
    case QWebEnginePage::NavigationTypeFormSubmitted:
    case QWebEnginePage::NavigationTypeRedirect:
    case QWebEnginePage::NavigationTypeOther:
        break;
    }
    return NavigationAnswer::Refuse;
}
