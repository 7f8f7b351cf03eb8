// The byte classes of HTTP/1.1's syntax that the reply and its cookies are
// read by. Only space and tab are blanks: Qt's trimmed() also drops form
// feeds, vertical tabs and line breaks, which no header may carry as
// whitespace.
#pragma once

#include <QByteArrayView>

constexpr bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// A byte of a token, as a header's name is: letters, digits and
// !#$%&'*+-.^_`|~.
constexpr bool IsTokenByte(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    for (const char other : "!#$%&'*+-.^_`|~") {
        if (other != '\0' && c == other)
            return true;
    }
    return false;
}

constexpr bool IsToken(QByteArrayView text) {
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (!IsTokenByte(c))
            return false;
    }
    return true;
}

// text without the spaces and tabs around it.
constexpr QByteArrayView TrimBlanks(QByteArrayView text) {
    while (!text.isEmpty() && IsBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && IsBlank(text.back()))
        text.chop(1);
    return text;
}
