#include "tests/support/thread_io.h"

#include <QByteArray>
#include <QFile>

std::optional<qint64> BytesWrittenByThisThread() {
    QFile io(QStringLiteral("/proc/thread-self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (!line.startsWith("wchar:"))
            continue;
        bool ok = false;
        const qint64 bytes = line.mid(6).trimmed().toLongLong(&ok);
        if (ok)
            return bytes;
    }
    return std::nullopt;
}
