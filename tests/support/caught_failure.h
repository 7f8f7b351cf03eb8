#pragma once

#include "common/file_failure.h"

#include <QByteArray>
#include <QString>

#include <optional>

// What a whole-file write reported: its step ("create" or "write") and its
// message, both empty when it succeeded.
struct CaughtFailure {
    QByteArray step;
    QString message;
};

template <typename Action> CaughtFailure FailureOf(Action&& action) {
    const std::optional<FileFailure> failure = action();
    if (!failure)
        return {};
    return {failure->step == FileStep::Create ? QByteArray("create") : QByteArray("write"),
            FileFailureText(*failure)};
}
