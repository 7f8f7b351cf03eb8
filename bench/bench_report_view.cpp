// The view after each site: ShowReport until the view shows the site's new
// row, on reports of 100, 1,000 and 10,000 rows, which is what every tick of a
// run but its first asks of the view; and, for comparison, ShowReport until a
// load of the whole report has finished, as the first tick of a run does.
// Then a long run on a large report: 100,000 rows loaded, then a row a
// second, each written and shown as a tick does: how far the page falls
// behind the file.
#include "app/start_up.h"
#include "bench/bench_support.h"
#include "bench/process_memory.h"
#include "bench/row_watch.h"
#include "bench/sample_rows.h"
#include "report/report_document.h"
#include "report/report_view.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebEngineScript>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <numeric>
#include <unistd.h>
#include <vector>

namespace {

TWebBrowser* gView = nullptr;

// Waits for the view's next finished load; false on a failed load or when
// none comes within the timeout.
bool ShowAndWait(const LineList& document) {
    QEventLoop loop;
    bool ok = false;
    const auto connection =
        QObject::connect(gView, &QWebEngineView::loadFinished, [&](bool success) {
            ok = success;
            loop.quit();
        });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    ShowReport(*gView, ReportFileName(), document.Text(), ReportChange::Rewritten);
    loop.exec();
    QObject::disconnect(connection);
    return ok;
}

// A new run's report with the given number of rows, written to the file.
void WriteReportOfRows(LineList& document, int rows) {
    FillSampleReport(document, rows);
    if (WriteReport(document, ReportFileName()))
        std::abort();
}

// The answer of a script run in the view's own world; scripts run in the
// page in the order they were sent, so this one runs after whatever
// ShowReport has sent. Invalid when no answer came within 30 s.
QVariant AnswerOf(const QString& script) {
    QEventLoop loop;
    QVariant answer;
    gView->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                 [&](const QVariant& value) {
                                     answer = value;
                                     loop.quit();
                                 });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    return answer;
}

// The number of rows in the page once it has laid them out: reading the last
// row's box makes the browser lay the table out first. -1 when no answer
// came.
int ShownRowsLaidOut() {
    const QVariant rows = AnswerOf(QStringLiteral(R"((function () {
            var rows = document.getElementsByTagName('tr');
            if (rows.length)
                rows[rows.length - 1].getBoundingClientRect();
            return rows.length;
        })())"));
    return rows.isValid() ? rows.toInt() : -1;
}

void ShowReportUntilRowShown(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    // A quarter of the shortest delay the user can set.
    constexpr int kGoalRows = 10000;
    constexpr double kGoalMs = 250;
    const bool goal = rows == kGoalRows;
    if (goal)
        SetGoal(state, "under %1 ms at %2 rows, a quarter of the shortest delay", kGoalMs,
                Thousands(kGoalRows));
    else
        state.SetLabel("information");
    double total = 0;
    LineList document;
    WriteReportOfRows(document, rows);
    // The run's first tick loads the report whole; the ticks after it are
    // what the figure is about.
    if (!ShowAndWait(document) || ShownRowsLaidOut() != rows) {
        state.SkipWithError("the view did not load the report");
        return;
    }
    int reloads = 0;
    const auto counting = QObject::connect(gView, &QWebEngineView::loadStarted, [&] { ++reloads; });
    int shown = rows;
    for (auto _ : state) {
        AddSampleSite(document, shown);
        if (WriteReport(document, ReportFileName()))
            std::abort();
        ++shown;
        const auto start = BenchClock::now();
        ShowReport(*gView, ReportFileName(), document.Text(), ReportChange::Extended);
        int seen = ShownRowsLaidOut();
        // Should the view have loaded the file anew, the load is waited for
        // too, and the run is reported as failed below.
        while (seen >= 0 && seen != shown)
            seen = ShownRowsLaidOut();
        const double seconds = SecondsBetween(start, BenchClock::now());
        state.SetIterationTime(seconds);
        total += seconds;
        if (seen != shown) {
            state.SkipWithError("the view did not show the new row");
            break;
        }
    }
    QObject::disconnect(counting);
    if (reloads > 0)
        state.SkipWithError("the view loaded the whole report instead of adding the row");
    state.counters["file_bytes"] = static_cast<double>(document.Text().size());
    const double mean =
        total / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["mean_ms"] = mean * 1e3;
    if (goal)
        ReportGoal(state, mean * 1e3 < kGoalMs);
}

void ShowReportUntilLoaded(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    state.SetLabel("information: what a reload of the whole report costs");
    LineList document;
    WriteReportOfRows(document, rows);
    // A first load warms the render process; a run's later reloads are what
    // the figure is about.
    if (!ShowAndWait(document)) {
        state.SkipWithError("the view did not load the report");
        return;
    }
    int shift = 0;
    for (auto _ : state) {
        // Rows in another order each time: not the page plus new rows, so the
        // view loads the file whole.
        BeginReport(document);
        for (int i = 0; i < rows; ++i)
            AddSampleSite(document, (i + shift + 1) % (rows + 7));
        ++shift;
        if (WriteReport(document, ReportFileName()))
            std::abort();
        const auto start = BenchClock::now();
        const bool ok = ShowAndWait(document);
        state.SetIterationTime(SecondsBetween(start, BenchClock::now()));
        if (!ok) {
            state.SkipWithError("the view did not load the report");
            break;
        }
    }
    state.counters["file_bytes"] = static_cast<double>(document.Text().size());
}

// The page's own times for the rows it took since WatchRowsScript.
QVariantList RowTimes() {
    return AnswerOf(QStringLiteral("window.benchRowTimes")).toList();
}

// A report of 100,000 rows, then a row every delay (1 s, the shortest the
// user can set) for a minute (INDEXCHECK_BENCH_PACE_SECONDS to change it),
// each written and shown as a tick does, with the window's event loop
// running in between. The lag is from a row's write to the row laid out in
// the page; the page must never be more than two delays behind the file, and
// the lag must not grow (the last quarter's mean within half a delay of the
// first quarter's).
//
// A run reaches such a report by adding rows, not by loading it whole; the
// renderer's work on a freshly loaded 22 MB page spills over its first rows
// for some seconds. So the measured minute follows half a minute of rows at
// the same pace, whose lag is reported apart (warm_up_lag_max_ms).
void PaceOnLargeReport(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    constexpr int kDelayMs = 1000;
    constexpr double kMostDelaysBehind = 2;
    constexpr int kWarmUpSites = 30;
    const int seconds = std::max(4, qEnvironmentVariableIntValue("INDEXCHECK_BENCH_PACE_SECONDS"));
    const int sites = qEnvironmentVariableIsSet("INDEXCHECK_BENCH_PACE_SECONDS") ? seconds : 60;
    const int total = kWarmUpSites + sites;
    SetGoal(state,
            "at %1 rows and a %2 s delay, the view never more than %3 delays behind the file, "
            "the lag not growing",
            Thousands(rows), kDelayMs / 1000, kMostDelaysBehind);
    for (auto _ : state) {
        LineList document;
        WriteReportOfRows(document, rows);
        if (!ShowAndWait(document) || ShownRowsLaidOut() != rows ||
            !AnswerOf(WatchRowsScript()).toBool()) {
            state.SkipWithError("the view did not load the report");
            return;
        }
        int loads = 0;
        const auto counting =
            QObject::connect(gView, &QWebEngineView::loadStarted, [&] { ++loads; });
        std::vector<double> written;
        TreeCpu before{};
        auto start = BenchClock::now();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < total; ++i) {
            // Ticks keep to the delay, however long the one before took.
            const qint64 due = static_cast<qint64>(i) * kDelayMs;
            if (clock.elapsed() < due)
                RunEventsFor(static_cast<int>(due - clock.elapsed()));
            if (i == kWarmUpSites) {
                before = CpuOfTree(::getpid());
                start = BenchClock::now();
            }
            AddSampleSite(document, rows + i);
            if (WriteReport(document, ReportFileName()))
                std::abort();
            written.push_back(EpochMs());
            ShowReport(*gView, ReportFileName(), document.Text(), ReportChange::Extended);
        }
        // The rows still on their way.
        for (int waited = 0; waited < 60000; waited += kDelayMs / 10) {
            if (static_cast<int>(RowTimes().size()) >= total)
                break;
            RunEventsFor(kDelayMs / 10);
        }
        const TreeCpu after = CpuOfTree(::getpid());
        state.SetIterationTime(SecondsBetween(start, BenchClock::now()));
        QObject::disconnect(counting);
        const QVariantList shown = RowTimes();
        if (static_cast<int>(shown.size()) != total) {
            state.SkipWithError("the page did not take every row");
            break;
        }
        std::vector<double> lag;
        for (int i = 0; i < total; ++i)
            lag.push_back(shown[i].toDouble() - written[static_cast<size_t>(i)]);
        const auto measured = lag.begin() + kWarmUpSites;
        const int quarter = std::max(1, sites / 4);
        const double early = std::accumulate(measured, measured + quarter, 0.0) / quarter;
        const double late = std::accumulate(lag.end() - quarter, lag.end(), 0.0) / quarter;
        const double worst = *std::max_element(measured, lag.end());
        state.counters["sites"] = sites;
        state.counters["lag_max_ms"] = worst;
        state.counters["lag_first_quarter_ms"] = early;
        state.counters["lag_last_quarter_ms"] = late;
        state.counters["warm_up_lag_max_ms"] = *std::max_element(lag.begin(), measured);
        state.counters["main_ms"] = (after.mainSeconds - before.mainSeconds) * 1e3 / sites;
        state.counters["renderer_ms"] = (after.rendererSeconds + after.otherSeconds -
                                         before.rendererSeconds - before.otherSeconds) *
                                        1e3 / sites;
        state.counters["loads"] = loads;
        state.counters["file_mb"] = static_cast<double>(document.Text().size()) / (1 << 20);
        ReportGoal(state, worst <= kMostDelaysBehind * kDelayMs && late <= early + kDelayMs / 2.0 &&
                              loads == 0);
    }
}

} // namespace

int main(int argc, char** argv) {
    PrepareApplicationStart();
    QApplication app(argc, argv);
    // The report file of every benchmark here, in a folder of its own.
    const BenchFolder folder;
    const QByteArray tmpdir = folder.NativePath();
    const ScopedEnv tmpdirEnv("TMPDIR", &tmpdir);
    TWebBrowser view;
    view.resize(1000, 700);
    view.show();
    gView = &view;
    const int status = RunBenchmarks(argc, argv, [] {
        benchmark::RegisterBenchmark("view/append", ShowReportUntilRowShown)
            ->Arg(100)
            ->Arg(1000)
            ->Arg(10000)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("view/load", ShowReportUntilLoaded)
            ->Arg(100)
            ->Arg(1000)
            ->Arg(10000)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("view/pace_1s", PaceOnLargeReport)
            ->Arg(100000)
            ->ArgName("rows")
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(1)
            ->Unit(benchmark::kSecond);
    });
    gView = nullptr;
    return status;
}
