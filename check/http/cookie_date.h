// The dates of cookies' "expires" attributes.
#pragma once

#include <QByteArrayView>
#include <QDateTime>

#include <optional>

// The date of an "expires" attribute in any of the forms servers send
// ("Wed, 09 Jun 2021 10:18:14 GMT", "Wednesday, 09-Jun-21 10:18:14 GMT",
// "Wed Jun  9 10:18:14 2021"), always read as UTC.
std::optional<QDateTime> ParseCookieDate(QByteArrayView text);
