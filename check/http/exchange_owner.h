// What an exchange tells the one that started it when its request ends.
#pragma once

#include "check/http/http_result.h"

// The two ways a request ends, as the exchange reports them; the owner
// decides when the exchange goes and when the completion runs.
class ExchangeOwner {
public:
    // The exchange's request has ended with result: done must run from the
    // event loop, after the exchange is gone. Throws when the end cannot be
    // posted; the request then has not ended.
    virtual void OnExchangeEnded(HttpCompletion done, HttpResult result) = 0;
    // The exchange's request has ended without its completion; the next
    // request may start.
    virtual void OnExchangeAbandoned() noexcept = 0;

protected:
    ~ExchangeOwner() = default;
};
