#include "check/query_site.h"

#include "check/check_log.h"
#include "check/http_client.h"
#include "check/http_request.h"
#include "common/exceptions.h"
#include "common/platform.h"

#include <new>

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

void QuerySite(TIdHTTP& http, const SearchAddress& address, const QByteArray& site,
               LineList& responseBox, QueryCompletion done) {
    http.Get(SearchRequestAddress(address, site),
             [&responseBox, done = std::move(done)](const HttpResult& result) {
                 if (result.failure) {
                     done(HttpFailureText(*result.failure));
                     return;
                 }
                 std::optional<QString> failure;
                 try {
                     responseBox.SetText(result.body);
                     WriteWholeFile(kRawResponseFile, responseBox.Text(), FileWriteMode::OwnFolder);
                 } catch (const Exception& error) {
                     failure = error.Message();
                 } catch (const std::bad_alloc&) {
                     // A page that fits the client may still not fit twice.
                     responseBox.Clear();
                     failure = QStringLiteral("response: out of memory");
                 }
                 done(failure);
             });
}

void LogDroppedQueryFailure(const QByteArray& site, const QString& failure) {
    qCDebug(lcCheck, "query for site \"%s\" failed: %s", site.constData(), qUtf8Printable(failure));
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
