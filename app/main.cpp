// The program's entry: the application object, then the one window.
#include "app/application_version.h"
#include "app/start_up.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>

#include <cstdio>
#include <memory>

#include <unistd.h>

int main(int argc, char** argv) {
    const DisplaySettings display = CurrentDisplaySettings(argc, argv);
    if (!HasWindowSystem(display)) {
        std::fputs(kNoDisplayLine, stderr);
        return 1;
    }
    PrepareApplicationStart();
    auto platformStart = std::make_unique<PlatformStartGuard>(display);
    QApplication application(argc, argv);
    platformStart.reset();
    // A platform that started without a screen (linuxfb without a frame
    // buffer) would have Qt abort at the window's creation. It ends as a
    // platform that could not start at all does: nothing of the program's has
    // begun, and the half-started platform is not taken down.
    if (!QGuiApplication::primaryScreen()) {
        const QByteArray line = DeadDisplayLine(display, PlatformFailure::CouldNotStart);
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
        std::fflush(stderr);
        ::_exit(1);
    }
    QApplication::setApplicationVersion(QString::fromLatin1(kApplicationVersion));
    // Ties the window to the menu entry (indexcheck.desktop) on Wayland and in
    // task bars; the application's name, and so every message box's title,
    // stays the executable's.
    QGuiApplication::setDesktopFileName(QStringLiteral("indexcheck"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/indexcheck.png")));
    return RunMainWindow();
}
