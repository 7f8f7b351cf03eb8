// The window: start-up to first show and memory after a 1,000-site run, each
// in a fresh process (bench_window_probe), and how soon the window answers an
// input event while a request waits on a slow server.
#include "app/main_window.h"
#include "app/start_up.h"
#include "bench/bench_support.h"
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

QString ProbePath() {
    return QCoreApplication::applicationDirPath() + "/bench_window_probe";
}

// Runs the probe in the given mode; returns its "key=value" words.
std::map<QString, QString> RunProbe(const QString& mode, int timeoutMs,
                                    BenchClock::time_point* started) {
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    *started = BenchClock::now();
    probe.start(ProbePath(), {mode});
    std::map<QString, QString> words;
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

double Number(const std::map<QString, QString>& words, const QString& key) {
    const auto it = words.find(key);
    return it == words.end() ? 0.0 : it->second.toDouble();
}

void Startup(benchmark::State& state) {
    for (auto _ : state) {
        BenchClock::time_point started;
        const auto words = RunProbe("startup", 60000, &started);
        const auto shown = words.find("shown_ns");
        if (shown == words.end()) {
            state.SkipWithError("the probe did not report the window shown");
            break;
        }
        const BenchClock::time_point at{std::chrono::nanoseconds(shown->second.toLongLong())};
        state.SetIterationTime(SecondsBetween(started, at));
    }
}

void Run1000(benchmark::State& state) {
    for (auto _ : state) {
        BenchClock::time_point started;
        const auto words = RunProbe("run1000", 280000, &started);
        if (!words.count("run_seconds")) {
            state.SkipWithError("the probe's run did not finish");
            break;
        }
        state.SetIterationTime(words.at("run_seconds").toDouble());
        state.counters["rows"] = words.at("rows").toDouble();
        state.counters["main_peak_rss_mb"] = words.at("main_peak_kb").toDouble() / 1024;
        state.counters["webengine_peak_rss_mb"] = words.at("webengine_peak_kb").toDouble() / 1024;
        state.counters["webengine_rss_mb"] = words.at("webengine_rss_kb").toDouble() / 1024;
        state.counters["run_seconds"] = words.at("run_seconds").toDouble();
        for (const char* part : {"anon", "webengine_lib", "opengl", "other_files"})
            state.counters[std::string("main_") + part + "_mb"] =
                Number(words, QStringLiteral("main_%1_kb").arg(part)) / 1024;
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
    // Xvfb) changes both figures; ./bench.sh runs both and names each.
    const std::string display =
        QGuiApplication::platformName() == QLatin1String("xcb") ? "/x11" : "/offscreen";
    benchmark::RegisterBenchmark(("window/startup" + display).c_str(), Startup)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("window/run1000" + display).c_str(), Run1000)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("window/input_latency" + display).c_str(), InputLatency)
        ->UseManualTime()
        ->Iterations(40)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
