#pragma once

#include <QProcess>
#include <QString>

// A program of the benchmarks' own, beside the one that runs it.
QString HelperPath(const char* name);

// The search service of the window's runs (window_probe stand-in), in a
// process of its own for as long as the object lives.
class StandIn {
public:
    StandIn();
    ~StandIn();
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;
    // Empty when it did not start.
    const QString& Port() const { return port_; }

private:
    QProcess process_;
    QString port_;
};
