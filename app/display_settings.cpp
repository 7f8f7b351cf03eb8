#include "app/display_settings.h"

#include "common/control_bytes.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QPluginLoader>
#include <QStaticPlugin>

DisplaySettings CurrentDisplaySettings(int argc, const char* const* argv) {
    DisplaySettings settings;
    settings.display = qgetenv("DISPLAY");
    settings.waylandDisplay = qgetenv("WAYLAND_DISPLAY");
    settings.platform = qgetenv("QT_QPA_PLATFORM");
    settings.sessionType = qgetenv("XDG_SESSION_TYPE");
    settings.platformPluginPath = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    // Qt reads "-name <value>" and "--name <value>" alike.
    for (int i = 1; i + 1 < argc; ++i) {
        const QByteArrayView argument(argv[i]);
        if (argument == "-platform" || argument == "--platform") {
            settings.platform = argv[++i];
            settings.platformArgument = true;
        } else if (argument == "-platformpluginpath" || argument == "--platformpluginpath") {
            settings.platformPluginPath = QString::fromLocal8Bit(argv[++i]);
        } else if (argument == "-display" || argument == "--display") {
            // Qt's X platform connects there rather than to DISPLAY.
            settings.display = argv[++i];
            settings.displayArgument = true;
        }
    }
    return settings;
}

bool HasWindowSystem(const DisplaySettings& settings) {
    // Qt takes an empty variable for an unset one.
    return !settings.display.isEmpty() || !settings.waylandDisplay.isEmpty() ||
           !settings.platform.isEmpty();
}

QByteArray NoDisplayLine(const QByteArray& why) {
    return "indexcheck: no display to show the window on (" + why +
           "): start it in a desktop session, or run it without a screen with "
           "QT_QPA_PLATFORM=offscreen\n";
}

QByteArray NothingNamedLine() {
    return NoDisplayLine("DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are not set");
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

QStringList PlatformPluginFolders(const DisplaySettings& settings,
                                  const QStringList& libraryPaths) {
    QStringList folders;
    if (!settings.platformPluginPath.isEmpty())
        folders << settings.platformPluginPath;
    for (const QString& path : libraryPaths)
        folders << path + QLatin1String("/platforms");
    return folders;
}

namespace {

// Qt's interface name for a platform plugin, less the version it ends in.
constexpr char kPlatformPluginInterface[] =
    "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.";

void AddKeys(const QJsonObject& metaData, QList<QByteArray>& names) {
    if (!metaData.value(QLatin1String("IID"))
             .toString()
             .startsWith(QLatin1String(kPlatformPluginInterface)))
        return;
    const QJsonArray keys =
        metaData.value(QLatin1String("MetaData")).toObject().value(QLatin1String("Keys")).toArray();
    for (const QJsonValue& key : keys)
        names << key.toString().toLower().toUtf8();
}

} // namespace

QList<QByteArray> PlatformPluginNames(const QStringList& folders) {
    QList<QByteArray> names;
    for (const QStaticPlugin& plugin : QPluginLoader::staticPlugins())
        AddKeys(plugin.metaData(), names);
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& file : dir.entryList(QDir::Files))
            AddKeys(QPluginLoader(dir.filePath(file)).metaData(), names);
    }
    return names;
}

PlatformFailure PlatformFailureOf(const DisplaySettings& settings,
                                  const QList<QByteArray>& available) {
    for (const QByteArray& platform : PlatformsTried(settings))
        if (available.contains(platform.split(':').first().toLower()))
            return PlatformFailure::CouldNotStart;
    return PlatformFailure::NoPlugin;
}

namespace {

QByteArray Quoted(const QByteArray& value) {
    return '"' + EscapeControlBytes(value) + '"';
}

} // namespace

QByteArray DeadDisplayLine(const DisplaySettings& settings, const QList<QByteArray>& available) {
    const QByteArray chosen =
        QByteArray(settings.platformArgument ? "-platform" : "QT_QPA_PLATFORM") + " is set to " +
        Quoted(settings.platform);
    const bool anyPlugin = PlatformFailureOf(settings, available) == PlatformFailure::CouldNotStart;
    // A chosen platform that Qt has no plugin for never reached a display
    // server: a server started there would not help.
    if (!settings.platform.isEmpty() && !anyPlugin)
        return NoDisplayLine(chosen + ", but Qt has no platform plugin of that name");
    for (const QByteArray& platform : PlatformsTried(settings)) {
        const QByteArray name = platform.split(':').first();
        // Qt passes over a chosen platform it has no plugin for, to the
        // next. Its own choice names the display servers there are.
        if (!settings.platform.isEmpty() && !available.contains(name.toLower()))
            continue;
        if (name == "xcb" && !settings.display.isEmpty())
            return NoDisplayLine(QByteArray(settings.displayArgument ? "-display" : "DISPLAY") +
                                 " is set to " + Quoted(settings.display) +
                                 ", but no X server answers there");
        if (name.startsWith("wayland") && !settings.waylandDisplay.isEmpty())
            return NoDisplayLine("WAYLAND_DISPLAY is set to " + Quoted(settings.waylandDisplay) +
                                 ", but no Wayland compositor answers there");
    }
    if (settings.platform.isEmpty())
        return NothingNamedLine();
    return NoDisplayLine(chosen + ", but that platform could not start here");
}
