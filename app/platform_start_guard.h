#pragma once

#include "app/display_settings.h"

#include <QByteArray>

// Writes line to stderr and ends the process at once with status 1: for a
// start that cannot go on, before anything of the program's has begun, so
// that nothing half-started (Qt's platform among it) is taken down.
[[noreturn]] void EndWithLine(const QByteArray& line);

// While it lives (around the making of the application object), Qt's
// messages are held back, process-wide. Should the platform's start fail
// meanwhile (Qt gives a fatal message: no platform it could start), the
// program ends with DeadDisplayLine instead of letting Qt abort. Qt's own
// account of the failure is dropped then, unless the user has chosen logging
// rules (QT_LOGGING_RULES), under which it goes out before the line. At the
// guard's end the messages held go out as they would have.
class PlatformStartGuard {
public:
    explicit PlatformStartGuard(const DisplaySettings& settings);
    ~PlatformStartGuard();
    PlatformStartGuard(const PlatformStartGuard&) = delete;
    PlatformStartGuard& operator=(const PlatformStartGuard&) = delete;

    // Once the application object exists: a platform that started without a
    // screen (linuxfb without a frame buffer) would have Qt abort at the
    // window's creation, so it ends the program as a platform that could not
    // start does.
    void RequireScreen();
};
