#pragma once

#include "common/exceptions.h"

#include <QByteArray>
#include <QString>

// What an action threw: the exception's class name and message, both empty
// when it threw nothing.
struct CaughtFailure {
    QByteArray className;
    QString message;
};

template <typename Action> CaughtFailure FailureOf(Action&& action) {
    try {
        action();
    } catch (const Exception& e) {
        return {e.ClassName(), e.Message()};
    }
    return {};
}
