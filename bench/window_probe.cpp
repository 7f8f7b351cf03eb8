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
//                          runs quickly up to ROWS rows, then at kCpuPaceMs
//                          reads the CPU time the tree spends per site and
//                          the lag from each report write to its row in the
//                          page, until the run's end (total_rows).
#include "app/main_window.h"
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

// The first exposure of a top-level window is the moment it shows on screen.
class FirstShowWatcher : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Expose) {
            auto* window = qobject_cast<QWindow*>(watched);
            if (window && window->isExposed()) {
                seen_ = true;
                const auto now = BenchClock::now().time_since_epoch();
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

// The run mode: the tree's memory with the window just shown, then
// kRunSites sites at kRunPaceMs, and the memory again once the view has the
// last row.
class MemoryRun {
public:
    void Start(TForm1& form) {
        form_ = &form;
        viewSize_ = form.WebBrowser1->size();
        QObject::connect(form.WebBrowser1, &QWebEngineView::loadStarted, [this] { ++loads_; });
        QTimer::singleShot(kSettleMs, qApp, [this] { Begin(); });
    }

private:
    void Begin() {
        std::printf("view_width=%d view_height=%d ", viewSize_.width(), viewSize_.height());
        PrintTree("idle_", UsageOfTree(::getpid()));
        started_ = BenchClock::now();
        StartSites(*form_, kRunSites, kRunPaceMs);
        QObject::connect(&poll_, &QTimer::timeout, [this] { AwaitRunEnd(); });
        poll_.start(10);
    }

    void AwaitRunEnd() {
        if (form_->Timer1->Enabled() || form_->TickInProgress())
            return;
        runSeconds_ = SecondsBetween(started_, BenchClock::now());
        poll_.stop();
        // Scripts run in the order they were sent: once this one answers, the
        // page has taken every row.
        form_->WebBrowser1->page()->runJavaScript(
            QStringLiteral("1"), QWebEngineScript::ApplicationWorld, [this](const QVariant&) {
                QTimer::singleShot(kSettleMs, qApp, [this] { PrintFigures(); });
            });
    }

    void PrintFigures() {
        PrintTree("", UsageOfTree(::getpid()));
        std::printf("main_peak_kb=%ld run_seconds=%.3f rows=%d loads=%d\n",
                    MemoryOf(::getpid()).peakKb, runSeconds_, RowsShown(*form_) - 1, loads_);
        std::fflush(stdout);
        QCoreApplication::quit();
    }

    TForm1* form_ = nullptr;
    QSize viewSize_;
    QTimer poll_;
    BenchClock::time_point started_;
    double runSeconds_ = 0;
    int loads_ = 0;
};

int Run(quint16 port) {
    MemoryRun run;
    return RunWindow(port, [&run](TForm1& form) { run.Start(form); });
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

// The cpu mode. The run holds its next site while the page catches up
// (however long that takes at this size), then settles for three sites at
// the pace; the rest, about kCpuSites, are measured, and the run ends by itself:
// its report is the one compared with the floor's. Each step is polled until
// it hands over to the next.
class CpuRun {
public:
    explicit CpuRun(int rows) : rows_(rows), total_(rows + kCpuSites + 3000 / kCpuPaceMs) {}

    void Start(TForm1& form) {
        form_ = &form;
        view_ = form.WebBrowser1;
        QObject::connect(view_, &QWebEngineView::loadStarted, [this] { ++loads_; });
        // Each write of a new row, noticed as the report file changes (right
        // after the tick that wrote it has handed it to the view).
        QObject::connect(&watcher_, &QFileSystemWatcher::fileChanged, [this] { NoteWrites(); });
        // The first row is loaded whole at the run's pace; the rest up to the
        // size under test follow as fast as the window takes them.
        StartSites(form, total_, kCpuPaceMs);
        QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
        poll_.start(20);
    }

private:
    enum class Step { FirstLoad, Fill, CatchUp, Waiting, Measure, Done };

    void Poll() {
        switch (step_) {
        case Step::FirstLoad:
            return AwaitFirstLoad();
        case Step::Fill:
            return Fill();
        case Step::CatchUp:
            return CatchUp();
        case Step::Measure:
            return AwaitRunEnd();
        case Step::Waiting:
        case Step::Done:
            return;
        }
    }

    void AwaitFirstLoad() {
        if (RowsShown(*form_) < 1 || view_->page()->isLoading())
            return;
        step_ = Step::Fill;
        form_->Timer1->SetInterval(1);
    }

    void Fill() {
        if (RowsShown(*form_) < rows_)
            return;
        // A page far behind the file could take longer to catch up than the
        // sites left would last.
        form_->Timer1->SetInterval(kHoldMs);
        step_ = Step::CatchUp;
    }

    // Held: once the page has caught up, a second at the pace, held again
    // until the page has that second's rows too, and then the watch is set up
    // with no row on its way, so that the measurement starts at a row the
    // page does not have.
    void CatchUp() {
        if (asked_ || form_->TickInProgress())
            return;
        asked_ = true;
        PageRows(*view_, [this](int shown) {
            asked_ = false;
            if (step_ != Step::CatchUp || form_->TickInProgress() || shown != RowsShown(*form_))
                return;
            step_ = Step::Waiting;
            if (settled_)
                StartMeasuring();
            else
                PaceForASecond();
        });
    }

    void PaceForASecond() {
        settled_ = true;
        form_->Timer1->SetInterval(kCpuPaceMs);
        QTimer::singleShot(3 * kCpuPaceMs, qApp, [this] {
            form_->Timer1->SetInterval(kHoldMs);
            step_ = Step::CatchUp;
        });
    }

    void StartMeasuring() {
        view_->page()->runJavaScript(
            WatchRowsScript(), QWebEngineScript::ApplicationWorld, [this](const QVariant&) {
                loads_ = 0;
                firstRow_ = RowsShown(*form_);
                written_ = firstRow_;
                watcher_.addPath(QFile::decodeName(FullPathName(ReportFileName())));
                before_ = CpuOfTree(::getpid());
                step_ = Step::Measure;
                form_->Timer1->SetInterval(kCpuPaceMs);
            });
    }

    void NoteWrites() {
        if (step_ != Step::Measure)
            return;
        for (const int now = RowsShown(*form_); written_ < now; ++written_)
            writeTimes_.push_back(EpochMs());
    }

    void AwaitRunEnd() {
        if (form_->Timer1->Enabled() || form_->TickInProgress() || asked_)
            return;
        asked_ = true;
        PageRows(*view_, [this](int shown) {
            asked_ = false;
            if (step_ != Step::Measure || shown != RowsShown(*form_) - 1)
                return;
            step_ = Step::Done;
            poll_.stop();
            // The last row's frame is drawn before the figures are read.
            QTimer::singleShot(kCpuPaceMs / 2, qApp, [this] { ReadFigures(); });
        });
    }

    void ReadFigures() {
        const TreeCpu after = CpuOfTree(::getpid());
        view_->page()->runJavaScript(
            QStringLiteral("window.benchRowTimes"), QWebEngineScript::ApplicationWorld,
            [this, after](const QVariant& times) { PrintFigures(after, times.toList()); });
    }

    void PrintFigures(const TreeCpu& after, const QVariantList& rowTimes) {
        // The closing line is not a site.
        const int measured = RowsShown(*form_) - 1 - firstRow_;
        PrintCpuFigures({firstRow_, measured, RowsShown(*form_) - 1, before_, after, rowTimes,
                         writeTimes_, loads_});
        QCoreApplication::quit();
    }

    const int rows_;
    const int total_;
    TForm1* form_ = nullptr;
    TWebBrowser* view_ = nullptr;
    Step step_ = Step::FirstLoad;
    QTimer poll_;
    bool asked_ = false;
    bool settled_ = false;
    int loads_ = 0;
    int firstRow_ = 0;
    int written_ = 0;
    TreeCpu before_;
    QFileSystemWatcher watcher_;
    std::vector<double> writeTimes_;
};

int Cpu(int rows, quint16 port) {
    CpuRun run(rows);
    return RunWindow(port, [&run](TForm1& form) { run.Start(form); });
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
