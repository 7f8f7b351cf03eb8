#include "bench/nginx_stand.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

sockaddr_in Loopback(quint16 port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A port that was free a moment ago; nginx may still lose it to someone else,
// which TryStart notices.
quint16 FreeLoopbackPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    quint16 port = 0;
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (s >= 0)
        ::close(s);
    return port;
}

bool Accepts(quint16 port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    const sockaddr_in a = Loopback(port);
    const bool ok = ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QByteArray Config(const QByteArray& prefix, quint16 port) {
    QByteArray c = R"(daemon off;
master_process off;
pid @/nginx.pid;
error_log @/error.log warn;
events { worker_connections 256; }
http {
    access_log off;
    default_type text/html;
    client_body_temp_path @/body;
    proxy_temp_path @/proxy;
    fastcgi_temp_path @/fastcgi;
    uwsgi_temp_path @/uwsgi;
    scgi_temp_path @/scgi;
    keepalive_timeout 65;
    keepalive_requests 1000000;
    server {
        listen 127.0.0.1:#;
        root @/www;
        location / { }
    }
}
)";
    c.replace('#', QByteArray::number(port));
    c.replace('@', prefix);
    return c;
}

} // namespace

NginxStand::NginxStand(const QByteArray& page) {
    if (!folder_.Path().size())
        throw std::runtime_error("no temporary folder for nginx");
    if (!QDir().mkpath(folder_.FilePath("www")))
        throw std::runtime_error("cannot make the page folder");
    WriteFile(folder_.FilePath("www/yandsearch"), page);
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (TryStart(FreeLoopbackPort()))
            return;
    }
    throw std::runtime_error("nginx did not start; see " +
                             folder_.FilePath("error.log").toStdString());
}

NginxStand::~NginxStand() {
    Stop();
}

QByteArray NginxStand::Url(const QByteArray& pathAndQuery) const {
    return "http://127.0.0.1:" + QByteArray::number(port_) + pathAndQuery;
}

bool NginxStand::TryStart(quint16 port) {
    if (port == 0)
        return false;
    const QByteArray prefix = folder_.NativePath();
    const QByteArray conf = prefix + "/nginx.conf";
    const QByteArray errorLog = prefix + "/error.log";
    WriteFile(QFile::decodeName(conf), Config(prefix, port));

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // Dies with the benchmark, however the benchmark ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        const char* argv[] = {"nginx",          "-p", prefix.constData(),   "-c",
                              conf.constData(), "-e", errorLog.constData(), nullptr};
        ::execv("/usr/sbin/nginx", const_cast<char**>(argv));
        ::execvp("nginx", const_cast<char**>(argv));
        ::_exit(127);
    }
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        if (Accepts(port)) {
            port_ = port;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Stop();
    return false;
}

void NginxStand::Stop() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
}
