#pragma once

#include "app/main_window.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <memory>

// What the window system can start on: the display servers named in the
// environment, and a platform the user chose (QT_QPA_PLATFORM, or Qt's own
// -platform argument, which wins over it).
struct DisplaySettings {
    QByteArray display;            // DISPLAY: an X server
    QByteArray waylandDisplay;     // WAYLAND_DISPLAY: a Wayland compositor
    QByteArray platform;           // the platform plugin asked for
    bool platformArgument = false; // platform came from -platform, not the variable
    QByteArray sessionType;        // XDG_SESSION_TYPE, which Qt reads for its default
};

// The settings of this process: its environment and its arguments.
DisplaySettings CurrentDisplaySettings(int argc, const char* const* argv);

// Whether Qt has a platform to start on: a display, or a platform chosen by
// name. Without one, Qt's application object would abort the program with
// advice that does not help.
bool HasWindowSystem(const DisplaySettings& settings);

// The one line the program writes to its error channel, and then exits with
// 1, when HasWindowSystem is false: what is missing and the two ways on.
inline constexpr char kNoDisplayLine[] =
    "indexcheck: no display to show the window on (DISPLAY, WAYLAND_DISPLAY and "
    "QT_QPA_PLATFORM are not set): start it in a desktop session, or run it without a "
    "screen with QT_QPA_PLATFORM=offscreen\n";

// The platform plugins Qt tries, in its order, each as named (options after
// a colon kept): the chosen list ("wayland;xcb"), else Qt's default for the
// display servers named (Wayland before X).
QList<QByteArray> PlatformsTried(const DisplaySettings& settings);

// How Qt's start of its platform failed: no plugin of the names tried, or a
// plugin that Qt found but that could not start (eglfs without a screen
// device, xcb without a DISPLAY).
enum class PlatformFailure { NoPlugin, CouldNotStart };

// Reads Qt's fatal message, and the messages it gave before it, of a
// platform start that failed.
PlatformFailure PlatformFailureOf(const QString& fatal, const QStringList& before);

// The line like kNoDisplayLine for a platform that is named but could not
// start, naming what was set: the display server of the first platform tried
// that names one (DISPLAY for xcb, WAYLAND_DISPLAY for wayland), else the
// chosen platform, which Qt then has no plugin for or could not start. Values
// are written with their control bytes escaped.
QByteArray DeadDisplayLine(const DisplaySettings& settings,
                           PlatformFailure failure = PlatformFailure::NoPlugin);

// While it lives (around the making of the application object), Qt's
// messages are held back; should Qt end on a fatal failure meanwhile (no
// platform it can start), the program writes DeadDisplayLine to stderr and
// exits with 1 instead of letting Qt abort. At its end the messages held go out as they would have.
class PlatformStartGuard {
public:
    explicit PlatformStartGuard(const DisplaySettings& settings);
    ~PlatformStartGuard();
    PlatformStartGuard(const PlatformStartGuard&) = delete;
    PlatformStartGuard& operator=(const PlatformStartGuard&) = delete;
};

// What must be settled before the application object is made (the logging
// rules, the web engine's sandbox and renderer); main() and every program that
// shows the window call it first, so that they all run the window the way
// users get it.
void PrepareApplicationStart();

// Qt WebEngine will not start its sandbox as root; call before the
// application object is made.
void DisableWebEngineSandboxWhenRoot();

using WindowFactory = std::function<std::unique_ptr<TForm1>()>;

// The program's run, once the application object exists: makes sure Qt
// WebEngine can start (RequireWebEngineHelper), creates Form1, shows it and
// processes events until it is closed; then the window goes with all its
// components (a request still out is abandoned) and the result is the loop's
// exit code, 0. An exception escaping that check, the window's creation or
// its first showing goes to the last-resort display, and the result is 1.
int RunMainWindow(const WindowFactory& createWindow = [] { return std::make_unique<TForm1>(); });
