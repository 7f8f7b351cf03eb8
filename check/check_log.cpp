#include "check/check_log.h"

Q_LOGGING_CATEGORY(lcCheck, "indexcheck.check", QtInfoMsg)
