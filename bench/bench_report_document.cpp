// Per-site report cost: what AddReportRow + WriteReport cost once the
// document holds a given number of rows, beside the least any program must
// pay to replace a file with the same bytes in the same folder, measured in
// turn within each iteration; and what the view's decision of what to add
// costs as the report grows.
#include "bench/bench_support.h"
#include "bench/sample_rows.h"
#include "report/report_document.h"
#include "report/report_update.h"
#include "tests/support/temp_folder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The document as a run leaves it after `rows` sites.
LineList DocumentWithRows(int rows) {
    LineList document;
    FillSampleReport(document, rows);
    return document;
}

// One row added and the file written, then the same bytes written the
// cheapest way there is (open with truncation, one write(), close), in
// alternating order, each iteration; the time is ours.
void ReportRowBesideWrite(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    constexpr double kGoalRatio = 1.5;
    SetGoal(state, "ours at most %1x one write() of the same bytes", kGoalRatio);
    BenchFolder folder;
    const QByteArray tmpdir = folder.NativePath();
    const ScopedEnv tmpdirEnv("TMPDIR", &tmpdir);
    const QByteArray limitPath = folder.NativePath() + "/limit.html";
    // The document grows by one row per iteration, as in a run; it is cut back
    // (untimed) once it is 0.5 % past the size under test.
    const int slack = std::max(1, rows / 200);
    LineList document;
    double ours = 0;
    double limit = 0;
    qsizetype bytes = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        if (document.Count() == 0 || document.Count() - 2 >= rows + slack - 1)
            document = DocumentWithRows(rows - 1);
        const int site = document.Count() - 2;
        double oursSeconds = 0;
        double limitSeconds = 0;
        const auto addAndWrite = [&] {
            const auto start = BenchClock::now();
            AddSampleSite(document, site);
            if (WriteReport(document, ReportFileName()))
                std::abort();
            oursSeconds = SecondsBetween(start, BenchClock::now());
        };
        const auto writeOnce = [&] {
            const QByteArray& text = document.Text();
            const auto start = BenchClock::now();
            const int fd =
                ::open(limitPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            const bool ok = fd >= 0 && ::write(fd, text.constData(),
                                               static_cast<size_t>(text.size())) == text.size();
            if (fd >= 0)
                ::close(fd);
            limitSeconds = SecondsBetween(start, BenchClock::now());
            return ok;
        };
        // The limit writes the document as it stands after the row, so it
        // comes second when ours comes first; otherwise it writes the bytes
        // of the row before, one row shorter.
        bool ok = true;
        if (oursFirst) {
            addAndWrite();
            ok = writeOnce();
        } else {
            ok = writeOnce();
            addAndWrite();
        }
        oursFirst = !oursFirst;
        if (!ok) {
            state.SkipWithError("write failed");
            break;
        }
        state.SetIterationTime(oursSeconds);
        ours += oursSeconds;
        limit += limitSeconds;
        bytes = document.Text().size();
    }
    const double n =
        static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["ours_us"] = ours / n * 1e6;
    state.counters["write_us"] = limit / n * 1e6;
    state.counters["ratio"] = limit > 0 ? ours / limit : 0;
    ReportGoal(state, limit > 0 && ours / limit <= kGoalRatio);
    state.counters["file_bytes"] = static_cast<double>(bytes);
}

// The view's decision for one site: the report so far, as the view knows it,
// and the report with the site's row, at 100 and at 30,000 rows; the time is
// the decision's alone, the document grown untimed. Both sizes run in each
// iteration, in turn, so that the ratio compares neighbours in time.
void DecideUpdate(benchmark::State& state) {
    constexpr int kSmall = 100;
    constexpr int kLarge = 30000;
    constexpr double kGoalRatio = 1.2;
    SetGoal(state, "the decision at %1 rows costs at most %2x that at %3", Thousands(kLarge),
            kGoalRatio, Thousands(kSmall));
    LineList small = DocumentWithRows(kSmall);
    LineList large = DocumentWithRows(kLarge);
    double seconds[2] = {};
    int decided = 0;
    for (auto _ : state) {
        double total = 0;
        for (int k = 0; k < 2; ++k) {
            LineList& document = (decided + k) % 2 == 0 ? small : large;
            const ShownReport shown = ShownReportOf(document.Text());
            AddSampleSite(document, document.Count() - 2);
            const auto start = BenchClock::now();
            const ReportUpdate update =
                DecideReportUpdate(shown, document.Text(), ReportChange::Extended);
            const double spent = SecondsBetween(start, BenchClock::now());
            benchmark::DoNotOptimize(update.rowCount);
            if (update.kind != ReportUpdate::Kind::AppendRows || update.rowCount != 1) {
                state.SkipWithError("the row was not found to be added");
                return;
            }
            seconds[&document == &small ? 0 : 1] += spent;
            total += spent;
        }
        ++decided;
        state.SetIterationTime(total);
    }
    const double n =
        static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["us_at_100"] = seconds[0] / n * 1e6;
    state.counters["us_at_30000"] = seconds[1] / n * 1e6;
    state.counters["ratio"] = seconds[0] > 0 ? seconds[1] / seconds[0] : 0;
    ReportGoal(state, seconds[0] > 0 && seconds[1] <= kGoalRatio * seconds[0]);
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(ReportRowBesideWrite)->Name("report/row_and_write")->Apply(Sizes);
BENCHMARK(DecideUpdate)
    ->Name("report/decide_update")
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
