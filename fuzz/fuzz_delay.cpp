// The delay box's text through StrToInt and DelayToInterval, checked against
// an independent reading of the same grammar: optional blanks, an optional
// sign, decimal digits or hexadecimal ones behind "$", "x", "X", "0x", "0X",
// nothing after them, a value within the signed 32-bit range.
#include "check/check_failure.h"
#include "check/check_run.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// Ends in abort(), so that the fuzzer reports the input as a crash.
void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_delay: %s\n", what);
        std::abort();
    }
}

// Strips the text from the front, part by part, and gives no value once a part does not fit: "
// -$1F" loses its blank, sign and "$", and "1F" in base 16 makes -31.
std::optional<qint64> ReferenceValue(const QString& text) {
    QString rest = text;
    while (rest.startsWith(QLatin1Char(' ')))
        rest.remove(0, 1);
    bool negative = false;
    if (rest.startsWith(QLatin1Char('+')) || rest.startsWith(QLatin1Char('-'))) {
        negative = rest.startsWith(QLatin1Char('-'));
        rest.remove(0, 1);
    }
    int base = 10;
    // At most one prefix goes: in "$x1" the "x" stays behind and fails the digit check.
    for (const char* prefix : {"0x", "0X", "$", "x", "X"}) {
        if (rest.startsWith(QLatin1String(prefix))) {
            base = 16;
            rest.remove(0, qsizetype(std::strlen(prefix)));
            break;
        }
    }
    if (rest.isEmpty())
        return std::nullopt;
    // Explicit ranges keep out other scripts' digits, and also a second sign or a trailing blank,
    // which toLongLong would take.
    for (QChar c : rest) {
        const bool decimal = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool hex = (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                         (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!decimal && !(base == 16 && hex))
            return std::nullopt;
    }
    // Zeros go before the length test, so that twenty of them before a 5 still give 5; the last
    // digit stays, so "000" becomes "0".
    while (rest.size() > 1 && rest.startsWith(QLatin1Char('0')))
        rest.remove(0, 1);
    if (rest.size() > 12) // far beyond 32 bits in either base
        return std::nullopt;
    bool ok = false;
    // Twelve digits at most, under 2^48 even in base 16, so this cannot overflow.
    const qint64 magnitude = rest.toLongLong(&ok, base);
    Require(ok, "reference could not read its own digits");
    const qint64 value = negative ? -magnitude : magnitude;
    // Compared in 64 bits with the sign applied: -2147483648 passes, 2147483648 does not, and
    // "$FFFFFFFF" is refused, not wrapped to -1.
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<qint64> expected = ReferenceValue(text);
    const QString notInteger =
        QLatin1Char('\'') + text + QStringLiteral("' is not a valid integer value");
    const QString notDelay =
        QLatin1Char('\'') + text + QStringLiteral("' is not a valid delay (1 to 2147483 seconds)");

    const std::optional<qint32> value = StrToInt(text);
    // Presence is compared first, because the next check reads *expected whenever StrToInt gave a
    // value.
    Require(value.has_value() == expected.has_value(),
            "StrToInt accepted a text the reference refuses, or refused a valid whole number");
    Require(!value || *expected == *value, "StrToInt gave a value the reference disagrees with");

    const DelayResult delay = DelayToInterval(text);
    if (delay.Ok()) {
        // The product is unsigned 32-bit: 2147483 seconds give 2147483000, which fits.
        Require(expected && *expected >= 1 && *expected <= kMaxDelaySeconds &&
                    delay.interval == quint32(*expected) * 1000u,
                "DelayToInterval gave a period outside the delay's range or not value x 1000");
    } else if (!expected) {
        Require(delay.failure->cause == DelayCause::NotAnInteger &&
                    CheckFailureText(*delay.failure) == notInteger,
                "DelayToInterval: wrong conversion failure or message");
    } else {
        // A readable number such as 0 must fail for its range, not its form.
        Require((*expected < 1 || *expected > kMaxDelaySeconds) &&
                    delay.failure->cause == DelayCause::OutOfRange &&
                    CheckFailureText(*delay.failure) == notDelay,
                "DelayToInterval refused a delay in range, or with the wrong message");
    }
    return 0;
}
