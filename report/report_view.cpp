#include "report/report_view.h"

#include "common/platform.h"
#include "report/report_navigation.h"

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
class LinkCatcherPage : public QWebEnginePage {
public:
    LinkCatcherPage(TWebBrowser& view, QObject* parent) : QWebEnginePage(parent), view_(view) {}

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
class ReportPage : public QWebEnginePage {
public:
    explicit ReportPage(TWebBrowser& view) : QWebEnginePage(&view), view_(view) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        switch (DecideNavigation(url, type, isMainFrame, view_.FileUrl())) {
        case NavigationAnswer::Load:
            return true;
        case NavigationAnswer::ToBrowser:
            view_.OpenLink(url);
            return false;
        case NavigationAnswer::Refuse:
            emit view_.NavigationRefused(url);
            return false;
        }
        return false;
    }

    QWebEnginePage* createWindow(WebWindowType) override {
        return new LinkCatcherPage(view_, this);
    }

private:
    TWebBrowser& view_;
};

// The script that adds rows to the page in place (append_rows.js): a function
// of the rows, the page's rows before and after.
const QString& AppendRowsFunction() {
    static const QString function = [] {
        QFile file(QStringLiteral(":/report/append_rows.js"));
        // Built into the program; a missing resource is a broken build.
        if (!file.open(QIODevice::ReadOnly))
            qFatal("the report view's script is missing from the build");
        return QString::fromUtf8(file.readAll());
    }();
    return function;
}

} // namespace

TWebBrowser::TWebBrowser(QWidget* parent)
    : QWebEngineView(parent), opener_([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
    setPage(new ReportPage(*this));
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
                if (PageSettled()) {
                    // Rows that came while the file loaded.
                    SendPending();
                } else if (loadsUnfinished_ == 0 && !ok) {
                    // Unsure what the page holds: the next Show loads anew.
                    known_ = {};
                }
            });
    // A renderer that has gone answers no addition, and the page it leaves
    // holds nothing: the next Show loads the file anew.
    connect(page(), &QWebEnginePage::renderProcessTerminated, this,
            [this, alive = std::weak_ptr<int>(lifetime_)] {
                if (alive.expired())
                    return;
                ++loadCount_;
                appendInFlight_ = false;
                known_ = {};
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

void TWebBrowser::Show(const QUrl& file, const QByteArray& text, ReportChange change) {
    const bool samePage = file == fileUrl_ && known_.size > 0;
    fileUrl_ = file;
    const ReportUpdate update =
        DecideReportUpdate(known_, text, samePage ? change : ReportChange::Rewritten);
    known_ = update.shown;
    switch (update.kind) {
    case ReportUpdate::Kind::Nothing:
        return;
    case ReportUpdate::Kind::AppendRows:
        pending_ += update.rows;
        pendingRows_ += update.rowCount;
        knownRows_ += update.rowCount;
        SendPending();
        return;
    case ReportUpdate::Kind::Reload:
        break;
    }
    // Counted once per load, which reads the whole file anyway.
    knownRows_ = CountReportRows(text);
    LoadWhole();
}

bool TWebBrowser::PageSettled() const {
    return loadsUnfinished_ == 0 && lastLoadOk_ && !page()->isLoading() && url() == fileUrl_;
}

void TWebBrowser::LoadWhole() {
    // The browser reads the file itself, after this returns, and before the
    // next site's write, as a rule; should it read a later version, the page
    // then holds other rows than the view believes, the next addition is
    // refused, and the file is loaded again.
    ++loadCount_;
    sentRows_ = knownRows_;
    pending_.clear();
    pendingRows_ = 0;
    appendInFlight_ = false;
    ++loadsUnfinished_;
    lastLoadOk_ = false;
    // A load of the address already shown still reads the file afresh: local
    // files are not kept in the cache.
    load(fileUrl_);
}

void TWebBrowser::SendPending() {
    if (appendInFlight_ || pendingRows_ == 0 || !PageSettled())
        return;
    const QJsonArray arguments = {QString::fromUtf8(pending_), sentRows_, sentRows_ + pendingRows_};
    const QString script =
        QStringLiteral("(%1).apply(null, %2)")
            .arg(AppendRowsFunction(),
                 QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)));
    sentRows_ += pendingRows_;
    pending_.clear();
    pendingRows_ = 0;
    appendInFlight_ = true;
    const quint64 load = loadCount_;
    TWebBrowser* self = this;
    page()->runJavaScript(
        script, QWebEngineScript::ApplicationWorld,
        [self, alive = std::weak_ptr<int>(lifetime_), load](const QVariant& added) {
            // An answer from a page that a load has since replaced concerns
            // nothing the view holds.
            if (alive.expired() || self->loadCount_ != load)
                return;
            self->appendInFlight_ = false;
            // Rows that came meanwhile go next; but when the page was not
            // what it seemed, the whole file, which holds every row given.
            if (added.toBool())
                self->SendPending();
            else
                self->LoadWhole();
        });
}

void ShowReport(TWebBrowser& view, const QByteArray& path, const QByteArray& text,
                ReportChange change) {
    // A file address must be absolute; the report path is relative only when
    // the temporary folder is given as a relative one.
    const QByteArray fullPath = FullPathName(path);
    const QString name = QFile::decodeName(fullPath);
    // Another name would be another file, which someone else may have put
    // there: nothing is better than that.
    if (QFile::encodeName(name) != fullPath)
        return;
    view.Show(QUrl::fromLocalFile(name), text, change);
}
