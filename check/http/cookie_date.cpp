#include "check/http/cookie_date.h"

#include "common/ascii.h"

#include <QDate>
#include <QTime>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsDateDelimiter(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == 0x09 || (u >= 0x20 && u <= 0x2F) || (u >= 0x3B && u <= 0x40) ||
           (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}

// Leading digits of token, between min and max of them; -1 when fewer or
// more.
int LeadingNumber(QByteArrayView token, int minDigits, int maxDigits, qsizetype* used = nullptr) {
    qsizetype digits = 0;
    while (digits < token.size() && IsDigit(token[digits]))
        ++digits;
    if (digits < minDigits || digits > maxDigits)
        return -1;
    if (used)
        *used = digits;
    int value = 0;
    for (qsizetype i = 0; i < digits; ++i)
        value = value * 10 + (token[i] - '0');
    return value;
}

// "hh:mm:ss" with one or two digits each, anything after the seconds ignored.
bool ParseTime(QByteArrayView token, int& hour, int& minute, int& second) {
    int parts[3];
    for (int i = 0; i < 3; ++i) {
        qsizetype used = 0;
        parts[i] = LeadingNumber(token, 1, 2, &used);
        if (parts[i] < 0)
            return false;
        token = token.sliced(used);
        if (i < 2) {
            if (token.isEmpty() || token[0] != ':')
                return false;
            token = token.sliced(1);
        }
    }
    hour = parts[0];
    minute = parts[1];
    second = parts[2];
    return true;
}

int MonthOf(QByteArrayView token) {
    static constexpr QByteArrayView kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
    if (token.size() < 3)
        return -1;
    for (int i = 0; i < 12; ++i) {
        if (EqualsNoCase(token.first(3), kMonths[i]))
            return i + 1;
    }
    return -1;
}

} // namespace

std::optional<QDateTime> ParseCookieDate(QByteArrayView text) {
    int hour = -1, minute = -1, second = -1, day = -1, month = -1, year = -1;
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsDateDelimiter(text[i]))
            ++i;
        qsizetype end = i;
        while (end < text.size() && !IsDateDelimiter(text[end]))
            ++end;
        const QByteArrayView token = text.sliced(i, end - i);
        i = end;
        if (token.isEmpty())
            continue;
        int h, m, s;
        if (hour < 0 && ParseTime(token, h, m, s)) {
            hour = h;
            minute = m;
            second = s;
        } else if (const int d = day < 0 ? LeadingNumber(token, 1, 2) : -1; d >= 0) {
            day = d;
        } else if (const int mo = month < 0 ? MonthOf(token) : -1; mo > 0) {
            month = mo;
        } else if (year < 0 && LeadingNumber(token, 2, 4) >= 0) {
            year = LeadingNumber(token, 2, 4);
        }
    }
    if (year >= 70 && year <= 99)
        year += 1900;
    else if (year >= 0 && year <= 69)
        year += 2000;
    if (hour < 0 || day < 1 || day > 31 || month < 0 || year < 1601 || hour > 23 || minute > 59 ||
        second > 59)
        return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return QDateTime(date, QTime(hour, minute, second), Qt::UTC);
}
