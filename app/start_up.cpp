#include "app/start_up.h"

#include "app/failure_display.h"
#include "app/logging_defaults.h"
#include "app/web_engine_helper.h"
#include "common/control_bytes.h"
#include "common/platform.h"

#include <QApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>

#include <unistd.h>

DisplaySettings CurrentDisplaySettings(int argc, const char* const* argv) {
    DisplaySettings settings{qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"),
                             qgetenv("QT_QPA_PLATFORM"), false, qgetenv("XDG_SESSION_TYPE")};
    // Qt reads "-platform <name>" and "--platform <name>" alike.
    for (int i = 1; i + 1 < argc; ++i) {
        const QByteArrayView argument(argv[i]);
        if (argument == "-platform" || argument == "--platform") {
            settings.platform = argv[++i];
            settings.platformArgument = true;
        }
    }
    return settings;
}

bool HasWindowSystem(const DisplaySettings& settings) {
    // Qt takes an empty variable for an unset one.
    return !settings.display.isEmpty() || !settings.waylandDisplay.isEmpty() ||
           !settings.platform.isEmpty();
}

QList<QByteArray> PlatformsTried(const DisplaySettings& settings) {
    if (!settings.platform.isEmpty())
        return settings.platform.split(';');
    // Qt's own default, as it builds it from its built-in choice (X).
    QList<QByteArray> tried;
    if (!settings.waylandDisplay.isEmpty() || settings.sessionType == "wayland")
        tried << "wayland";
    tried << "xcb";
    return tried;
}

namespace {

QByteArray NoDisplayBecause(const QByteArray& why) {
    return "indexcheck: no display to show the window on (" + why +
           "): start it in a desktop session, or run it without a screen with "
           "QT_QPA_PLATFORM=offscreen\n";
}

QByteArray Quoted(const QByteArray& value) {
    return '"' + EscapeControlBytes(value) + '"';
}

} // namespace

PlatformFailure PlatformFailureOf(const QString& fatal, const QStringList& before) {
    // Qt's words when none of the plugins tried exists, and when one exists
    // but its start failed; a plugin's own fatal (eglfs's "Could not find DRM
    // device!") means it was found too.
    if (!fatal.contains(QLatin1String("no Qt platform plugin could be initialized")))
        return PlatformFailure::CouldNotStart;
    for (const QString& message : before)
        if (message.contains(QLatin1String("even though it was found")))
            return PlatformFailure::CouldNotStart;
    return PlatformFailure::NoPlugin;
}

QByteArray DeadDisplayLine(const DisplaySettings& settings, PlatformFailure failure) {
    for (const QByteArray& platform : PlatformsTried(settings)) {
        const QByteArray name = platform.split(':').first();
        if (name == "xcb" && !settings.display.isEmpty())
            return NoDisplayBecause("DISPLAY is set to " + Quoted(settings.display) +
                                    ", but no X server answers there");
        if (name.startsWith("wayland") && !settings.waylandDisplay.isEmpty())
            return NoDisplayBecause("WAYLAND_DISPLAY is set to " + Quoted(settings.waylandDisplay) +
                                    ", but no Wayland compositor answers there");
    }
    if (settings.platform.isEmpty())
        return kNoDisplayLine;
    return NoDisplayBecause(
        QByteArray(settings.platformArgument ? "-platform" : "QT_QPA_PLATFORM") + " is set to " +
        Quoted(settings.platform) +
        (failure == PlatformFailure::CouldNotStart
             ? ", but that platform could not start here"
             : ", but Qt has no platform plugin of that name"));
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

void HoldOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    PlatformStart& start = *gPlatformStart;
    const std::lock_guard<std::mutex> lock(start.mutex);
    // Qt ends in abort() when no platform plugin could start, and a plugin
    // that cannot start may end so itself; what Qt held back until then is
    // its own account of the same failure.
    if (type == QtFatalMsg) {
        QStringList before;
        for (const HeldMessage& message : start.held)
            before.append(message.text);
        const QByteArray line = DeadDisplayLine(start.settings, PlatformFailureOf(text, before));
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
        std::fflush(stderr);
        ::_exit(1);
    }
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

void PrepareApplicationStart() {
    ApplyDefaultLoggingRules();
    DisableWebEngineSandboxWhenRoot();
    // The report view is the only Qt Quick content in the window, and a plain
    // table needs no GPU. With Qt Quick's software renderer Qt WebEngine
    // composes the page in software as well, so neither draws through OpenGL:
    // where there is no hardware driver (an X server such as Xvfb, a virtual
    // machine) that is Mesa's llvmpipe, whose contexts and buffers would weigh
    // on the main process's memory for nothing. Qt::AA_ShareOpenGLContexts
    // stays off: with no OpenGL to share, it would only have the application
    // object make a context for nothing.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

void DisableWebEngineSandboxWhenRoot() {
    // Chromium's sandbox refuses to start for the superuser, so only then is it
    // switched off. Any other user keeps it.
    if (RunningAsSuperuser())
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

int RunMainWindow(const WindowFactory& createWindow) {
    std::unique_ptr<TForm1> window;
    try {
        RequireWebEngineHelper();
        window = createWindow();
        Form1 = window.get();
        window->show();
    } catch (...) {
        Form1 = nullptr;
        window.reset();
        ShowApplicationError(std::current_exception());
        return 1;
    }
    const int code = QApplication::exec();
    Form1 = nullptr;
    return code;
}
