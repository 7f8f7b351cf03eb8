#include "check/http/check_log.h"

Q_LOGGING_CATEGORY(lcCheck, "indexcheck.check", QtInfoMsg)
