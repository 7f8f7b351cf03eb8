// Byte-level helpers for text that is ASCII by protocol (header names, hex
// digits, attribute names): no locale, no decoding.
#pragma once

#include <QByteArrayView>

// Whether a and b are the same bytes, ASCII letters compared without case.
inline bool EqualsNoCase(QByteArrayView a, QByteArrayView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The value of c as a hexadecimal digit (0-9, a-f, A-F); -1 for anything
// else. Takes a UTF-16 code unit so that QString text needs no conversion.
constexpr int HexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}
