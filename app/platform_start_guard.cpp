#include "app/platform_start_guard.h"

#include "app/logging_defaults.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QList>
#include <QString>

#include <cstdio>
#include <memory>
#include <mutex>

#include <unistd.h>

void EndWithLine(const QByteArray& line) {
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
    ::_exit(1);
}

namespace {

// A message Qt gave while the platform was starting, kept to be passed on.
struct HeldMessage {
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    QByteArray category;
    QString text;
};

struct PlatformStart {
    DisplaySettings settings;
    QtMessageHandler next = nullptr;
    QList<HeldMessage> held;
    std::mutex mutex;
};

// Set for the guard's lifetime only.
std::unique_ptr<PlatformStart> gPlatformStart;

void PassOn(QtMessageHandler next, const HeldMessage& message) {
    const QMessageLogContext context(
        message.file.isNull() ? nullptr : message.file.constData(), message.line,
        message.function.isNull() ? nullptr : message.function.constData(),
        message.category.isNull() ? nullptr : message.category.constData());
    next(message.type, context, message.text);
}

// Called with the start's mutex held, so that no message of another thread
// slips out meanwhile.
// What failed is told from the plugins there are, where Qt has just looked
// for them.
[[noreturn]] void EndFailedStart(const PlatformStart& start) {
    if (UserChoseLoggingRules())
        for (const HeldMessage& message : start.held)
            PassOn(start.next, message);
    const QStringList folders =
        PlatformPluginFolders(start.settings, QCoreApplication::libraryPaths());
    EndWithLine(DeadDisplayLine(start.settings, PlatformPluginNames(folders)));
}

void HoldOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    PlatformStart& start = *gPlatformStart;
    const std::lock_guard<std::mutex> lock(start.mutex);
    // Qt ends in abort() when no platform plugin could start, and a plugin
    // that cannot start may end so itself.
    if (type == QtFatalMsg)
        EndFailedStart(start);
    start.held.append({type, QByteArray(context.file), context.line, QByteArray(context.function),
                       QByteArray(context.category), text});
}

} // namespace

PlatformStartGuard::PlatformStartGuard(const DisplaySettings& settings) {
    gPlatformStart = std::make_unique<PlatformStart>();
    gPlatformStart->settings = settings;
    gPlatformStart->next = qInstallMessageHandler(HoldOrEnd);
}

PlatformStartGuard::~PlatformStartGuard() {
    qInstallMessageHandler(gPlatformStart->next);
    for (const HeldMessage& message : gPlatformStart->held)
        PassOn(gPlatformStart->next, message);
    gPlatformStart.reset();
}

void PlatformStartGuard::RequireScreen() {
    if (QGuiApplication::primaryScreen())
        return;
    const std::lock_guard<std::mutex> lock(gPlatformStart->mutex);
    EndFailedStart(*gPlatformStart);
}
