#include "report/report_view.h"

#include "common/platform.h"
#include "report/append_rows.h"
#include "report/report_navigation.h"

#include <QDesktopServices>
#include <QFile>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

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

} // namespace

TWebBrowser::TWebBrowser(QWidget* parent)
    : QWebEngineView(parent), opener_([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
    setPage(new ReportPage(*this));
    page()->scripts().insert(AppendRowsScript());
    QWebEngineSettings* settings = page()->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    connect(this, &QWebEngineView::loadFinished, this,
            [this, alive = std::weak_ptr<int>(lifetime_)](bool ok) {
                if (!alive.expired())
                    Carry(pacing_.LoadFinished(ok, PageNow()));
            });
    connect(page(), &QWebEnginePage::renderProcessTerminated, this,
            [this, alive = std::weak_ptr<int>(lifetime_)] {
                if (!alive.expired())
                    Carry(pacing_.RendererEnded());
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
    const bool sameFile = file == fileUrl_;
    fileUrl_ = file;
    Carry(pacing_.Show(sameFile, text, change, PageNow()));
}

PageState TWebBrowser::PageNow() const {
    return {page()->isLoading(), url() == fileUrl_};
}

void TWebBrowser::Carry(const PacingStep& step) {
    switch (step.kind) {
    case PacingStep::Kind::Nothing:
        return;
    case PacingStep::Kind::Load:
        // A load of the address already shown still reads the file afresh:
        // local files are not kept in the cache. Once the renderer has
        // ended, this starts a new one.
        load(fileUrl_);
        return;
    case PacingStep::Kind::AddRows:
        SendRows(step);
        return;
    case PacingStep::Kind::TellCannotShow: {
        // From the event loop: whoever is told may show a modal box, whose
        // own event loop must not run inside the engine's notice.
        const QString message = CannotShowReportText(LocaleText(FileOfAddress(fileUrl_)));
        QTimer::singleShot(0, this, [this, message] { emit ReportNotShown(message); });
        return;
    }
    }
}

void TWebBrowser::SendRows(const PacingStep& step, bool installFirst) {
    // The engine gives the page's scripts to every document it loads, but not
    // always to those of a renderer that replaces one that ended: a page
    // without the function gets it from here, once.
    if (installFirst)
        page()->runJavaScript(AppendRowsScript().sourceCode(), QWebEngineScript::ApplicationWorld);
    TWebBrowser* self = this;
    page()->runJavaScript(
        AppendRowsCall(step.rows, step.rowsBefore, step.rowsAfter),
        QWebEngineScript::ApplicationWorld,
        [self, alive = std::weak_ptr<int>(lifetime_), step, installFirst](const QVariant& answer) {
            if (alive.expired())
                return;
            const AppendAnswer answered = AppendAnswerOf(answer);
            // Sent again only to the page it was sent to, which no load has
            // replaced since.
            if (answered == AppendAnswer::NoFunction && !installFirst &&
                self->pacing_.SentToThisPage(step.generation)) {
                self->SendRows(step, true);
                return;
            }
            self->Carry(self->pacing_.AdditionAnswered(
                step.generation, answered == AppendAnswer::Added, self->PageNow()));
        });
}

void ShowReport(TWebBrowser& view, const QByteArray& path, const QByteArray& text,
                ReportChange change) {
    // A file address must be absolute; the report path is relative only when
    // the temporary folder is given as a relative one.
    view.Show(FileAddress(FullPathName(path)), text, change);
}
