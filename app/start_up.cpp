#include "app/start_up.h"

#include "app/failure_display.h"

#include <QApplication>

#include <exception>

int RunMainWindow(const WindowFactory& createWindow) {
    std::unique_ptr<TForm1> window;
    try {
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
