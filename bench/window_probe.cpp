// The program as it starts, in a process of its own, measured from outside
// the window; every figure is printed as key=value words. The search service
// is search_stand_in, another process, at PORT on loopback.
//   window_probe startup   prints "shown_ns=<CLOCK_MONOTONIC ns>" when the
//                          window is first exposed, then quits.
//   window_probe run PORT  reads the memory of the whole process tree with
//                          the window just shown, runs kRunSites sites at
//                          kRunPaceMs, and reads it again once the view has
//                          the last row.
//   window_probe cpu ROWS PORT
//                          runs quickly up to ROWS rows, then at kRunPaceMs
//                          reads the CPU time the tree spends per site and
//                          the lag from each report write to its row in the
//                          page, until the run's end (total_rows).
#include "app/start_up.h"
#include "bench/bench_support.h"
#include "bench/probe_output.h"
#include "bench/window_run.h"
#include "common/platform.h"
#include "report/report_document.h"
#include "report/report_view.h"
#include "tests/support/loopback_address.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QIcon>
#include <QTimer>
#include <QWebEngineScript>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// The first exposure of a top-level window is the moment it shows on screen.
class FirstShowWatcher : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Expose) {
            auto* window = qobject_cast<QWindow*>(watched);
            if (window && window->isExposed()) {
                seen_ = true;
                const auto now = Clock::now().time_since_epoch();
                std::printf("shown_ns=%lld\n",
                            static_cast<long long>(
                                std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                std::fflush(stdout);
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            }
        }
        return false;
    }

private:
    bool seen_ = false;
};

int Startup() {
    FirstShowWatcher watcher;
    qApp->installEventFilter(&watcher);
    return RunMainWindow();
}

// The window against the stand-in at port; `drive` runs once the window is
// shown.
int RunWindow(quint16 port, const std::function<void(TForm1&)>& drive) {
    // The raw copy of each reply goes to the current folder.
    QDir::setCurrent(QDir::tempPath());
    TForm1* form = nullptr;
    QTimer::singleShot(0, qApp, [&] { drive(*form); });
    return RunMainWindow([&] {
        auto window = std::make_unique<TForm1>(LoopbackSearchAddress(port));
        form = window.get();
        return window;
    });
}

void StartSites(TForm1& form, int sites, quint32 intervalMs) {
    QString list;
    for (int i = 0; i < sites; ++i)
        list += QString::fromLatin1(RunSiteName(i)) + QLatin1Char('\n');
    form.Memo2->setPlainText(list);
    form.Edit1->SetText(QStringLiteral("1"));
    form.Button10->click();
    form.Timer1->SetInterval(intervalMs);
}

int RowsShown(TForm1& form) {
    return form.Memo8->Lines().Count() - 2;
}

int Run(quint16 port) {
    struct State {
        QTimer poll;
        Clock::time_point started;
        double runSeconds = 0;
        int loads = 0;
    };
    auto state = std::make_shared<State>();
    return RunWindow(port, [state](TForm1& form) {
        const QSize viewSize = form.WebBrowser1->size();
        QObject::connect(form.WebBrowser1, &QWebEngineView::loadStarted,
                         [state] { ++state->loads; });
        QTimer::singleShot(kSettleMs, qApp, [state, &form, viewSize] {
            std::printf("view_width=%d view_height=%d ", viewSize.width(), viewSize.height());
            PrintTree("idle_", UsageOfTree(::getpid()));
            state->started = Clock::now();
            StartSites(form, kRunSites, kRunPaceMs);
            QObject::connect(&state->poll, &QTimer::timeout, [state, &form] {
                if (form.Timer1->Enabled() || form.TickInProgress())
                    return;
                state->runSeconds = SecondsSince(state->started);
                state->poll.stop();
                // Scripts run in the order they were sent: once this one
                // answers, the page has taken every row.
                form.WebBrowser1->page()->runJavaScript(
                    QStringLiteral("1"), QWebEngineScript::ApplicationWorld,
                    [state, &form](const QVariant&) {
                        QTimer::singleShot(kSettleMs, qApp, [state, &form] {
                            PrintTree("", UsageOfTree(::getpid()));
                            std::printf("main_peak_kb=%ld run_seconds=%.3f rows=%d loads=%d\n",
                                        MemoryOf(::getpid()).peakKb, state->runSeconds,
                                        RowsShown(form) - 1, state->loads);
                            std::fflush(stdout);
                            QCoreApplication::quit();
                        });
                    });
            });
            state->poll.start(10);
        });
    });
}

// The page's rows, as the page counts them; -1 without an answer.
void PageRows(TWebBrowser& view, const std::function<void(int)>& answer) {
    view.page()->runJavaScript(QStringLiteral("document.getElementsByTagName('tr').length"),
                               QWebEngineScript::ApplicationWorld, [answer](const QVariant& rows) {
                                   answer(rows.isValid() ? rows.toInt() : -1);
                               });
}

// Longer than any page takes to catch up.
constexpr quint32 kHoldMs = 3600000;

int Cpu(int rows, quint16 port) {
    struct State {
        QTimer poll;
        int phase = 0; // 0 warming, 1 filling, 2 catching up, 3 measuring, 4 done
        bool asked = false;
        bool settled = false;
        int loads = 0;
        int firstRow = 0;
        int written = 0;
        TreeCpu before;
        QFileSystemWatcher watcher;
        std::vector<double> writeTimes;
    };
    auto state = std::make_shared<State>();
    // The run holds its next site while the page catches up (however long
    // that takes at this size), then settles for a second at the pace; the
    // rest, about kCpuSites, are measured, and the run ends by itself: its
    // report is the one compared with the floor's.
    const int total = rows + kCpuSites + 3000 / kRunPaceMs;
    return RunWindow(port, [state, rows, total](TForm1& form) {
        TWebBrowser& view = *form.WebBrowser1;
        QObject::connect(&view, &QWebEngineView::loadStarted, [state] { ++state->loads; });
        // Each write of a new row, noticed as the report file changes (right
        // after the tick that wrote it has handed it to the view).
        QObject::connect(&state->watcher, &QFileSystemWatcher::fileChanged, [state, &form] {
            if (state->phase != 3)
                return;
            for (const int now = RowsShown(form); state->written < now; ++state->written)
                state->writeTimes.push_back(EpochMs());
        });
        // The first row is loaded whole at the run's pace; the rest up to the
        // size under test follow as fast as the window takes them.
        StartSites(form, total, kRunPaceMs);
        QObject::connect(&state->poll, &QTimer::timeout, [state, &form, &view, rows] {
            switch (state->phase) {
            case 0:
                if (RowsShown(form) < 1 || view.page()->isLoading())
                    return;
                state->phase = 1;
                form.Timer1->SetInterval(1);
                return;
            case 1:
                if (RowsShown(form) < rows)
                    return;
                // A page far behind the file could take longer to catch up
                // than the sites left would last.
                form.Timer1->SetInterval(kHoldMs);
                state->phase = 2;
                return;
            case 2:
                // Held: once the page has caught up, a second at the pace,
                // held again until the page has that second's rows too, and
                // then the watch is set up with no row on its way, so that
                // the measurement starts at a row the page does not have.
                if (state->asked || form.TickInProgress())
                    return;
                state->asked = true;
                PageRows(view, [state, &form, &view](int shown) {
                    state->asked = false;
                    if (state->phase != 2 || form.TickInProgress() || shown != RowsShown(form))
                        return;
                    state->phase = -1;
                    if (!state->settled) {
                        state->settled = true;
                        form.Timer1->SetInterval(kRunPaceMs);
                        QTimer::singleShot(1000, qApp, [state, &form] {
                            form.Timer1->SetInterval(kHoldMs);
                            state->phase = 2;
                        });
                        return;
                    }
                    view.page()->runJavaScript(WatchRowsScript(),
                                               QWebEngineScript::ApplicationWorld,
                                               [state, &form](const QVariant&) {
                                                   state->loads = 0;
                                                   state->firstRow = RowsShown(form);
                                                   state->written = state->firstRow;
                                                   state->watcher.addPath(QFile::decodeName(
                                                       FullPathName(ReportFileName())));
                                                   state->before = CpuOfTree(::getpid());
                                                   state->phase = 3;
                                                   form.Timer1->SetInterval(kRunPaceMs);
                                               });
                });
                return;
            case 3:
                if (form.Timer1->Enabled() || form.TickInProgress() || state->asked)
                    return;
                state->asked = true;
                PageRows(view, [state, &form, &view](int shown) {
                    state->asked = false;
                    if (state->phase != 3 || shown != RowsShown(form) - 1)
                        return;
                    state->phase = 4;
                    state->poll.stop();
                    // The last row's frame is drawn before the figures are read.
                    QTimer::singleShot(kRunPaceMs / 2, qApp, [state, &form, &view] {
                        const TreeCpu after = CpuOfTree(::getpid());
                        view.page()->runJavaScript(
                            QStringLiteral("window.benchRowTimes"),
                            QWebEngineScript::ApplicationWorld,
                            [state, &form, after](const QVariant& times) {
                                const QVariantList rowTimes = times.toList();
                                const TreeCpu& b = state->before;
                                // The closing line is not a site.
                                const int measured = RowsShown(form) - 1 - state->firstRow;
                                double lagSum = 0;
                                double lagMax = 0;
                                const int paired =
                                    std::min(static_cast<int>(rowTimes.size()),
                                             static_cast<int>(state->writeTimes.size()));
                                for (int k = 0; k < paired; ++k) {
                                    const double lag = rowTimes[k].toDouble() -
                                                       state->writeTimes[static_cast<size_t>(k)];
                                    lagSum += lag;
                                    lagMax = std::max(lagMax, lag);
                                }
                                std::printf("rows=%d sites=%d total_rows=%d main_ms=%.3f "
                                            "renderer_ms=%.3f other_ms=%.3f lag_mean_ms=%.1f "
                                            "lag_max_ms=%.1f timed_rows=%d loads=%d\n",
                                            state->firstRow, measured, RowsShown(form) - 1,
                                            (after.mainSeconds - b.mainSeconds) * 1e3 / measured,
                                            (after.rendererSeconds - b.rendererSeconds) * 1e3 /
                                                measured,
                                            (after.otherSeconds - b.otherSeconds) * 1e3 / measured,
                                            paired > 0 ? lagSum / paired : 0.0, lagMax, paired,
                                            state->loads);
                                std::fflush(stdout);
                                QCoreApplication::quit();
                            });
                    });
                });
                return;
            default:
                return;
            }
        });
        state->poll.start(20);
    });
}

} // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    PrepareApplicationStart();
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/indexcheck.png")));
    if (std::strcmp(mode, "startup") == 0)
        return Startup();
    const auto port = [&](int at) {
        const int value = argc > at ? std::atoi(argv[at]) : 0;
        return value > 0 && value <= 65535 ? static_cast<quint16>(value) : quint16{0};
    };
    if (std::strcmp(mode, "run") == 0 && port(2) != 0)
        return Run(port(2));
    if (std::strcmp(mode, "cpu") == 0 && argc > 2 && std::atoi(argv[2]) > 0 && port(3) != 0)
        return Cpu(std::atoi(argv[2]), port(3));
    std::fprintf(stderr, "usage: window_probe startup | run PORT | cpu ROWS PORT\n");
    return 2;
}
