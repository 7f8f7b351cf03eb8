// The view's reload: ShowReport until the view has loaded the report, on
// reports of 100, 1,000 and 10,000 rows.
#include "bench/bench_support.h"
#include "report/report_document.h"
#include "report/report_view.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

const QByteArray kResultLine = "\xd0\x9d\xd0\xb0\xd1\x88\xd0\xbb\xd0\xbe\xd1\x81\xd1\x8c 2 "
                               "\xd1\x82\xd1\x8b\xd1\x81. "
                               "\xd1\x80\xd0\xb5\xd0\xb7\xd1\x83\xd0\xbb\xd1\x8c\xd1\x82\xd0\xb0"
                               "\xd1\x82\xd0\xbe\xd0\xb2";

TWebBrowser* gView = nullptr;

// Waits for the view's next finished load; false on a failed load or when
// none comes within the timeout.
bool ShowAndWait() {
    QEventLoop loop;
    bool ok = false;
    const auto connection =
        QObject::connect(gView, &QWebEngineView::loadFinished, [&](bool success) {
            ok = success;
            loop.quit();
        });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    ShowReport(*gView);
    loop.exec();
    QObject::disconnect(connection);
    return ok;
}

void ShowReportUntilLoaded(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    BenchFolder folder;
    ScopedTmpdir tmpdir(folder.NativePath());
    LineList document;
    BeginReport(document);
    for (int i = 0; i < rows; ++i)
        AddReportRow(document, "site" + QByteArray::number(i) + ".example.ru",
                     static_cast<TIndexVerdict>(i % 3), kResultLine);
    WriteReport(document);
    // A first load warms the render process; a run's later reloads are what
    // the figure is about.
    if (!ShowAndWait()) {
        state.SkipWithError("the view did not load the report");
        return;
    }
    for (auto _ : state) {
        const auto start = BenchClock::now();
        const bool ok = ShowAndWait();
        state.SetIterationTime(SecondsBetween(start, BenchClock::now()));
        if (!ok) {
            state.SkipWithError("the view did not load the report");
            break;
        }
    }
    state.counters["file_bytes"] = static_cast<double>(document.Text().size());
}

} // namespace

int main(int argc, char** argv) {
    DisableWebEngineSandboxWhenRoot();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TWebBrowser view;
    view.resize(1000, 700);
    view.show();
    gView = &view;
    benchmark::RegisterBenchmark("view/show", ShowReportUntilLoaded)
        ->Arg(100)
        ->Arg(1000)
        ->Arg(10000)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    gView = nullptr;
    benchmark::Shutdown();
    return 0;
}
