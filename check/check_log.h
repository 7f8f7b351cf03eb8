// The check's logging category, "indexcheck.check". Debug messages
// are off unless QT_LOGGING_RULES turns them on, e.g.
// QT_LOGGING_RULES="indexcheck.check.debug=true".
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCheck)
