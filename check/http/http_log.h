// The client's logging category. It is named "indexcheck.check", as the
// program's one documented rule (QT_LOGGING_RULES="indexcheck.check.debug=true")
// names it: that rule shows the client's notes beside the check's, and the
// lines it writes read as they always have. Debug messages are off unless a
// rule turns them on.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcHttp)
