#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real nginx on a free loopback port, started by the test as a child
// process with everything it writes (pid, logs, temp files, documents) kept
// in a temporary folder, and stopped when the object goes.
class NginxServer {
public:
    // serverLines: directives placed inside the server block (locations).
    // The access log records, per request: the connection's serial number,
    // the request's number on that connection, the status, the request line
    // and the Cookie header, separated by tabs.
    explicit NginxServer(const QByteArray& serverLines);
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
    void WriteDocument(const QString& name, const QByteArray& bytes) const;
    // The access log's lines so far (nginx writes each line at once).
    QList<QList<QByteArray>> AccessLog() const;

private:
    bool StartOnce(QString* error);
    void Stop();

    QByteArray serverLines_;
    QTemporaryDir prefix_;
    QProcess process_;
    quint16 port_ = 0;
};
