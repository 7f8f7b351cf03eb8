// The window, each figure in a fresh process of its own (window_probe):
// start-up to first show; the memory of the whole process tree, idle and
// after a run, beside the same figures of the least program that shows the
// same report (view_floor_probe); the CPU time per site as the report grows;
// and how soon the window answers an input event while a request waits on a
// slow server.
#include "app/main_window.h"
#include "app/start_up.h"
#include "bench/bench_support.h"
#include "bench/window_run.h"
#include "report/report_view.h"
#include "tests/support/scripted_server.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QKeyEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>

namespace {

using Words = std::map<QString, QString>;

QString HelperPath(const char* name) {
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

// Runs a helper program; returns its "key=value" words, none when it did not
// end within the timeout.
Words RunProbe(const char* program, const QStringList& arguments, int timeoutMs,
               BenchClock::time_point* started = nullptr) {
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto start = BenchClock::now();
    if (started)
        *started = start;
    probe.start(HelperPath(program), arguments);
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
    state.SetLabel("goal: window shown within 1000 ms of the process start");
    double worst = 0;
    for (auto _ : state) {
        BenchClock::time_point started;
        const Words words = RunProbe("window_probe", {"startup"}, 60000, &started);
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
    state.counters["goal_met"] = worst < 1.0;
}

// The program, then its floor: the repetitions alternate the two, so each
// ratio compares neighbours in time on the same machine. The tree's memory is
// its resident pages, each counted once: the PSS the tree has when nothing
// else shares its pages. The PSS as the kernel reports it (summed from
// smaps_rollup) stands beside it; it is lower by whatever share of the Qt
// libraries' pages other programs running at the time take over.
void Memory(benchmark::State& state) {
    state.SetLabel("goal: whole tree at most 1.10x its floor after 1,000 sites, 1.05x idle");
    const std::initializer_list<const char*> keys = {
        "idle_distinct_kb", "distinct_kb", "idle_main_pss_kb", "main_pss_kb", "main_peak_kb"};
    for (auto _ : state) {
        const Words ours = RunProbe("window_probe", {"run"}, 600000);
        const Words floor = RunProbe("view_floor_probe", {}, 600000);
        if (!HasAll(ours, keys) || !ours.count("run_seconds")) {
            state.SkipWithError("the program's run did not finish");
            break;
        }
        if (!HasAll(floor, keys)) {
            state.SkipWithError("the floor's run did not finish");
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
        state.counters["goal_met"] = after / afterFloor <= 1.10 && idle / idleFloor <= 1.05;
    }
}

// CPU time per site at three sizes of the report, each in a fresh program;
// from them, what a whole run of 10,000 sites costs if the cost per site
// grows in a straight line with the rows (a + b*rows, so the run costs
// a*n + b*n*n/2).
void CpuPerSite(benchmark::State& state) {
    state.SetLabel("goal: CPU per site (whole tree) at 10,000 rows at most 2x that at 100 rows");
    constexpr int kSizes[] = {100, 1000, 10000};
    for (auto _ : state) {
        const auto start = BenchClock::now();
        double rows[3] = {};
        double total[3] = {};
        bool ok = true;
        for (int i = 0; i < 3 && ok; ++i) {
            const Words w = RunProbe("window_probe", {"cpu", QString::number(kSizes[i])}, 900000);
            if (!HasAll(w, {"rows", "main_ms", "renderer_ms", "other_ms"})) {
                ok = false;
                break;
            }
            const std::string n = std::to_string(kSizes[i]);
            rows[i] = Number(w, "rows");
            total[i] = Number(w, "main_ms") + Number(w, "renderer_ms") + Number(w, "other_ms");
            state.counters["ms_at_" + n] = total[i];
            state.counters["main_ms_at_" + n] = Number(w, "main_ms");
            state.counters["renderer_ms_at_" + n] = Number(w, "renderer_ms");
            state.counters["loads_at_" + n] = Number(w, "loads");
        }
        state.SetIterationTime(SecondsBetween(start, BenchClock::now()));
        if (!ok) {
            state.SkipWithError("a probe's run did not finish");
            break;
        }
        const double perRow = (total[2] - total[0]) / (rows[2] - rows[0]); // ms per row
        const double fixed = total[0] - perRow * rows[0];                  // ms per site
        constexpr double n = 10000;
        state.counters["ratio_10000_to_100"] = total[2] / total[0];
        state.counters["us_per_row_per_site"] = perRow * 1e3;
        state.counters["run_10000_s"] = (fixed * n + perRow * n * n / 2) / 1e3;
        state.counters["run_10000_rows_term_s"] = perRow * n * n / 2 / 1e3;
        state.counters["goal_met"] = total[2] / total[0] <= 2.0;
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

void Spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void InputLatency(benchmark::State& state) {
    state.SetLabel("goal: input answered within 50 ms (worst sample) while a request waits");
    BenchFolder folder;
    ScopedTmpdir tmpdir(folder.NativePath());
    const QString before = QDir::currentPath();
    QDir::setCurrent(folder.Path());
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
                Spin(5);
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
            Spin(20);
        }
        state.counters["worst_ms"] = worst * 1e3;
        state.counters["goal_met"] = worst < 0.050;
        form.Timer1->SetEnabled(false);
    }
    QDir::setCurrent(before);
}

} // namespace

int main(int argc, char** argv) {
    PrepareApplicationStart();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The display the window is shown on (offscreen, or an X server such as
    // Xvfb) changes the figures; ./bench.sh runs both and names each.
    const std::string display =
        QGuiApplication::platformName() == QLatin1String("xcb") ? "/x11" : "/offscreen";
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
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
