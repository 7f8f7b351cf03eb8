#pragma once

#include <QByteArray>

// Writes ampersand, less-than, greater-than and double quote as their named
// character references; every other byte passes unchanged, so UTF-8 and the
// locale's 8-bit text keep their bytes.
QByteArray EscapeHtml(const QByteArray& text);
