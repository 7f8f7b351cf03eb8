// The program's entry: the application object, then the one window.
#include "app/application_version.h"
#include "app/display_settings.h"
#include "app/platform_start_guard.h"
#include "app/start_up.h"

#include <QApplication>
#include <QIcon>

#include <memory>

int main(int argc, char** argv) {
    const DisplaySettings display = CurrentDisplaySettings(argc, argv);
    if (!HasWindowSystem(display))
        EndWithLine(NothingNamedLine());
    PrepareApplicationStart();
    auto platformStart = std::make_unique<PlatformStartGuard>(display);
    QApplication application(argc, argv);
    platformStart->RequireScreen();
    platformStart.reset();
    QApplication::setApplicationVersion(QString::fromLatin1(kApplicationVersion));
    // Ties the window to the menu entry (indexcheck.desktop) on Wayland and in
    // task bars; the application's name, and so every message box's title,
    // stays the executable's.
    QGuiApplication::setDesktopFileName(QStringLiteral("indexcheck"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/indexcheck.png")));
    return RunMainWindow();
}
