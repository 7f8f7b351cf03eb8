#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

// What the window system can start on: the display servers named in the
// environment, and a platform the user chose (QT_QPA_PLATFORM, or Qt's own
// -platform argument, which wins over it).
struct DisplaySettings {
    QByteArray display;            // DISPLAY, or the -display argument: an X server
    QByteArray waylandDisplay;     // WAYLAND_DISPLAY: a Wayland compositor
    QByteArray platform;           // the platform plugin asked for
    bool platformArgument = false; // platform came from -platform, not the variable
    QByteArray sessionType;        // XDG_SESSION_TYPE, which Qt reads for its default
    // The folder Qt looks into first for platform plugins
    // (QT_QPA_PLATFORM_PLUGIN_PATH, or the -platformpluginpath argument).
    QString platformPluginPath;
    bool displayArgument = false; // display came from -display, not the variable
};

// The settings of this process: its environment and its arguments.
DisplaySettings CurrentDisplaySettings(int argc, const char* const* argv);

// Whether Qt has a platform to start on: a display (an X display given with
// -display too), or a platform chosen by name. Without one, Qt's application object would abort the
// program with advice that does not help.
bool HasWindowSystem(const DisplaySettings& settings);

// The one line the program writes to its error channel before it exits with
// 1 for want of a display: what is missing (why), and the two ways on.
QByteArray NoDisplayLine(const QByteArray& why);

// NoDisplayLine when HasWindowSystem is false.
QByteArray NothingNamedLine();

// The platform plugins Qt tries, in its order, each as named (options after
// a colon kept): the chosen list ("wayland;xcb"), else Qt's default for the
// display servers named (Wayland before X).
QList<QByteArray> PlatformsTried(const DisplaySettings& settings);

// The folders Qt looks into for a platform plugin, in its order: the
// platform plugin path, then "platforms" in each of Qt's library paths
// (given: Qt's plugin folder, QT_PLUGIN_PATH, the program's folder).
QStringList PlatformPluginFolders(const DisplaySettings& settings, const QStringList& libraryPaths);

// The names (keys, in lower case) of the platform plugins in folders, read
// from each plugin's metadata without loading it, and of those built into
// the program.
QList<QByteArray> PlatformPluginNames(const QStringList& folders);

// How a platform start failed: Qt has no plugin of any name tried, or a
// plugin that Qt has could not start (eglfs without a screen device, xcb
// without a DISPLAY, linuxfb without a frame buffer).
enum class PlatformFailure { NoPlugin, CouldNotStart };

// Which failure it was when no platform started, told from the plugins
// there are (available, as PlatformPluginNames gives them): Qt names a
// platform as it takes it, in lower case and without its options.
PlatformFailure PlatformFailureOf(const DisplaySettings& settings,
                                  const QList<QByteArray>& available);

// The line for a platform that is named but could not start, naming what
// was set: a chosen platform that Qt has no plugin of (available, as
// PlatformPluginNames gives them); else the display server of the first
// platform tried that names one (DISPLAY or -display for xcb,
// WAYLAND_DISPLAY for wayland), passing over the chosen ones Qt has no
// plugin of; else the chosen platform, which could not start. Values are
// written with their control bytes escaped.
QByteArray DeadDisplayLine(const DisplaySettings& settings, const QList<QByteArray>& available);
