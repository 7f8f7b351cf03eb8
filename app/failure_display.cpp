#include "app/failure_display.h"

#include "common/control_bytes.h"
#include "common/platform.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace {

QString TypeName(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : type.name());
    std::free(demangled);
    return name;
}

struct FailureDetails {
    QString className;
    QString message;
    const void* address = nullptr;
};

FailureDetails Describe(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return {TypeName(typeid(e)), QString::fromLocal8Bit(e.what()), &e};
    } catch (...) {
        return {QStringLiteral("Exception"), QStringLiteral("Unknown exception"), nullptr};
    }
}

// Where no one sees the box (no display, an offscreen platform), the
// terminal still tells why the program waits or ends.
void WriteToTerminal(const QStringList& lines) {
    const QByteArray line = TerminalLine(lines) + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
}

// Platforms that draw for no screen.
bool NoOneSeesWindows() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

enum class BoxWait { UntilClosed, NotWhereNoOneSees };

void ShowMessageBox(QWidget* owner, const QString& title, const QString& text,
                    const QStringList& lines, BoxWait wait) {
    WriteToTerminal(lines);
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, owner);
    // Messages quote what the user typed; markup in it must show as typed.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    // The box is still shown, for what watches the screen; its words are on
    // the terminal already.
    if (wait == BoxWait::NotWhereNoOneSees && NoOneSeesWindows())
        QTimer::singleShot(0, &box, &QMessageBox::accept);
    box.exec();
}

} // namespace

QString FailureText(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

QString ShownFailureText(const CheckFailure& failure) {
    return FailureText(CheckFailureText(failure));
}

QByteArray TerminalLine(const QStringList& lines) {
    QByteArray line;
    for (const QString& part : lines) {
        if (!line.isEmpty())
            line += ' ';
        line += EscapeControlBytes(LocaleBytes(part));
    }
    return line;
}

void ShowFailure(QWidget* owner, const CheckFailure& failure) {
    const QString text = ShownFailureText(failure);
    ShowMessageBox(owner, QCoreApplication::applicationName(), text, {text}, BoxWait::UntilClosed);
}

void ShowFailureMessage(QWidget* owner, const QString& message) {
    const QString text = FailureText(message);
    ShowMessageBox(owner, QCoreApplication::applicationName(), text, {text}, BoxWait::UntilClosed);
}

QStringList ApplicationErrorLines(const QString& className, const QString& module,
                                  const void* address, const QString& message) {
    // A C++ exception carries no code address; the exception object's own
    // address stands in, written like a pointer of this machine.
    const QString where =
        QStringLiteral("%1")
            .arg(reinterpret_cast<quintptr>(address), QT_POINTER_SIZE * 2, 16, QLatin1Char('0'))
            .toUpper();
    return {QStringLiteral("Exception ") + className + QStringLiteral(" in module ") + module +
                QStringLiteral(" at ") + where + QLatin1Char('.'),
            FailureText(message)};
}

QString ApplicationErrorText(const QStringList& lines) {
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

void ShowApplicationError(std::exception_ptr failure) {
    const FailureDetails details = Describe(failure);
    const QString module = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QStringList lines =
        ApplicationErrorLines(details.className, module, details.address, details.message);
    ShowMessageBox(nullptr, QStringLiteral("Application Error"), ApplicationErrorText(lines), lines,
                   BoxWait::NotWhereNoOneSees);
}
