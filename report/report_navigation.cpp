#include "report/report_navigation.h"

namespace {

// The very file, with no query or fragment that would make it another page.
// Compared by its bytes: names that are not UTF-8 read alike as text.
bool IsReportFile(const QUrl& target, const QUrl& report) {
    return target.isLocalFile() && report.isLocalFile() && !target.hasQuery() &&
           !target.hasFragment() && FileOfAddress(target) == FileOfAddress(report);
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

QUrl FileAddress(const QByteArray& path) {
    // Left as they are, the characters QUrl::fromLocalFile leaves in a path.
    return QUrl::fromEncoded("file://" + path.toPercentEncoding("/!$&'()*+,;=:@[]"),
                             QUrl::StrictMode);
}

QByteArray FileOfAddress(const QUrl& address) {
    if (!address.isLocalFile())
        return {};
    // Fully encoded, the path is ASCII, and each byte of the name is there.
    const QByteArray path =
        QByteArray::fromPercentEncoding(address.path(QUrl::FullyEncoded).toLatin1());
    const QString host = address.host(QUrl::FullyEncoded);
    return host.isEmpty() ? path : "//" + host.toLatin1() + path;
}
