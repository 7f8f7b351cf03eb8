#include "tests/support/temp_folder.h"

#include <QDir>
#include <QFile>

QByteArray ReadWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    if (bytes.isNull())
        bytes = QByteArray("");
    return bytes;
}

ScopedEnv::ScopedEnv(const char* name, const QByteArray* value)
    : name_(name), old_(qgetenv(name)), hadOld_(qEnvironmentVariableIsSet(name)) {
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (hadOld_)
        qputenv(name_.constData(), old_);
    else
        qunsetenv(name_.constData());
}

ScopedCurrentFolder::ScopedCurrentFolder(const QString& folder) : old_(QDir::currentPath()) {
    QDir::setCurrent(folder);
}

ScopedCurrentFolder::~ScopedCurrentFolder() { QDir::setCurrent(old_); }
