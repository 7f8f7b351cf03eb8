#include "app/start_up.h"

#include "app/failure_display.h"
#include "app/logging_defaults.h"
#include "app/main_window.h"
#include "app/web_engine_helper.h"
#include "common/platform.h"

#include <QApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <exception>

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

int RunMainWindow() {
    return RunMainWindow([] { return std::make_unique<TForm1>(); });
}
