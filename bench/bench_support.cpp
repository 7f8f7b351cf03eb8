#include "bench/bench_support.h"

#include <QEventLoop>
#include <QLocale>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

double EpochMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void RunEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int RunBenchmarks(int& argc, char** argv, const std::function<void()>& add) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    add();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

void SetGoalLabel(benchmark::State& state, const QString& label) {
    state.SetLabel(("goal: " + label).toStdString());
}

void ReportGoal(benchmark::State& state, bool met) {
    state.counters["goal_met"] = met ? 1 : 0;
}

QString Thousands(long long n) {
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(n);
}

bool AppendNewBytes(const QByteArray& path, const QByteArray& text, qsizetype& inFile) {
    const int flags = O_WRONLY | O_CLOEXEC | (inFile == 0 ? O_CREAT | O_TRUNC : O_APPEND);
    const int fd = ::open(path.constData(), flags, 0600);
    const auto size = static_cast<size_t>(text.size() - inFile);
    const bool ok =
        fd >= 0 && ::write(fd, text.constData() + inFile, size) == static_cast<ssize_t>(size);
    if (fd >= 0)
        ::close(fd);
    inFile = text.size();
    return ok;
}
