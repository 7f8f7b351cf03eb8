// The window's start-up with one long line in the site list, and a run of its
// one site: laid out, shown, queried and reported. A line with no break
// point (sites joined by commas) beside the same text broken by spaces; the
// goal is that the unbroken line costs no more than 1.2 times the broken one.
#include "app/main_window.h"
#include "app/start_up.h"
#include "bench/bench_support.h"
#include "common/platform.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_driver.h"

#include <QApplication>
#include <QDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Site names joined by one separator, to at least bytes bytes.
QByteArray SiteLine(qsizetype bytes, char separator) {
    QByteArray line;
    line.reserve(bytes + 32);
    for (int i = 0; line.size() < bytes; ++i) {
        if (!line.isEmpty())
            line += separator;
        line += "site" + QByteArray::number(i) + ".example";
    }
    return line;
}

// From the window's making to its one site's row written: the site list is
// filled before the window is first shown, as a paste at start would be.
void RunWindowWithLine(benchmark::State& state, char separator) {
    const QByteArray line = SiteLine(state.range(0) * 1024 * 1024, separator);
    BenchFolder folder;
    const QByteArray tmp = QFile::encodeName(folder.Path());
    ScopedEnv tmpdir("TMPDIR", &tmp);
    ScopedCurrentFolder current(folder.Path());
    ScriptedServer server;
    server.SetHandler([](const QByteArray&) {
        return ScriptedServer::Step{ScriptedServer::Ok("1\n2\n3\n4\n5\n6\n7\n8\n")};
    });
    for (auto _ : state) {
        auto form = std::make_unique<TForm1>(server.Address());
        form->Memo2->setPlainText(QString::fromLatin1(line));
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get(), 600000)) {
            state.SkipWithError("the window was never shown");
            return;
        }
        QCoreApplication::processEvents();
        if (!StartRunByHand(*form, line) || !RunTick(*form, 600000) ||
            !form->Button10->isEnabled()) {
            state.SkipWithError("the run did not finish");
            return;
        }
        form.reset();
        QCoreApplication::processEvents();
    }
    state.counters["line_bytes"] = static_cast<double>(line.size());
}

void BM_SiteListUnbrokenLine(benchmark::State& state) {
    RunWindowWithLine(state, ',');
}

void BM_SiteListSpacedLine(benchmark::State& state) {
    RunWindowWithLine(state, ' ');
}

BENCHMARK(BM_SiteListSpacedLine)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_SiteListUnbrokenLine)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    PrepareApplicationStart();
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
