#include "report/report_view.h"

#include "common/platform.h"
#include "report/report_navigation.h"

#include <QDesktopServices>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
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

void TWebBrowser::SendRows(const PacingStep& step) {
    const QJsonArray arguments = {QString::fromUtf8(step.rows), step.rowsBefore, step.rowsAfter};
    const QString script =
        QStringLiteral("(%1).apply(null, %2)")
            .arg(AppendRowsFunction(),
                 QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)));
    TWebBrowser* self = this;
    page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                          [self, alive = std::weak_ptr<int>(lifetime_),
                           generation = step.generation](const QVariant& added) {
                              if (!alive.expired())
                                  self->Carry(self->pacing_.AdditionAnswered(
                                      generation, added.toBool(), self->PageNow()));
                          });
}

void ShowReport(TWebBrowser& view, const QByteArray& path, const QByteArray& text,
                ReportChange change) {
    // A file address must be absolute; the report path is relative only when
    // the temporary folder is given as a relative one.
    view.Show(FileAddress(FullPathName(path)), text, change);
}
