#pragma once

#include <QByteArray>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

// A fresh folder for one benchmark, removed afterwards. It lives under the
// temporary folder that ./bench.sh hands the benchmarks, so that whatever a
// benchmark leaves behind (a server's pid file among it) is found and ended.
class BenchFolder {
public:
    BenchFolder();
    QString Path() const { return dir_.path(); }
    QByteArray NativePath() const;
    QString FilePath(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

using BenchClock = std::chrono::steady_clock;

inline double SecondsBetween(BenchClock::time_point from, BenchClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}
