#include "report/report_view.h"

#include "common/platform.h"
#include "report/report_document.h"
#include "report/report_navigation.h"
#include "report/report_update.h"

#include <QDesktopServices>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineSettings>

#include <algorithm>

namespace {

// Only web addresses leave the view. The report's own links are all http; any
// other scheme (file:, a desktop launcher, a custom handler) is not something
// the report should hand to the desktop.
bool IsWebAddress(const QUrl& url) {
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// Stands in for the new window or tab that a link asks for (target=_blank,
// middle click, "open in new tab"): it takes the first address it is sent to,
// gives it to the view's opener when the user followed a link there, and goes
// away without showing anything.
class TLinkCatcherPage : public QWebEnginePage {
public:
    TLinkCatcherPage(TWebBrowser& view, QObject* parent) : QWebEnginePage(parent), view_(view) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool) override {
        if (!done_) {
            done_ = true;
            if (type == NavigationTypeLinkClicked)
                view_.OpenLink(url);
            else
                emit view_.NavigationRefused(url);
            deleteLater();
        }
        return false;
    }

private:
    TWebBrowser& view_;
    bool done_ = false;
};

// The report's page: it loads the report file when the program asks, hands a
// link the user follows to the opener, so the report stays in view, and goes
// nowhere else.
class TReportPage : public QWebEnginePage {
public:
    explicit TReportPage(TWebBrowser& view) : QWebEnginePage(&view), view_(view) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        switch (DecideNavigation(url, type, isMainFrame, view_.FileUrl())) {
        case TNavigationAnswer::Load:
            return true;
        case TNavigationAnswer::ToBrowser:
            view_.OpenLink(url);
            return false;
        case TNavigationAnswer::Refuse:
            emit view_.NavigationRefused(url);
            return false;
        }
        return false;
    }

    QWebEnginePage* createWindow(WebWindowType) override {
        return new TLinkCatcherPage(view_, this);
    }

private:
    TWebBrowser& view_;
};

// Adds row lines at the end of the report's table, but only to the page the
// view believes it shows: a report file of the expected number of rows,
// loaded to the end. Its answer is true when the rows are in.
//
// The rows arrive as a JSON string among the arguments, never as script
// source, so no text of a row can run as script. Parsed in the table's row
// group, they become the same elements, in the same place, as when the
// browser reads them from the file.
//
// The work per call is in proportion to the rows it adds, not to the rows the
// page holds: the table, its row group, its last row and its count of rows
// are learnt once per document and kept on the window of the script's own
// world. A load brings a new document with a new window, so what is kept
// never outlives the page it describes; should the end of the row group not
// be the row last added, the page is not what the view believes, and the
// answer is false. So is it for a table without rows, which the view never
// shows: a run's report is first shown with its first row.
const QString kAppendRowsScript = QStringLiteral(R"((function (rows, before, after) {
    if (location.protocol !== 'file:' || document.readyState !== 'complete')
        return false;
    var shown = window.indexcheckShownReport;
    if (!shown) {
        var tables = document.getElementsByTagName('table');
        if (tables.length !== 1 || !tables[0].tBodies.length)
            return false;
        var body = tables[0].tBodies[tables[0].tBodies.length - 1];
        shown = window.indexcheckShownReport = {
            body: body,
            last: body.lastElementChild,
            rows: document.getElementsByTagName('tr').length
        };
    }
    if (shown.rows !== before || !shown.body.isConnected ||
        shown.body.lastElementChild !== shown.last)
        return false;
    var end = shown.body.lastChild;
    shown.body.insertAdjacentHTML('beforeend', rows);
    for (var node = end ? end.nextSibling : shown.body.firstChild; node; node = node.nextSibling) {
        if (node.nodeName === 'TR')
            ++shown.rows;
    }
    shown.last = shown.body.lastElementChild;
    return shown.rows === after;
}).apply(null, %1))");

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

TWebBrowser::TWebBrowser(QWidget* parent)
    : QWebEngineView(parent), opener_([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
    setPage(new TReportPage(*this));
    QWebEngineSettings* settings = page()->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    // The page reports the end of a load a moment after the fact; when it is
    // no longer loading by then, every load asked for has ended.
    connect(this, &QWebEngineView::loadFinished, this,
            [this, alive = std::weak_ptr<int>(lifetime_)](bool ok) {
                if (alive.expired())
                    return;
                lastLoadOk_ = ok;
                loadsUnfinished_ = page()->isLoading() ? std::max(0, loadsUnfinished_ - 1) : 0;
            });
}

TWebBrowser::~TWebBrowser() {
    lifetime_.reset();
}

void TWebBrowser::SetLinkOpener(LinkOpener opener) {
    opener_ = std::move(opener);
}

void TWebBrowser::OpenLink(const QUrl& url) const {
    if (IsWebAddress(url) && opener_)
        opener_(url);
}

void TWebBrowser::ShowFile(const QString& path) {
    ++showCount_;
    const QUrl url = QUrl::fromLocalFile(path);
    fileUrl_ = url;
    const QByteArray text = ReadFile(path);
    if (PageHoldsShownText(url)) {
        const TReportUpdate update = DecideReportUpdate(shownText_, text);
        switch (update.kind) {
        case TReportUpdate::Kind::Nothing:
            return;
        case TReportUpdate::Kind::AppendRows:
            AppendRows(url, text, update.rows, update.rowCount);
            return;
        case TReportUpdate::Kind::Reload:
            break;
        }
    }
    LoadWhole(url, text);
}

bool TWebBrowser::PageHoldsShownText(const QUrl& url) const {
    return !shownText_.isEmpty() && loadsUnfinished_ == 0 && lastLoadOk_ && !page()->isLoading() &&
           this->url() == url;
}

void TWebBrowser::LoadWhole(const QUrl& url, const QByteArray& text) {
    // The browser reads the file itself, after this returns; it cannot have
    // changed by then, for the next write comes with the next site, and that
    // finds the load still running (and loads again) unless it is over.
    shownText_ = text;
    shownRows_ = CountReportRows(text);
    ++loadsUnfinished_;
    lastLoadOk_ = false;
    // A load of the address already shown still reads the file afresh: local
    // files are not kept in the cache.
    load(url);
}

void TWebBrowser::AppendRows(const QUrl& url, const QByteArray& text, const QByteArray& rows,
                             int rowCount) {
    const QJsonArray arguments = {QString::fromUtf8(rows), shownRows_, shownRows_ + rowCount};
    const QString script = kAppendRowsScript.arg(
        QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)));
    shownText_ = text;
    shownRows_ += rowCount;
    const quint64 call = showCount_;
    const QString path = url.toLocalFile();
    TWebBrowser* self = this;
    page()->runJavaScript(
        script, QWebEngineScript::ApplicationWorld,
        [self, alive = std::weak_ptr<int>(lifetime_), call, path](const QVariant& added) {
            // The page was not what it seemed; unless a later call has
            // taken over, the whole file is loaded instead.
            if (alive.expired() || added.toBool() || self->showCount_ != call)
                return;
            self->shownText_.clear();
            self->ShowFile(path);
        });
}

void ShowReport(TWebBrowser& view) {
    // A file address must be absolute; the report path is relative only when
    // the temporary folder is given as a relative one.
    view.ShowFile(QString::fromLocal8Bit(FullPathName(ReportFileName())));
}
