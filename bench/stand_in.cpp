#include "bench/stand_in.h"

#include <QCoreApplication>

QString HelperPath(const char* name) {
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

StandIn::StandIn() {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(HelperPath("window_probe"), {QStringLiteral("stand-in")});
    if (!process_.waitForReadyRead(30000))
        return;
    const QByteArray line = process_.readLine().trimmed();
    if (line.startsWith("port="))
        port_ = QString::fromLatin1(line.mid(5));
}

StandIn::~StandIn() {
    process_.kill();
    process_.waitForFinished();
}
