// The check: for one site, the search request, our HTTP/1.1 client that
// carries it, the reading of the reply and the verdict; and the decisions of
// the check run that need no window (the delay, the progress caption).
#pragma once

#include "check/cookie_store.h"
#include "check/http_client.h"
#include "check/http_reply_parser.h"
#include "check/http_request.h"
#include "check/query_site.h"
