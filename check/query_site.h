#pragma once

#include "check/check_failure.h"
#include "common/index_verdict.h"
#include "common/line_list.h"
#include "common/search_address.h"

#include <QByteArray>

#include <functional>
#include <new>
#include <optional>

class HttpClient;

// The address of one site's search request: its search query with the region
// sent, the site line as typed.
QByteArray SearchRequestAddress(const SearchAddress& address, const QByteArray& site);

// Called once when the query has ended: no value on success, else the
// failure, which the check run drops.
using QueryCompletion = std::function<void(const std::optional<CheckFailure>& failure)>;

// What step gives: no value on success, else its failure; failure when
// memory runs out on the way. The query's one place where running out of
// memory becomes a value.
template <typename Step>
std::optional<CheckFailure> OrOutOfMemory(const CheckFailure& failure, Step step) {
    try {
        return step();
    } catch (const std::bad_alloc&) {
        return failure;
    }
}

// QuerySite without its guard.
void StartQuery(HttpClient& http, const SearchAddress& address, const QByteArray& site,
                LineList& responseBox, QueryCompletion done);

// Sends the search request for site; on success assigns the reply's body to
// responseBox and saves the box's text to "aaa" in the current folder. done
// is called later from the event loop, never from inside QuerySite. When the
// query cannot even start (out of memory), done is never called and the
// failure is returned at once instead. done becomes a QueryCompletion in
// here, under the guard: holding it takes memory too.
template <typename Done>
[[nodiscard]] std::optional<CheckFailure> QuerySite(HttpClient& http, const SearchAddress& address,
                                                    const QByteArray& site, LineList& responseBox,
                                                    Done&& done) {
    return OrOutOfMemory(OutOfMemoryIn(HttpStep::Request), [&]() -> std::optional<CheckFailure> {
        StartQuery(http, address, site, responseBox, QueryCompletion(std::forward<Done>(done)));
        return std::nullopt;
    });
}

// Records, through the "indexcheck.check" logging category at debug level,
// the failure of a query whose failure the caller drops, control bytes
// escaped; silent unless QT_LOGGING_RULES asks for it.
void LogDroppedQueryFailure(const QByteArray& site, const CheckFailure& failure);

// Line 7 of the response box; empty when the box holds fewer lines.
QByteArray ResultLine(const LineList& responseBox);

TIndexVerdict DecideVerdict(const QByteArray& resultLine);
