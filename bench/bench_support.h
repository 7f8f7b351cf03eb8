#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>

namespace benchmark {
class State;
}

// A fresh folder for one benchmark, removed afterwards. It lives under the
// temporary folder that ./bench.sh hands the benchmarks, so that whatever a
// benchmark leaves behind (a server's pid file among it) is found and ended.
class BenchFolder {
public:
    BenchFolder() : dir_(QDir::tempPath() + QStringLiteral("/indexcheck-bench-XXXXXX")) {}
    QString Path() const { return dir_.path(); }
    QByteArray NativePath() const { return QFile::encodeName(dir_.path()); }
    QString FilePath(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

using BenchClock = std::chrono::steady_clock;

inline double SecondsBetween(BenchClock::time_point from, BenchClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The machine's wall clock in ms since the epoch: the one clock a process and
// the page it shows (performance.timeOrigin + performance.now()) share.
double EpochMs();

// Runs the event loop for ms milliseconds.
void RunEventsFor(int ms);

// Google Benchmark's start and end around the benchmarks that `add`
// registers, for a program that has made its application first; 1 on an
// argument neither knows.
int RunBenchmarks(int& argc, char** argv, const std::function<void()>& add);

// A goal is written once, its figures in its text taken from the constants
// that judge it: the label "goal: <text>" (%1, %2, ... replaced by figures in
// turn), and goal_met for this run.
void SetGoalLabel(benchmark::State& state, const QString& label);
template <typename... Figures>
void SetGoal(benchmark::State& state, const char* text, const Figures&... figures) {
    QString label = QString::fromUtf8(text);
    ((label = label.arg(figures)), ...);
    SetGoalLabel(state, label);
}
void ReportGoal(benchmark::State& state, bool met);

// The least any program must do to bring a file it grows to text: write the
// bytes past inFile (the file made anew when inFile is 0), after which
// inFile is text's size. False when the write failed.
bool AppendNewBytes(const QByteArray& path, const QByteArray& text, qsizetype& inFile);

// A count as the goals write it: 10000 -> "10,000".
QString Thousands(long long n);
