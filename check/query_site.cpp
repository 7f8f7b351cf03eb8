#include "check/query_site.h"

#include "check/check_log.h"
#include "check/http/http_client.h"
#include "common/control_bytes.h"
#include "common/platform.h"

#include <variant>

namespace {

// The phrases as the service sends them in UTF-8; nothing is ever decoded, so
// a page in another encoding never matches.
const QByteArray kOnePagePhrase =
    "\xD0\xBD\xD0\xB0\xD1\x88\xD0\xBB\xD0\xB0\xD1\x81\xD1\x8C"
    " 1 "
    "\xD1\x81\xD1\x82\xD1\x80\xD0\xB0\xD0\xBD\xD0\xB8\xD1\x86\xD0\xB0";
const QByteArray kNothingFoundPhrase = "\xD0\xBD\xD0\xB8\xD1\x87\xD0\xB5\xD0\xB3\xD0\xBE"
                                       " "
                                       "\xD0\xBD\xD0\xB5"
                                       " "
                                       "\xD0\xBD\xD0\xB0\xD0\xB9\xD0\xB4\xD0\xB5\xD0\xBD\xD0\xBE";

const QByteArray kRawResponseFile = "aaa";

} // namespace

QByteArray SearchRequestAddress(const SearchAddress& address, const QByteArray& site) {
    return SiteSearchQuery(address, site, SearchRegion::Sent);
}

void StartQuery(HttpClient& http, const SearchAddress& address, const QByteArray& site,
                LineList& responseBox, QueryCompletion done) {
    http.Get(SearchRequestAddress(address, site),
             [&responseBox, done = std::move(done)](const HttpResult& result) {
                 if (result.failure) {
                     done(*result.failure);
                     return;
                 }
                 // A page that fits the client may still not fit twice.
                 const std::optional<CheckFailure> failure =
                     OrOutOfMemory(ResponseFailure{}, [&]() -> std::optional<CheckFailure> {
                         responseBox.SetText(result.body);
                         if (std::optional<FileFailure> written = WriteWholeFile(
                                 kRawResponseFile, responseBox.Text(), FileWriteMode::OwnFolder))
                             return *written;
                         return std::nullopt;
                     });
                 if (failure && std::holds_alternative<ResponseFailure>(*failure))
                     responseBox.Clear();
                 done(failure);
             });
}

void LogDroppedQueryFailure(const QByteArray& site, const CheckFailure& failure) {
    // Nothing is built for a log no one reads: the failure may be that
    // memory ran out.
    if (!lcCheck().isDebugEnabled())
        return;
    const QByteArray line =
        "query for site \"" + site + "\" failed: " + CheckFailureText(failure).toUtf8();
    qCDebug(lcCheck, "%s", EscapeControlBytes(line).constData());
}

QByteArray ResultLine(const LineList& responseBox) {
    return responseBox.Get(7);
}

TIndexVerdict DecideVerdict(const QByteArray& resultLine) {
    if (resultLine == kOnePagePhrase)
        return ivOnePage;
    if (resultLine == kNothingFoundPhrase)
        return ivNothingFound;
    return ivOther;
}
