// One failure value for everything a check run can meet on its way: the delay
// text, a site's query, the response box, the raw copy and the report file.
// The run passes these values up to the window, which shows or drops them;
// CheckFailureText is the one place that turns any of them into its message.
#pragma once

#include "check/http/http_failure.h"
#include "common/file_failure.h"

#include <QString>
#include <QtGlobal>

#include <variant>

// Longest delay whose period in milliseconds still fits a signed 32-bit value.
inline constexpr qint32 kMaxDelaySeconds = 2147483;

enum class DelayCause {
    NotAnInteger, // not a whole number that fits a signed 32-bit integer
    OutOfRange,   // a whole number, but not a delay from 1 to kMaxDelaySeconds
};

// The delay box's text would not do; text is the box's text as typed.
struct DelayFailure {
    DelayCause cause = DelayCause::NotAnInteger;
    QString text;

    bool operator==(const DelayFailure&) const = default;
};

// The client held the page, but the response box could not take it (out of
// memory).
struct ResponseFailure {
    bool operator==(const ResponseFailure&) const = default;
};

using CheckFailure = std::variant<DelayFailure, HttpFailure, ResponseFailure, FileFailure>;

// The message, without the full stop the failure display adds: e.g.
// "'abc' is not a valid integer value", "connect: Connection refused",
// "response: out of memory", "Cannot create file "/tmp/x". Permission denied".
QString CheckFailureText(const CheckFailure& failure);
