// The window, each figure in a fresh process of its own (window_probe):
// start-up to first show; the memory of the whole process tree, idle and
// after a run, beside the same figures of the least program that shows the
// same report (its floor); the CPU time per site and the lag from the
// report's write to the row in the page as the report grows, beside the
// floor's; and how soon the window answers an input event while a request
// waits on a slow server. The runs query a stand-in in a process of its own,
// and the program's report and its floor's must be the same bytes, or the
// figures compare nothing.
#include "app/main_window.h"
#include "app/start_up.h"
#include "bench/bench_support.h"
#include "bench/window_run.h"
#include "common/platform.h"
#include "report/report_document.h"
#include "report/report_view.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <time.h>
#include <vector>

namespace {

QString ProbePath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/window_probe");
}

// The search service of the window's runs (window_probe stand-in), in a
// process of its own for as long as the object lives.
class StandIn {
public:
    StandIn() {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(ProbePath(), {QStringLiteral("stand-in")});
        if (!process_.waitForReadyRead(30000))
            return;
        const QByteArray line = process_.readLine().trimmed();
        if (line.startsWith("port="))
            port_ = QString::fromLatin1(line.mid(5));
    }
    ~StandIn() {
        process_.kill();
        process_.waitForFinished();
    }
    // Empty when it did not start.
    const QString& Port() const { return port_; }

private:
    QProcess process_;
    QString port_;
};

using Words = std::map<QString, QString>;

// The report a probe left in its temporary folder.
QByteArray ReportIn(const BenchFolder& folder) {
    return ReadWholeFile(folder.FilePath(QStringLiteral("rivezavirirozo.html")));
}

// The CPU time (ms) this process spends writing a site's row to a report of
// these bytes as the program does after every site (the new row alone, the
// file being as the write before left it): the part of the main process's
// cost per site that the report's write makes.
double WriteCpuMs(const BenchFolder& folder, const QByteArray& bytes) {
    constexpr int kWrites = 20;
    const QByteArray path = QFile::encodeName(folder.FilePath(QStringLiteral("write.html")));
    const qsizetype lastLine = bytes.lastIndexOf("\r\n", bytes.size() - 3) + 2;
    const QByteArray row = bytes.mid(lastLine, bytes.size() - lastLine - 2);
    LineList document;
    document.SetText(bytes);
    ReportFileState state;
    if (WriteReport(document, path, state))
        return 0;
    timespec from{};
    timespec to{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &from);
    for (int i = 0; i < kWrites; ++i) {
        document.Add(row);
        static_cast<void>(WriteReport(document, path, state));
    }
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &to);
    const double seconds = static_cast<double>(to.tv_sec - from.tv_sec) +
                           static_cast<double>(to.tv_nsec - from.tv_nsec) / 1e9;
    return seconds * 1e3 / kWrites;
}

// Runs window_probe; returns its "key=value" words, none when it did not
// end within the timeout. With a folder, the program's temporary folder and
// current folder are that one.
Words RunProbe(const QStringList& arguments, int timeoutMs,
               BenchClock::time_point* started = nullptr, const BenchFolder* folder = nullptr) {
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (folder) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), folder->Path());
        probe.setProcessEnvironment(environment);
    }
    const auto start = BenchClock::now();
    if (started)
        *started = start;
    probe.start(ProbePath(), arguments);
    Words words;
    if (!probe.waitForFinished(timeoutMs)) {
        probe.kill();
        probe.waitForFinished();
        return words;
    }
    for (const QString& word : QString::fromLocal8Bit(probe.readAllStandardOutput())
                                   .split(QRegularExpression("\\s+"), Qt::SkipEmptyParts)) {
        const qsizetype eq = word.indexOf('=');
        if (eq > 0)
            words[word.left(eq)] = word.mid(eq + 1);
    }
    return words;
}

double Number(const Words& words, const char* key) {
    const auto it = words.find(QLatin1String(key));
    return it == words.end() ? 0.0 : it->second.toDouble();
}

bool HasAll(const Words& words, std::initializer_list<const char*> keys) {
    return std::all_of(keys.begin(), keys.end(),
                       [&](const char* key) { return words.count(QLatin1String(key)) > 0; });
}

double Mb(double kb) {
    return kb / 1024;
}

void Startup(benchmark::State& state) {
    constexpr double kGoalMs = 1000;
    SetGoal(state, "window shown within %1 ms of the process start", kGoalMs);
    double worst = 0;
    for (auto _ : state) {
        BenchClock::time_point started;
        const Words words = RunProbe({"startup"}, 60000, &started);
        const auto shown = words.find("shown_ns");
        if (shown == words.end()) {
            state.SkipWithError("the probe did not report the window shown");
            break;
        }
        const BenchClock::time_point at{std::chrono::nanoseconds(shown->second.toLongLong())};
        const double seconds = SecondsBetween(started, at);
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
    }
    state.counters["worst_ms"] = worst * 1e3;
    ReportGoal(state, worst * 1e3 < kGoalMs);
}

// The program, then its floor: the repetitions alternate the two, so each
// ratio compares neighbours in time on the same machine. The tree's memory is
// its resident pages, each counted once: the PSS the tree has when nothing
// else shares its pages. The PSS as the kernel reports it (summed from
// smaps_rollup) stands beside it; it is lower by whatever share of the Qt
// libraries' pages other programs running at the time take over.
void Memory(benchmark::State& state) {
    constexpr double kRunGoalRatio = 1.10;
    constexpr double kIdleGoalRatio = 1.05;
    SetGoal(state, "whole tree at most %1x its floor after %2 sites, %3x idle",
            QString::number(kRunGoalRatio, 'f', 2), Thousands(kRunSites),
            QString::number(kIdleGoalRatio, 'f', 2));
    const std::initializer_list<const char*> keys = {
        "idle_distinct_kb", "distinct_kb", "idle_main_pss_kb", "main_pss_kb", "main_peak_kb"};
    const StandIn standIn;
    if (standIn.Port().isEmpty()) {
        state.SkipWithError("the stand-in did not start");
        return;
    }
    for (auto _ : state) {
        const BenchFolder oursFolder;
        const BenchFolder floorFolder;
        const Words ours =
            RunProbe({QStringLiteral("run"), standIn.Port()}, 600000, nullptr, &oursFolder);
        const Words floor =
            RunProbe({QStringLiteral("floor"), QStringLiteral("run"), standIn.Port()}, 600000,
                     nullptr, &floorFolder);
        if (!HasAll(ours, keys) || !ours.count("run_seconds")) {
            state.SkipWithError("the program's run did not finish");
            break;
        }
        if (!HasAll(floor, keys)) {
            state.SkipWithError("the floor's run did not finish");
            break;
        }
        if (ReportIn(oursFolder) != ReportIn(floorFolder) || ReportIn(oursFolder).isEmpty()) {
            state.SkipWithError("the program's report and the floor's differ");
            break;
        }
        state.SetIterationTime(Number(ours, "run_seconds"));
        const auto pss = [](const Words& w, const std::string& prefix) {
            return Mb(Number(w, (prefix + "main_pss_kb").c_str()) +
                      Number(w, (prefix + "helpers_pss_kb").c_str()));
        };
        const double idle = Mb(Number(ours, "idle_distinct_kb"));
        const double idleFloor = Mb(Number(floor, "idle_distinct_kb"));
        const double after = Mb(Number(ours, "distinct_kb"));
        const double afterFloor = Mb(Number(floor, "distinct_kb"));
        state.counters["idle_tree_mb"] = idle;
        state.counters["idle_floor_mb"] = idleFloor;
        state.counters["idle_ratio"] = idle / idleFloor;
        state.counters["run_tree_mb"] = after;
        state.counters["run_floor_mb"] = afterFloor;
        state.counters["run_ratio"] = after / afterFloor;
        state.counters["idle_pss_ratio"] = pss(ours, "idle_") / pss(floor, "idle_");
        state.counters["run_pss_mb"] = pss(ours, "");
        state.counters["run_floor_pss_mb"] = pss(floor, "");
        state.counters["run_pss_ratio"] = pss(ours, "") / pss(floor, "");
        state.counters["processes"] = Number(ours, "processes");
        state.counters["main_peak_rss_mb"] = Mb(Number(ours, "main_peak_kb"));
        state.counters["run_s"] = Number(ours, "run_seconds");
        // The run's view loads the report once, at its first row; every
        // other row is added in place.
        state.counters["loads"] = Number(ours, "loads");
        ReportGoal(state,
                   after / afterFloor <= kRunGoalRatio && idle / idleFloor <= kIdleGoalRatio);
    }
}

// The median of a few values.
double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// One program's run and its floor's at one size, the two reports the same.
struct CpuRound {
    Words ours;
    Words floor;
    double writeMs = 0;
};

// Runs the program up to rows and then its floor to the same report; the
// failure, if either did not finish or the reports differ.
QString RunCpuRound(int rows, const QString& port, CpuRound& round) {
    const QString size = QString::number(rows);
    const BenchFolder oursFolder;
    const BenchFolder floorFolder;
    const std::initializer_list<const char*> keys = {
        "rows", "sites", "main_ms", "renderer_ms", "other_ms", "lag_mean_ms", "lag_max_ms"};
    round.ours = RunProbe({QStringLiteral("cpu"), size, port}, 1800000, nullptr, &oursFolder);
    if (!HasAll(round.ours, keys) || !round.ours.count(QStringLiteral("total_rows")))
        return QStringLiteral("the program's run did not finish at ") + size;
    round.floor = RunProbe({QStringLiteral("floor"), QStringLiteral("cpu"),
                            round.ours.at(QStringLiteral("rows")),
                            round.ours.at(QStringLiteral("total_rows")), port},
                           600000, nullptr, &floorFolder);
    if (!HasAll(round.floor, keys))
        return QStringLiteral("the floor's run did not finish at ") + size;
    const QByteArray report = ReportIn(oursFolder);
    if (report != ReportIn(floorFolder) || report.isEmpty())
        return QStringLiteral("the program's report and the floor's differ at ") + size;
    round.writeMs = WriteCpuMs(oursFolder, report);
    return {};
}

// CPU time per site and the lag from a write to its row in the page, at four
// sizes of the report and at kCpuPaceMs (a pace the program and its floor
// both keep at every size), each in a fresh program and then in a fresh floor
// that ends with the same report (compared byte for byte); from the whole
// tree's figures, what a run of 10,000 sites costs if the cost per site grows
// in a straight line with the rows (a + b*rows, so the run costs
// a*n + b*n*n/2).
// A renderer's CPU time per site moves by a quarter from one process to the
// next (when its garbage collections fall, say), so each size runs the pair
// a few times, in turn, and every figure is the median of its rounds.
void CpuPerSite(benchmark::State& state) {
    constexpr int kSizes[] = {100, 1000, 10000, 30000};
    constexpr int kCount = 4;
    constexpr int kRounds = 3;
    constexpr double kMainGoalRatio = 1.2;
    constexpr double kRendererGoalRatio = 1.1;
    SetGoal(state,
            "main CPU per site at %1 rows at most %2x that at %3; renderer CPU per site at most "
            "%4x the floor's at every size (medians of %5 rounds, %6 sites each at a %7 s pace)",
            Thousands(kSizes[kCount - 1]), kMainGoalRatio, Thousands(kSizes[0]), kRendererGoalRatio,
            kRounds, kCpuSites, kCpuPaceMs / 1000);
    const StandIn standIn;
    if (standIn.Port().isEmpty()) {
        state.SkipWithError("the stand-in did not start");
        return;
    }
    for (auto _ : state) {
        const auto start = BenchClock::now();
        double rows[kCount] = {};
        double total[kCount] = {};
        double main[kCount] = {};
        double besidesWrite[kCount] = {};
        bool rendererAtFloor = true;
        QString failure;
        for (int i = 0; i < kCount && failure.isEmpty(); ++i) {
            std::map<std::string, std::vector<double>> figures;
            for (int r = 0; r < kRounds && failure.isEmpty(); ++r) {
                CpuRound round;
                failure = RunCpuRound(kSizes[i], standIn.Port(), round);
                if (!failure.isEmpty())
                    break;
                const Words& w = round.ours;
                const Words& f = round.floor;
                figures["rows"].push_back(Number(w, "rows"));
                figures["sites"].push_back(Number(w, "sites"));
                figures["main"].push_back(Number(w, "main_ms"));
                figures["floor_main"].push_back(Number(f, "main_ms"));
                figures["renderer"].push_back(Number(w, "renderer_ms"));
                figures["floor_renderer"].push_back(Number(f, "renderer_ms"));
                figures["other"].push_back(Number(w, "other_ms"));
                figures["lag"].push_back(Number(w, "lag_mean_ms"));
                figures["lag_max"].push_back(Number(w, "lag_max_ms"));
                figures["floor_lag"].push_back(Number(f, "lag_mean_ms"));
                figures["loads"].push_back(Number(w, "loads"));
                figures["write"].push_back(round.writeMs);
                figures["besides_write"].push_back(Number(w, "main_ms") - round.writeMs);
            }
            if (!failure.isEmpty())
                break;
            const auto median = [&](const char* key) { return Median(figures[key]); };
            const std::string n = std::to_string(kSizes[i]);
            rows[i] = median("rows");
            main[i] = median("main");
            besidesWrite[i] = median("besides_write");
            total[i] = main[i] + median("renderer") + median("other");
            const double renderer = median("renderer");
            const double floorRenderer = median("floor_renderer");
            state.counters["main_ms_at_" + n] = main[i];
            state.counters["floor_main_ms_at_" + n] = median("floor_main");
            state.counters["main_besides_write_ms_at_" + n] = besidesWrite[i];
            state.counters["renderer_ms_at_" + n] = renderer;
            state.counters["floor_renderer_ms_at_" + n] = floorRenderer;
            state.counters["renderer_to_floor_at_" + n] =
                floorRenderer > 0 ? renderer / floorRenderer : 0;
            state.counters["lag_ms_at_" + n] = median("lag");
            state.counters["lag_max_ms_at_" + n] = median("lag_max");
            state.counters["floor_lag_ms_at_" + n] = median("floor_lag");
            state.counters["loads_at_" + n] = median("loads");
            state.counters["write_ms_at_" + n] = median("write");
            // A process's CPU time is counted in clock ticks (10 ms): a floor
            // at a tick or two over the sites is within the count's grain.
            rendererAtFloor = rendererAtFloor && renderer <= kRendererGoalRatio * floorRenderer +
                                                                 10.0 / median("sites");
        }
        state.SetIterationTime(SecondsBetween(start, BenchClock::now()));
        if (!failure.isEmpty()) {
            state.SkipWithError(failure.toStdString().c_str());
            break;
        }
        const double perRow = (total[2] - total[0]) / (rows[2] - rows[0]); // ms per row
        const double fixed = total[0] - perRow * rows[0];                  // ms per site
        constexpr double n = 10000;
        state.counters["tree_ratio_10000_to_100"] = total[2] / total[0];
        state.counters["main_ratio_30000_to_100"] = main[3] / main[0];
        state.counters["main_besides_write_ratio_30000_to_100"] = besidesWrite[3] / besidesWrite[0];
        state.counters["run_10000_s"] = (fixed * n + perRow * n * n / 2) / 1e3;
        ReportGoal(state, main[3] <= kMainGoalRatio * main[0] && rendererAtFloor);
    }
}

// Delivered after everything posted before it: once it arrives, the input
// event posted just before has been handled.
class Marker : public QObject {
public:
    static QEvent::Type Type() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    bool arrived = false;
    bool event(QEvent* e) override {
        if (e->type() != Type())
            return QObject::event(e);
        arrived = true;
        return true;
    }
};

void InputLatency(benchmark::State& state) {
    constexpr double kGoalMs = 50;
    SetGoal(state, "input answered within %1 ms (worst sample) while a request waits", kGoalMs);
    BenchFolder folder;
    const QByteArray tmpdir = folder.NativePath();
    const ScopedEnv tmpdirEnv("TMPDIR", &tmpdir);
    const ScopedCurrentFolder current(folder.Path());
    {
        ScriptedServer server;
        const QByteArray page = ScriptedServer::Ok("1\n2\n3\n4\n5\n6\n7\n8\n");
        server.SetHandler([page](const QByteArray&) {
            return ScriptedServer::Step{page, ScriptedServer::Step::After::Keep, 5000};
        });
        TForm1 form(server.Address());
        form.show();
        QString sites;
        for (int i = 0; i < 50; ++i)
            sites += QStringLiteral("site%1.example.ru\n").arg(i);
        form.Memo2->setPlainText(sites);
        form.Edit1->SetText(QStringLiteral("1"));
        form.Button10->click();
        form.Timer1->SetInterval(5);

        Marker marker;
        double worst = 0;
        for (auto _ : state) {
            for (int waited = 0; !form.TickInProgress() && waited < 10000; waited += 5)
                RunEventsFor(5);
            if (!form.TickInProgress()) {
                state.SkipWithError("no request went out");
                break;
            }
            marker.arrived = false;
            const auto start = BenchClock::now();
            QCoreApplication::postEvent(
                form.Memo2, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
            QCoreApplication::postEvent(
                form.Memo2, new QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a"));
            QCoreApplication::postEvent(&marker, new QEvent(Marker::Type()));
            while (!marker.arrived)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const double seconds = SecondsBetween(start, BenchClock::now());
            state.SetIterationTime(seconds);
            worst = std::max(worst, seconds);
            // Spread the samples over the wait, and let the window repaint.
            RunEventsFor(20);
        }
        state.counters["worst_ms"] = worst * 1e3;
        ReportGoal(state, worst * 1e3 < kGoalMs);
        form.Timer1->SetEnabled(false);
    }
}

} // namespace

int main(int argc, char** argv) {
    PrepareApplicationStart();
    QApplication app(argc, argv);
    // The display the window is shown on (offscreen, or an X server such as
    // Xvfb) changes the figures; ./bench.sh runs both and names each.
    const std::string display =
        QGuiApplication::platformName() == QLatin1String("xcb") ? "/x11" : "/offscreen";
    return RunBenchmarks(argc, argv, [&display] {
        benchmark::RegisterBenchmark(("window/startup" + display).c_str(), Startup)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("window/memory" + display).c_str(), Memory)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(2)
            ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark(("window/cpu_per_site" + display).c_str(), CpuPerSite)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(1)
            ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark(("window/input_latency" + display).c_str(), InputLatency)
            ->UseManualTime()
            ->Iterations(40)
            ->Unit(benchmark::kMillisecond);
    });
}
