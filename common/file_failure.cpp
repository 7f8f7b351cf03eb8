#include "common/file_failure.h"

#include "common/platform.h"

QString FileFailureText(const FileFailure& failure) {
    switch (failure.step) {
    case FileStep::Create:
        return QStringLiteral("Cannot create file \"") + LocaleText(failure.path) +
               QStringLiteral("\". ") + SystemErrorText(failure.error);
    case FileStep::Write:
        break;
    }
    return QStringLiteral("Stream write error");
}
