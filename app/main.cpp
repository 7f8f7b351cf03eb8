// The program's entry: the application object, then the one window.
#include "app/start_up.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv) {
    PrepareApplicationStart();
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/indexcheck.png")));
    return RunMainWindow();
}
