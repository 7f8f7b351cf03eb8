// The byte classes of HTTP/1.1's syntax that the reply and its cookies are
// read by. Only space and tab are blanks: Qt's trimmed() also drops form
// feeds, vertical tabs and line breaks, which no header may carry as
// whitespace.
#pragma once

#include <QByteArrayView>

#include <string_view>

constexpr bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// A control byte other than tab: 0x00 to 0x1f but tab, and 0x7f. None may
// stand in a field's content (a tab may); bytes above 0x7f are no control
// bytes.
constexpr bool IsControlByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7f;
}

// A byte of a token, as a header's name is: letters, digits and
// !#$%&'*+-.^_`|~. The view of the list holds no terminating NUL, so a NUL
// is never one of them.
constexpr bool IsTokenByte(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    constexpr std::string_view kTokenPunctuation = "!#$%&'*+-.^_`|~";
    return kTokenPunctuation.find(c) != std::string_view::npos;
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
