// The check: for one site, the search request (http_request), our HTTP/1.1
// client that carries it (http_client, with the reply parser and the cookie
// store), the reading of the reply into the response box and the verdict;
// the check run's decisions that need no window live in check_run.
#pragma once

#include "common/index_verdict.h"
#include "common/line_list.h"
#include "common/search_address.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class TIdHTTP;

// Called once when the query has ended: no value on success, else the
// failure's message, which the check run drops.
using QueryCompletion = std::function<void(const std::optional<QString>& failure)>;

// Sends the search request for site; on success assigns the reply's body to
// responseBox and saves the box's text to "aaa" in the current folder. done
// is called later from the event loop, never from inside QuerySite.
void QuerySite(TIdHTTP& http, const SearchAddress& address, const QByteArray& site,
               LineList& responseBox, QueryCompletion done);

// Records, through the "indexcheck.check" logging category at debug level,
// the failure of a query whose failure the caller drops; silent unless
// QT_LOGGING_RULES asks for it.
void LogDroppedQueryFailure(const QByteArray& site, const QString& failure);

// Line 7 of the response box; empty when the box holds fewer lines.
QByteArray ResultLine(const LineList& responseBox);

TIndexVerdict DecideVerdict(const QByteArray& resultLine);
