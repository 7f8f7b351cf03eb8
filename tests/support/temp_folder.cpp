#include "tests/support/temp_folder.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

QByteArray ReadWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    if (bytes.isNull())
        bytes = QByteArray("");
    return bytes;
}

QByteArray ReadWholeFileAt(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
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

ScopedCurrentFolder::~ScopedCurrentFolder() {
    QDir::setCurrent(old_);
}
