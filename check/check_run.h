// The check run's decisions that need neither a window nor a network: turning
// the delay box's text into the timer's period, the progress caption, and
// where the run goes after each tick.
#pragma once

#include "check/check_failure.h"

#include <QString>
#include <QtGlobal>

#include <optional>

// The standard whole-number conversion: optional leading blanks, an optional
// sign, then decimal digits, or hexadecimal digits behind "$", "x", "X", "0x"
// or "0X"; nothing may follow the digits; the value must fit a signed 32-bit
// integer. No value when the text is not such a number.
std::optional<qint32> StrToInt(const QString& text);

// The timer period for a delay text, or why the text will not do.
struct DelayResult {
    quint32 interval = 0; // milliseconds; 0 on failure
    std::optional<DelayFailure> failure;

    bool Ok() const { return !failure; }
};

// StrToInt, then 1 to kMaxDelaySeconds, times 1000.
DelayResult DelayToInterval(const QString& delayText);

// "3/10" for the site at run index 2 of a ten-line list.
QString ProgressCaption(int index, int count);

// The index the next tick takes once the tick at index is done, the list
// counting count lines now; no value when no line follows it: the run is
// over.
std::optional<qint32> NextRunIndex(qint32 index, int count);
