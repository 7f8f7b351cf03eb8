// Per-site report cost: what AddReportRow + WriteReport cost once the
// document holds a given number of rows, and the bytes the write hands to the
// system (wchar) beside the bytes that changed, beside the least any program
// must pay to bring a file of the same bytes to the new document (append
// what was added), measured in turn within each iteration; and what the
// view's decision of what to add costs as the report grows.
#include "bench/bench_support.h"
#include "bench/sample_rows.h"
#include "report/report_document.h"
#include "report/report_update.h"
#include "tests/support/temp_folder.h"
#include "tests/support/thread_io.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The document as a run leaves it after `rows` sites.
LineList DocumentWithRows(int rows) {
    LineList document;
    FillSampleReport(document, rows);
    return document;
}

// The bytes this thread has written so far; 0 where the system does not say.
qint64 Wchar() {
    return BytesWrittenByThisThread().value_or(0);
}

// A run's two files, ours and the least program's, grown side by side one
// site at a time as a run grows them: ours by WriteReport with the program's
// state, the other by appending what the site added to the file.
class GrowingReports {
public:
    GrowingReports(const QByteArray& ours, const QByteArray& least) : ours_(ours), least_(least) {}

    // A new run up to `rows` sites, untimed; the bytes it wrote and changed.
    bool RunTo(int rows) {
        BeginReport(document_);
        state_ = {};
        inLeast_ = 0;
        runWchar_ = 0;
        for (int site = 0; site < rows; ++site) {
            const qint64 before = Wchar();
            if (!AddOurs(site))
                return false;
            runWchar_ += Wchar() - before;
            if (!AppendLeast())
                return false;
        }
        runChanged_ = document_.Text().size();
        return true;
    }

    bool AddOurs(int site) {
        AddSampleSite(document_, site);
        return !WriteReport(document_, ours_, state_);
    }

    bool AppendLeast() { return AppendNewBytes(least_, document_.Text(), inLeast_); }

    const LineList& Document() const { return document_; }
    qint64 RunWchar() const { return runWchar_; }
    qint64 RunChanged() const { return runChanged_; }

private:
    const QByteArray ours_;
    const QByteArray least_;
    LineList document_;
    ReportFileState state_;
    qsizetype inLeast_ = 0;
    qint64 runWchar_ = 0;
    qint64 runChanged_ = 0;
};

// One row added and the file written, then the same row appended to the
// least program's file, in alternating order, each iteration; the time is
// ours. The figures: the time of each (the goal is on the bytes), and the bytes our write handed to
// the system per site (wchar) beside the bytes the site changed, and those
// of the whole run that grew the report to its size.
void ReportRowBesideWrite(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    constexpr double kGoalBytesRatio = 2.0;
    SetGoal(state, "bytes written per site at most %1x the bytes that changed", kGoalBytesRatio);
    BenchFolder folder;
    const QByteArray tmpdir = folder.NativePath();
    const ScopedEnv tmpdirEnv("TMPDIR", &tmpdir);
    GrowingReports reports(ReportFileName(), folder.NativePath() + "/least.html");
    // The document grows by one row per iteration, as in a run; a new run
    // grows it again (untimed) once it is 1 % past the size under test.
    const int slack = std::max(10, rows / 100);
    double ours = 0;
    double least = 0;
    qint64 wchar = 0;
    qint64 changed = 0;
    qint64 runWchar = 0;
    qint64 runChanged = 0;
    bool oursFirst = true;
    bool ok = true;
    for (auto _ : state) {
        const int site = reports.Document().Count() - 2;
        if (site <= 0 || site >= rows + slack) {
            ok = reports.RunTo(rows - 1);
            runWchar = reports.RunWchar();
            runChanged = reports.RunChanged();
        }
        const qsizetype before = reports.Document().Text().size();
        double oursSeconds = 0;
        double leastSeconds = 0;
        qint64 written = 0;
        const auto addAndWrite = [&] {
            const qint64 from = Wchar();
            const auto start = BenchClock::now();
            ok = reports.AddOurs(site) && ok;
            oursSeconds = SecondsBetween(start, BenchClock::now());
            written = Wchar() - from;
        };
        const auto append = [&] {
            const auto start = BenchClock::now();
            ok = reports.AppendLeast() && ok;
            leastSeconds = SecondsBetween(start, BenchClock::now());
        };
        // The least program appends what our write added, so it comes
        // second when ours comes first; otherwise it appends the row before.
        if (oursFirst) {
            addAndWrite();
            append();
        } else {
            append();
            addAndWrite();
        }
        oursFirst = !oursFirst;
        if (!ok) {
            state.SkipWithError("write failed");
            break;
        }
        state.SetIterationTime(oursSeconds);
        ours += oursSeconds;
        least += leastSeconds;
        wchar += written;
        changed += reports.Document().Text().size() - before;
    }
    const double n =
        static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["ours_us"] = ours / n * 1e6;
    state.counters["append_us"] = least / n * 1e6;
    state.counters["ratio"] = least > 0 ? ours / least : 0;
    state.counters["wchar_per_site"] = static_cast<double>(wchar) / n;
    state.counters["changed_per_site"] = static_cast<double>(changed) / n;
    const double bytesRatio = changed > 0 ? static_cast<double>(wchar) / changed : 0;
    state.counters["wchar_to_changed"] = bytesRatio;
    state.counters["run_wchar_bytes"] = static_cast<double>(runWchar);
    state.counters["run_changed_bytes"] = static_cast<double>(runChanged);
    state.counters["file_bytes"] = static_cast<double>(reports.Document().Text().size());
    // The time beside the append is information: the checks and the lock
    // the shared folder needs are a fixed cost per site, whatever the size.
    ReportGoal(state, changed > 0 && bytesRatio <= kGoalBytesRatio);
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
    b->Arg(100)->Arg(1000)->Arg(10000)->Arg(30000)->Iterations(2000)->UseManualTime()->Unit(
        benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(ReportRowBesideWrite)->Name("report/row_and_write")->Apply(Sizes);
BENCHMARK(DecideUpdate)
    ->Name("report/decide_update")
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
