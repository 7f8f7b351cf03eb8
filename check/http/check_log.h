// The check library's logging category, "indexcheck.check". Debug messages
// are off unless QT_LOGGING_RULES turns them on, e.g.
// QT_LOGGING_RULES="indexcheck.check.debug=true".
#pragma once

#include <QByteArray>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCheck)

// text as the log may show it: a server's status line or header must not
// drive the terminal that reads the log. Control characters (C0, DEL, and C1
// in UTF-8) are written escaped: "\r", "\n", "\t", or "\x" and two hex
// digits; every other byte passes unchanged.
QByteArray EscapeControlBytes(const QByteArray& text);
