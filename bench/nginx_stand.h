#pragma once

#include "bench/bench_support.h"

#include <QByteArray>

#include <sys/types.h>

// nginx, started for a benchmark on a free loopback port with a temporary
// configuration: one process, keep-alive, one small static page at
// /yandsearch, pid and log files in its own temporary folder. The destructor
// stops it; should the benchmark die first, the server gets SIGTERM from the
// kernel, and ./bench.sh ends whatever pid file is left.
class NginxStand {
public:
    // Throws std::runtime_error when nginx cannot be started.
    explicit NginxStand(const QByteArray& page);
    ~NginxStand();
    NginxStand(const NginxStand&) = delete;
    NginxStand& operator=(const NginxStand&) = delete;

    quint16 Port() const { return port_; }
    // "http://127.0.0.1:port" + pathAndQuery
    QByteArray Url(const QByteArray& pathAndQuery) const;

private:
    bool TryStart(quint16 port);
    void Stop();

    BenchFolder folder_;
    pid_t pid_ = -1;
    quint16 port_ = 0;
};
