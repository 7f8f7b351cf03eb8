// Per-site report cost: what AddReportRow + WriteReport cost once the
// document holds a given number of rows, beside the least any program must
// pay to replace a file with the same bytes in the same folder.
#include "bench/bench_support.h"
#include "report/report_document.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A result line as the service sends it: UTF-8, about the usual length.
const QByteArray kResultLine = "\xd0\x9d\xd0\xb0\xd1\x88\xd0\xbb\xd0\xbe\xd1\x81\xd1\x8c 2 "
                               "\xd1\x82\xd1\x8b\xd1\x81. "
                               "\xd1\x80\xd0\xb5\xd0\xb7\xd1\x83\xd0\xbb\xd1\x8c\xd1\x82\xd0\xb0"
                               "\xd1\x82\xd0\xbe\xd0\xb2";

QByteArray SiteName(int i) {
    return "site" + QByteArray::number(i) + ".example.ru";
}

void AddSite(LineList& document, int i) {
    AddReportRow(document, SiteName(i), static_cast<TIndexVerdict>(i % 3), kResultLine);
}

// The document as a run leaves it after `rows` sites.
LineList DocumentWithRows(int rows) {
    LineList document;
    BeginReport(document);
    for (int i = 0; i < rows; ++i)
        AddSite(document, i);
    return document;
}

void ReportRowAndWrite(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    BenchFolder folder;
    ScopedTmpdir tmpdir(folder.NativePath());
    // The document grows by one row per iteration, as in a run; it is cut back
    // (untimed) once it is 0.5 % past the size under test.
    const int slack = std::max(1, rows / 200);
    LineList document;
    qsizetype bytes = 0;
    for (auto _ : state) {
        if (document.Count() == 0 || document.Count() - 2 >= rows + slack - 1)
            document = DocumentWithRows(rows - 1);
        const int site = document.Count() - 2;
        const auto start = BenchClock::now();
        AddSite(document, site);
        WriteReport(document);
        state.SetIterationTime(SecondsBetween(start, BenchClock::now()));
        bytes = document.Text().size();
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
}

// The same number of bytes written the cheapest way there is: open with
// truncation, one write(), close.
void WriteLimit(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    BenchFolder folder;
    const QByteArray bytes = DocumentWithRows(rows).Text();
    const QByteArray path = folder.NativePath() + "/limit.html";
    for (auto _ : state) {
        const auto start = BenchClock::now();
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0 || ::write(fd, bytes.constData(), bytes.size()) != bytes.size()) {
            state.SkipWithError("write failed");
            break;
        }
        ::close(fd);
        state.SetIterationTime(SecondsBetween(start, BenchClock::now()));
    }
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(ReportRowAndWrite)->Name("report/ours")->Apply(Sizes);
BENCHMARK(WriteLimit)->Name("report/limit")->Apply(Sizes);

BENCHMARK_MAIN();
