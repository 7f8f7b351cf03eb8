/*
 * Defines the logging category once, in a single source file, for all includers to share.
 */
#include "check/http/http_log.h"

Q_LOGGING_CATEGORY(lcHttp, "indexcheck.check", QtInfoMsg)
