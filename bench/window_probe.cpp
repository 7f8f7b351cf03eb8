// The program as it starts, in a process of its own, measured from outside
// the window; every figure is printed as key=value words.
//   window_probe startup   prints "shown_ns=<CLOCK_MONOTONIC ns>" when the
//                          window is first exposed, then quits.
//   window_probe run       reads the memory of the whole process tree with
//                          the window just shown, runs kRunSites sites
//                          against a loopback stand-in at kRunPaceMs, and
//                          reads it again once the view has the last row.
//   window_probe cpu N     runs quickly up to N rows, then at kRunPaceMs
//                          reads the CPU time the tree spends per site.
#include "app/start_up.h"
#include "bench/process_memory.h"
#include "bench/window_run.h"
#include "report/report_view.h"
#include "tests/support/scripted_server.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QTimer>
#include <QWebEngineScript>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Sites measured per figure of the cpu mode.
constexpr int kCpuSites = 40;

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

QByteArray SearchPage() {
    return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>s</title>\n"
           "</head>\n<body>\n" +
           RunResultLine() + "\n</body>\n</html>\n";
}

void PrintTree(const char* prefix, const TreeUsage& usage) {
    std::printf("%smain_pss_kb=%ld %shelpers_pss_kb=%ld %sdistinct_kb=%ld %sprocesses=%d ", prefix,
                usage.mainPssKb, prefix, usage.helpersPssKb, prefix, usage.distinctKb, prefix,
                usage.processes);
}

int Startup() {
    FirstShowWatcher watcher;
    qApp->installEventFilter(&watcher);
    return RunMainWindow();
}

// The window against a loopback stand-in that answers every query with the
// same page; `drive` runs once the window is shown.
int RunWindow(const std::function<void(TForm1&)>& drive) {
    // The raw copy of each reply goes to the current folder.
    QDir::setCurrent(QDir::tempPath());
    ScriptedServer server;
    const QByteArray page = ScriptedServer::Ok(SearchPage());
    server.SetHandler([page](const QByteArray&) { return ScriptedServer::Step{page}; });
    TForm1* form = nullptr;
    QTimer::singleShot(0, qApp, [&] {
        drive(*form);
    });
    return RunMainWindow([&] {
        auto window = std::make_unique<TForm1>(server.Address());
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

int Run() {
    struct State {
        QTimer poll;
        Clock::time_point started;
        double runSeconds = 0;
        int loads = 0;
    };
    auto state = std::make_shared<State>();
    return RunWindow([state](TForm1& form) {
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

int Cpu(int rows) {
    struct State {
        QTimer poll;
        bool warm = false;
        bool measuring = false;
        int loads = 0;
        int firstRow = 0;
        TreeUsage before;
    };
    auto state = std::make_shared<State>();
    return RunWindow([state, rows](TForm1& form) {
        QObject::connect(form.WebBrowser1, &QWebEngineView::loadStarted,
                         [state] { ++state->loads; });
        // The first row is loaded whole at the run's pace; the rest up to the
        // size under test follow as fast as the window takes them, each added
        // to the page in place.
        // Enough sites that the run is still going when the measurement ends.
        StartSites(form, rows + kCpuSites + 2 * kSettleMs / kRunPaceMs + 50, kRunPaceMs);
        QObject::connect(&state->poll, &QTimer::timeout, [state, &form, rows] {
            TWebBrowser& view = *form.WebBrowser1;
            if (!state->warm) {
                if (RowsShown(form) < 1 || view.page()->isLoading())
                    return;
                state->warm = true;
                form.Timer1->SetInterval(1);
                return;
            }
            if (!state->measuring) {
                if (RowsShown(form) < rows || form.Timer1->Interval() != 1)
                    return;
                form.Timer1->SetInterval(kRunPaceMs);
                // Scripts run in the order they were sent: once this one
                // answers, the page has taken every row sent so far.
                view.page()->runJavaScript(QStringLiteral("1"), QWebEngineScript::ApplicationWorld,
                                           [state, &form](const QVariant&) {
                                               QTimer::singleShot(kSettleMs, qApp, [state, &form] {
                                                   state->measuring = true;
                                                   state->loads = 0;
                                                   state->firstRow = RowsShown(form);
                                                   state->before = UsageOfTree(::getpid());
                                               });
                                           });
                return;
            }
            const int measured = RowsShown(form) - state->firstRow;
            if (measured < kCpuSites)
                return;
            state->poll.stop();
            // The last row's frame is drawn before the figures are read.
            QTimer::singleShot(kRunPaceMs / 2, qApp, [state, &form, measured] {
                const TreeUsage after = UsageOfTree(::getpid());
                const TreeUsage& b = state->before;
                std::printf("rows=%d sites=%d main_ms=%.3f renderer_ms=%.3f other_ms=%.3f "
                            "loads=%d\n",
                            state->firstRow, measured,
                            (after.mainCpuSeconds - b.mainCpuSeconds) * 1e3 / measured,
                            (after.rendererCpuSeconds - b.rendererCpuSeconds) * 1e3 / measured,
                            (after.otherCpuSeconds - b.otherCpuSeconds) * 1e3 / measured,
                            state->loads);
                std::fflush(stdout);
                form.Timer1->SetEnabled(false);
                QCoreApplication::quit();
            });
        });
        state->poll.start(5);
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
    if (std::strcmp(mode, "run") == 0)
        return Run();
    if (std::strcmp(mode, "cpu") == 0 && argc > 2 && std::atoi(argv[2]) > 0)
        return Cpu(std::atoi(argv[2]));
    std::fprintf(stderr, "usage: window_probe startup|run|cpu ROWS\n");
    return 2;
}
