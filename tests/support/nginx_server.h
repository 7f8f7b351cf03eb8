#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// How the nginx of an NginxServer runs. The defaults suit a test, which reads
// back what nginx saw; a benchmark wants nginx to spend nothing on itself.
struct NginxOptions {
    // Each request in the access log (see NginxServer::AccessLog), and the
    // error log at info level. Off: no access log, only warnings.
    bool logRequests = true;
    // One process that accepts and serves (master_process off), instead of a
    // master handing the connections to one worker.
    bool singleProcess = false;
};

// A real nginx on a free loopback port, started as a child process with
// everything it writes (pid, logs, temp files, documents) kept in a temporary
// folder under TMPDIR, and stopped when the object goes. Should our process
// die first, the kernel sends nginx SIGTERM; ./bench.sh, which finds the pid
// file under the TMPDIR it hands the benchmarks, ends any nginx left all the same.
class NginxServer {
public:
    // serverLines: directives placed inside the server block (locations).
    // The access log records, per request: the connection's serial number,
    // the request's number on that connection, the status, the request line
    // and the Cookie header, separated by tabs.
    explicit NginxServer(const QByteArray& serverLines, const NginxOptions& options = {});
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // Starts nginx and waits until it accepts connections. On failure returns
    // false and fills error with what nginx said.
    bool Start(QString* error);

    quint16 Port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by target.
    QByteArray Url(const QByteArray& target) const;
    // The document root; files written here are served.
    QString Root() const;
    bool WriteDocument(const QString& name, const QByteArray& bytes) const;
    // The access log's lines so far (nginx writes each line at once).
    QList<QList<QByteArray>> AccessLog() const;

private:
    bool StartOnce(QString* error);
    QByteArray Configuration() const;
    void Stop();

    QByteArray serverLines_;
    NginxOptions options_;
    QTemporaryDir prefix_;
    QProcess process_;
    quint16 port_ = 0;
};
