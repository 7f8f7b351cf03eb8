#include "check/check_run.h"

#include "common/ascii.h"

#include <limits>

namespace {

int DigitValue(QChar c, int base) {
    const int value = HexDigitValue(c.unicode());
    return value < base ? value : -1;
}

} // namespace

std::optional<qint32> StrToInt(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;

    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }

    int base = 10;
    if (i < n && (text[i] == QLatin1Char('$') || text[i] == QLatin1Char('x') ||
                  text[i] == QLatin1Char('X'))) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0') &&
               (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }

    if (i == n)
        return std::nullopt;

    // The magnitude may reach 2^31 for the most negative value; anything past
    // that fails at once, however many digits follow.
    const qint64 limit = qint64(std::numeric_limits<qint32>::max()) + (negative ? 1 : 0);
    qint64 magnitude = 0;
    for (; i < n; ++i) {
        const int digit = DigitValue(text[i], base);
        if (digit < 0)
            return std::nullopt;
        magnitude = magnitude * base + digit;
        if (magnitude > limit)
            return std::nullopt;
    }
    return static_cast<qint32>(negative ? -magnitude : magnitude);
}

DelayResult DelayToInterval(const QString& delayText) {
    const std::optional<qint32> seconds = StrToInt(delayText);
    if (!seconds)
        return {0, DelayFailure{DelayCause::NotAnInteger, delayText}};
    if (*seconds < 1 || *seconds > kMaxDelaySeconds)
        return {0, DelayFailure{DelayCause::OutOfRange, delayText}};
    return {static_cast<quint32>(*seconds) * 1000u, std::nullopt};
}

QString ProgressCaption(int index, int count) {
    return QString::number(qint64(index) + 1) + QLatin1Char('/') + QString::number(count);
}

std::optional<qint32> NextRunIndex(qint32 index, int count) {
    // In 64 bits: an index at the very top and an empty list must not wrap.
    if (qint64(index) >= qint64(count) - 1)
        return std::nullopt;
    return index + 1;
}
