#include "tests/support/nginx_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// A port that was free a moment ago. nginx binds it a little later; Start
// retries with another port in the rare case that someone took it meanwhile.
quint16 FreeLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

bool Accepts(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(500);
}

// Debian keeps nginx in /usr/sbin, which an ordinary user's PATH may lack.
QString NginxProgram() {
    const QString debian = QStringLiteral("/usr/sbin/nginx");
    return QFileInfo(debian).isExecutable() ? debian : QStringLiteral("nginx");
}

// Runs in the child between fork and exec. A test or benchmark that crashes
// or is killed must not leave nginx holding its port and folder.
void DieWithParent(pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) // the parent died before the line above
        ::_exit(127);
}

} // namespace

NginxServer::NginxServer(const QByteArray& serverLines, const NginxOptions& options)
    : serverLines_(serverLines), options_(options) {
    QDir(prefix_.path()).mkpath("html");
    QDir(prefix_.path()).mkpath("temp");
}

NginxServer::~NginxServer() {
    Stop();
}

QString NginxServer::Root() const {
    return prefix_.filePath("html");
}

QByteArray NginxServer::Url(const QByteArray& target) const {
    return "http://127.0.0.1:" + QByteArray::number(port_) + target;
}

bool NginxServer::WriteDocument(const QString& name, const QByteArray& bytes) const {
    QFile file(QDir(Root()).filePath(name));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

QList<QList<QByteArray>> NginxServer::AccessLog() const {
    QFile file(prefix_.filePath("access.log"));
    QList<QList<QByteArray>> lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            lines.append(line.split('\t'));
    }
    return lines;
}

bool NginxServer::Start(QString* error) {
    if (!prefix_.isValid()) {
        *error = "no temporary folder for nginx: " + prefix_.errorString();
        return false;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (StartOnce(error))
            return true;
    }
    return false;
}

QByteArray NginxServer::Configuration() const {
    QByteArray conf;
    // Run as root, nginx would hand the requests to workers running as
    // "nobody", who may not read our private temporary folder.
    if (::geteuid() == 0)
        conf += "user root;\n";
    conf += options_.singleProcess ? "master_process off;\n" : "worker_processes 1;\n";
    conf += R"(daemon off;
pid @PREFIX@nginx.pid;
error_log @PREFIX@error.log @LEVEL@;
events { worker_connections 256; }
http {
    @ACCESS_LOG@
    client_body_temp_path @PREFIX@temp/body;
    proxy_temp_path @PREFIX@temp/proxy;
    fastcgi_temp_path @PREFIX@temp/fastcgi;
    uwsgi_temp_path @PREFIX@temp/uwsgi;
    scgi_temp_path @PREFIX@temp/scgi;
    default_type text/html;
    keepalive_requests 1000000;
    keepalive_timeout 65s;
    server {
        listen 127.0.0.1:@PORT@;
        root @PREFIX@html;
@SERVER@
    }
}
)";
    const QByteArray accessLog =
        options_.logRequests
            ? "log_format fixture "
              "'$connection\\t$connection_requests\\t$status\\t$request\\t$http_cookie';\n"
              "    access_log @PREFIX@access.log fixture;"
            : "access_log off;";
    conf.replace("@ACCESS_LOG@", accessLog)
        .replace("@LEVEL@", options_.logRequests ? "info" : "warn")
        .replace("@PREFIX@", QFile::encodeName(prefix_.path()) + '/')
        .replace("@PORT@", QByteArray::number(port_))
        .replace("@SERVER@", serverLines_);
    return conf;
}

bool NginxServer::StartOnce(QString* error) {
    Stop();
    port_ = FreeLoopbackPort();
    if (port_ == 0) {
        *error = "no free loopback port";
        return false;
    }
    const QString confPath = prefix_.filePath("nginx.conf");
    QFile confFile(confPath);
    if (!confFile.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        confFile.write(Configuration()) < 0) {
        *error = "cannot write " + confPath;
        return false;
    }
    confFile.close();

    const pid_t parent = ::getpid();
    process_.setChildProcessModifier([parent] { DieWithParent(parent); });
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(NginxProgram(),
                   {"-c", confPath, "-p", prefix_.path(), "-e", prefix_.filePath("error.log")});
    if (!process_.waitForStarted(10000)) {
        *error = "nginx did not start: " + process_.errorString();
        return false;
    }
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (process_.state() != QProcess::Running)
            break;
        if (Accepts(port_))
            return true;
        QThread::msleep(10);
    }
    process_.waitForFinished(1000);
    QFile log(prefix_.filePath("error.log"));
    log.open(QIODevice::ReadOnly);
    *error = "nginx is not serving: " + QString::fromLocal8Bit(process_.readAll()) +
             QString::fromLocal8Bit(log.readAll());
    Stop();
    return false;
}

void NginxServer::Stop() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate(); // SIGTERM: fast shutdown of master and worker
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}
