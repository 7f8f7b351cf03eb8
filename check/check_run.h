// The check run's decisions that need neither a window nor a network: turning
// the delay box's text into the timer's period and the progress caption.
#pragma once

#include <QString>
#include <QtGlobal>

// The standard whole-number conversion: optional leading blanks, an optional
// sign, then decimal digits, or hexadecimal digits behind "$", "x", "X", "0x"
// or "0X"; nothing may follow the digits; the value must fit a signed 32-bit
// integer. Throws EConvertError "'<text>' is not a valid integer value".
qint32 StrToInt(const QString& text);

// Longest delay whose period in milliseconds still fits a signed 32-bit value.
inline constexpr qint32 kMaxDelaySeconds = 2147483;

// The timer period for a delay text in seconds: StrToInt, then 1 to
// kMaxDelaySeconds, times 1000. Throws EConvertError, either StrToInt's or
// "'<text>' is not a valid delay (1 to 2147483 seconds)".
quint32 DelayToInterval(const QString& delayText);

// "3/10" for the site at run index 2 of a ten-line list.
QString ProgressCaption(int index, int count);
