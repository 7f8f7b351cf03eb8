#include "app/logging_defaults.h"

#include <QLoggingCategory>
#include <QString>

void ApplyDefaultLoggingRules() {
    if (qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        return;
    QLoggingCategory::setFilterRules(QString::fromLatin1(kQuietLoggingRules));
}
