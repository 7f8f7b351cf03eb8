#pragma once

#include "common/search_address.h"
#include "tests/support/scripted_server.h"

#include <QByteArray>
#include <QList>
#include <QSemaphore>

#include <functional>

// A loopback stand-in for the search service that answers each request only
// when the test lets one through, so that the test decides when every reply
// comes: it can look at the window between two sites, or take the window
// away while a request is out and let the reply come after.
class GatedSearchService {
public:
    using Answer = std::function<ScriptedServer::Step(const QByteArray& requestHead)>;

    // The default answer goes by the site's name: "one..." gets a page with
    // the one-page phrase, "none..." one with the nothing-found phrase, any
    // other site a page reading "42 results".
    explicit GatedSearchService(Answer answer = AnswerBySiteName);
    ~GatedSearchService();
    GatedSearchService(const GatedSearchService&) = delete;
    GatedSearchService& operator=(const GatedSearchService&) = delete;

    // Lets the next request's answer go out (at once, if it is waiting).
    void LetOneThrough();
    // Returns once every answer let through for a request already received
    // has been sent, then closes the server's connections. The server's
    // thread does one thing at a time, so a closing queued behind the
    // answers runs after them.
    void AwaitAnswersAndClose();

    const ScriptedServer& Server() const { return server_; }
    QList<QByteArray> SitesAsked() const;

    static ScriptedServer::Step AnswerBySiteName(const QByteArray& requestHead);

private:
    QSemaphore gate_;
    ScriptedServer server_;
};
