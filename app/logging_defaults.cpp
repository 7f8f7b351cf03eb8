#include "app/logging_defaults.h"

#include <QLoggingCategory>

#include <cstring>

namespace {

QtMessageHandler gNext = nullptr;

void DropStartUpNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!IsStartUpNote(type, context.category, message))
        gNext(type, context, message);
}

} // namespace

bool IsStartUpNote(QtMsgType type, const char* category, const QString& message) {
    if (type != QtInfoMsg && type != QtWarningMsg)
        return false;
    if (category && std::strcmp(category, "default") != 0)
        return false;
    const QString text = message.trimmed();
    // Qt falls back to a private folder of its own when the session names no
    // runtime folder (root over su or ssh, a container), and works on.
    return text == QLatin1String("Sandboxing disabled by user.") ||
           text == QLatin1String("No suitable graphics backend found") ||
           text == QLatin1String("This plugin does not support propagateSizeHints()") ||
           text == QLatin1String("This plugin does not support createPlatformOpenGLContext!") ||
           text.startsWith(
               QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '"));
}

bool UserChoseLoggingRules() {
    return qEnvironmentVariableIsSet("QT_LOGGING_RULES");
}

void ApplyDefaultLoggingRules() {
    if (UserChoseLoggingRules())
        return;
    QLoggingCategory::setFilterRules(QString::fromLatin1(kQuietLoggingRules));
    if (!gNext)
        gNext = qInstallMessageHandler(DropStartUpNotes);
}
