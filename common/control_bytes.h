// Text from outside (a server's status line, a path, a site) as a terminal or
// a log may show it: such text must not drive the terminal that reads it.
#pragma once

#include <QByteArray>

// Control characters (C0, DEL, and C1 in UTF-8) are written escaped: "\r",
// "\n", "\t", or "\x" and two hex digits; every other byte passes unchanged.
QByteArray EscapeControlBytes(const QByteArray& text);
