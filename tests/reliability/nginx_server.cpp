/*
 * Runs a private nginx for tests: it writes a configuration into a temporary folder, starts nginx
 * as a child process and polls the port until a connection succeeds. The constructor only prepares
 * folders, so Start must succeed before Url gives a usable address. Documents and the access log
 * are plain files in that folder, shared with the running server. A failed attempt is cleaned up
 * by Stop, which the destructor calls too.
 */
#include "tests/reliability/nginx_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <unistd.h>

namespace {

// A port that was free a moment ago. nginx binds it a little later; Start
// retries with another port in the rare case that someone took it meanwhile.
quint16 FreeLoopbackPort() {
    QTcpServer probe;
    // Port 0 lets the system choose. A return of 0 means failure, which StartOnce tests for.
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Connects without sending a request, so polling adds no line to the access log, though it does
// use up connection serial numbers.
bool Accepts(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(500);
}

} // namespace

NginxServer::NginxServer(const QByteArray& serverLines) : serverLines_(serverLines) {
    QDir(prefix_.path()).mkpath("html");
    // nginx creates the last level of a path such as temp/body itself, but not its parent.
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

void NginxServer::WriteDocument(const QString& name, const QByteArray& bytes) const {
    QFile file(QDir(Root()).filePath(name));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

QList<QList<QByteArray>> NginxServer::AccessLog() const {
    QFile file(prefix_.filePath("access.log"));
    QList<QList<QByteArray>> lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    // A line such as "7\t2\t200\tGET /page HTTP/1.1\t-" becomes five fields. The empty piece after
    // the last newline is dropped.
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            lines.append(line.split('\t'));
    }
    return lines;
}

bool NginxServer::Start(QString* error) {
    // Each attempt picks a new port and overwrites error, so after three failures the caller sees
    // the last one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (StartOnce(error))
            return true;
    }
    return false;
}

bool NginxServer::StartOnce(QString* error) {
    Stop();
    port_ = FreeLoopbackPort();
    if (port_ == 0) {
        *error = "no free loopback port";
        return false;
    }
    const QByteArray prefix = QFile::encodeName(prefix_.path()) + '/';
    QByteArray conf;
    // Run as root, nginx would hand the requests to workers running as
    // "nobody", who may not read our private temporary folder.
    if (::geteuid() == 0)
        conf += "user root;\n";
    // "daemon off" keeps nginx as our direct child, so that process_ can watch and stop it. In
    // this raw string \t stays two characters, which nginx itself turns into a tab.
    conf += R"(daemon off;
worker_processes 1;
pid @PREFIX@nginx.pid;
error_log @PREFIX@error.log info;
events { worker_connections 64; }
http {
    log_format fixture '$connection\t$connection_requests\t$status\t$request\t$http_cookie';
    access_log @PREFIX@access.log fixture;
    client_body_temp_path @PREFIX@temp/body;
    proxy_temp_path @PREFIX@temp/proxy;
    fastcgi_temp_path @PREFIX@temp/fastcgi;
    uwsgi_temp_path @PREFIX@temp/uwsgi;
    scgi_temp_path @PREFIX@temp/scgi;
    default_type text/html;
    keepalive_requests 1000;
    keepalive_timeout 60s;
    server {
        listen 127.0.0.1:@PORT@;
        root @PREFIX@html;
@SERVER@
    }
}
)";
    // The caller's lines go in last, so placeholder-like text inside them is left as it is.
    conf.replace("@PREFIX@", prefix)
        .replace("@PORT@", QByteArray::number(port_))
        .replace("@SERVER@", serverLines_);
    const QString confPath = prefix_.filePath("nginx.conf");
    QFile confFile(confPath);
    if (!confFile.open(QIODevice::WriteOnly | QIODevice::Truncate) || confFile.write(conf) < 0) {
        *error = "cannot write " + confPath;
        return false;
    }
    // Flushes the buffered text to disk before nginx reads it.
    confFile.close();

    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start("nginx",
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
        QThread::msleep(50);
    }
    // Gives a failing nginx up to a second to exit, so that its last output can be read.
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
    // Waits for the real exit, as the next attempt reuses process_ and the destructor goes on to
    // remove the folder.
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}
