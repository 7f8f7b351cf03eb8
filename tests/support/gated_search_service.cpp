#include "tests/support/gated_search_service.h"

#include "tests/support/search_phrases.h"
#include "tests/support/window_driver.h"

namespace {

// Bounded, so that a failing test cannot hang the server's thread.
constexpr int kGateTimeoutMs = 120000;

} // namespace

GatedSearchService::GatedSearchService(Answer answer) {
    server_.SetHandler([this, answer = std::move(answer)](const QByteArray& head) {
        if (!gate_.tryAcquire(1, kGateTimeoutMs)) {
            // The test never let this one through: the request fails at
            // once rather than be answered as if it had been.
            qWarning("GatedSearchService: no answer let through within %d ms; resetting",
                     kGateTimeoutMs);
            return ScriptedServer::Step{{}, ScriptedServer::Step::After::Reset};
        }
        return answer(head);
    });
}

GatedSearchService::~GatedSearchService() {
    // Whatever still waits is answered, so that the server's thread can end.
    gate_.release(1000);
}

void GatedSearchService::LetOneThrough() {
    gate_.release();
}

void GatedSearchService::AwaitAnswersAndClose() {
    server_.CloseConnections();
}

QList<QByteArray> GatedSearchService::SitesAsked() const {
    return SitesQueried(server_);
}

ScriptedServer::Step GatedSearchService::AnswerBySiteName(const QByteArray& requestHead) {
    const QByteArray site = SiteOf(requestHead);
    QByteArray result = "42 results";
    if (site.startsWith("one"))
        result = kOnePagePhrase;
    else if (site.startsWith("none"))
        result = kNothingFoundPhrase;
    return ScriptedServer::Step{ScriptedServer::Ok(SearchPage(result))};
}
