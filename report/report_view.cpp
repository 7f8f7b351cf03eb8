#include "report/report_view.h"

#include "common/platform_files.h"
#include "report/report_document.h"

#include <QDesktopServices>
#include <QWebEnginePage>

#include <unistd.h>

namespace {

// Only web addresses leave the view. The report's own links are all http; any
// other scheme (file:, a desktop launcher, a custom handler) is not something
// the report should hand to the desktop.
bool IsWebAddress(const QUrl& url) {
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// Stands in for the new window or tab that a link asks for (target=_blank,
// middle click, "open in new tab"): it takes the first address it is sent to,
// gives it to the view's opener and goes away without showing anything.
class TLinkCatcherPage : public QWebEnginePage {
public:
    TLinkCatcherPage(const TWebBrowser& view, QObject* parent)
        : QWebEnginePage(parent), view_(view) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        if (!done_) {
            done_ = true;
            view_.OpenLink(url);
            deleteLater();
        }
        return false;
    }

private:
    const TWebBrowser& view_;
    bool done_ = false;
};

// The report's page: every load the program asks for goes ahead, while a link
// the user follows goes to the opener instead, so the report stays in view.
class TReportPage : public QWebEnginePage {
public:
    explicit TReportPage(TWebBrowser& view) : QWebEnginePage(&view), view_(view) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (type == NavigationTypeLinkClicked && isMainFrame) {
            view_.OpenLink(url);
            return false;
        }
        return true;
    }

    QWebEnginePage* createWindow(WebWindowType) override {
        return new TLinkCatcherPage(view_, this);
    }

private:
    TWebBrowser& view_;
};

} // namespace

TWebBrowser::TWebBrowser(QWidget* parent)
    : QWebEngineView(parent), opener_([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
    setPage(new TReportPage(*this));
}

void TWebBrowser::SetLinkOpener(LinkOpener opener) {
    opener_ = std::move(opener);
}

void TWebBrowser::OpenLink(const QUrl& url) const {
    if (IsWebAddress(url) && opener_)
        opener_(url);
}

void ShowReport(TWebBrowser& view) {
    // A file address must be absolute; the report path is relative only when
    // the temporary folder is given as a relative one.
    const QString path = QString::fromLocal8Bit(FullPathName(ReportFileName()));
    // The path is the same at every call. A load of the address already shown
    // still reads the file afresh: local files are not kept in the cache.
    view.load(QUrl::fromLocalFile(path));
}

void DisableWebEngineSandboxWhenRoot() {
    // The one call to the operating system's user interface in the program:
    // Chromium's sandbox refuses to start for the superuser, so only then is it
    // switched off. Any other user keeps it.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}
