// What one GET hands back.
#pragma once

#include "check/http/http_failure.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// How one GET ended: the body on success, else the failure.
struct HttpResult {
    QByteArray body;
    std::optional<HttpFailure> failure; // no value on success

    bool Ok() const { return !failure; }
};

using HttpCompletion = std::function<void(const HttpResult&)>;
