#include "check/check_run.h"

#include "common/ascii.h"
#include "common/exceptions.h"

#include <limits>

namespace {

[[noreturn]] void ThrowNotAnInteger(const QString& text) {
    throw EConvertError(QLatin1Char('\'') + text +
                        QStringLiteral("' is not a valid integer value"));
}

int DigitValue(QChar c, int base) {
    const int value = HexDigitValue(c.unicode());
    return value < base ? value : -1;
}

} // namespace

qint32 StrToInt(const QString& text) {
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
        ThrowNotAnInteger(text);

    // The magnitude may reach 2^31 for the most negative value; anything past
    // that fails at once, however many digits follow.
    const qint64 limit = qint64(std::numeric_limits<qint32>::max()) + (negative ? 1 : 0);
    qint64 magnitude = 0;
    for (; i < n; ++i) {
        const int digit = DigitValue(text[i], base);
        if (digit < 0)
            ThrowNotAnInteger(text);
        magnitude = magnitude * base + digit;
        if (magnitude > limit)
            ThrowNotAnInteger(text);
    }
    return static_cast<qint32>(negative ? -magnitude : magnitude);
}

quint32 DelayToInterval(const QString& delayText) {
    const qint32 seconds = StrToInt(delayText);
    if (seconds < 1 || seconds > kMaxDelaySeconds)
        throw EConvertError(QLatin1Char('\'') + delayText +
                            QStringLiteral("' is not a valid delay (1 to 2147483 seconds)"));
    return static_cast<quint32>(seconds) * 1000u;
}

QString ProgressCaption(int index, int count) {
    return QString::number(qint64(index) + 1) + QLatin1Char('/') + QString::number(count);
}
