// The window's runs, each in a process of its own, measured from outside by
// bench_window, every figure printed as key=value words; the search service
// is the stand-in, another process, at PORT on loopback.
//   stand-in          answers every query with the same page and prints
//                     "port=<port>": serving counts on neither side's CPU.
//   startup           prints "shown_ns=<CLOCK_MONOTONIC ns>" when the window
//                     is first exposed, then quits.
//   run PORT          the tree's memory with the window just shown, and once
//                     the view has the last of kRunSites sites at kRunPaceMs.
//   cpu ROWS PORT     quickly up to ROWS rows, then at kCpuPaceMs the CPU time
//                     the tree spends per site and the lag from each report
//                     write to its row in the page, to the run's end.
//   floor run PORT | floor cpu ROWS TOTAL PORT
//                     the same by the floor, the least a program can do to
//                     show the same report the same way: a bare
//                     QWebEngineView of the view's size, with the program's
//                     renderer (Qt Quick's software one) and no page scripts,
//                     that writes the file whole at the first row and appends
//                     every later row and the closing line, and adds each row
//                     after the first load by the program's own script.
// Both sides leave the report file behind for bench_window's comparison.
#include "app/main_window.h"
#include "app/start_up.h"
#include "bench/bench_support.h"
#include "bench/process_memory.h"
#include "bench/row_watch.h"
#include "bench/window_run.h"
#include "common/platform.h"
#include "report/report_document.h"
#include "report/report_row.h"
#include "report/report_view.h"
#include "tests/support/loopback_address.h"
#include "tests/support/scripted_server.h"
#include "tests/support/search_phrases.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// What both sides of a run ask for alike, so that they show the same report
// the same way: the same sites, the same reply from the same stand-in, the
// same view size.

// The size the window gives its report view.
constexpr QSize kReportViewSize{753, 337};

// How long a probe lets its processes settle before it reads their memory.
constexpr int kSettleMs = 2000;

inline QByteArray RunSiteName(int i) {
    return "site" + QByteArray::number(i) + ".example.ru";
}

// The eighth line of the stand-in's reply: the one-page phrase, a yellow row.
inline QByteArray RunResultLine() {
    return kOnePagePhrase;
}

// The stand-in's answer to every query: the result line is the eighth line.
inline QByteArray RunSearchPage() {
    return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>s</title>\n"
           "</head>\n<body>\n" +
           RunResultLine() + "\n</body>\n</html>\n";
}

// The row the program writes for site i against the stand-in at address.
inline QByteArray RunRowLine(int i, const SearchAddress& address) {
    return ReportRow(RunSiteName(i), ivOnePage, RunResultLine(), address) + "\r\n";
}

// A cpu run's measurement: from the first row the page did not have, the
// sites measured, the tree's CPU time before them, and the times of each
// row's write (ms since the epoch), paired in order with the page's own for
// it (window.benchRowTimes).
struct CpuFigures {
    int rows = 0;       // the rows the page held as the measurement began
    int sites = 0;      // the sites measured
    int totalRows = -1; // the run's rows at its end; -1: not printed
    TreeCpu before;
    std::vector<double> writeTimes;
    int loads = 0;
};

// The tree's memory, each key after prefix ("" or "idle_").
void PrintTree(const char* prefix, const TreeUsage& usage) {
    std::printf("%smain_pss_kb=%ld %shelpers_pss_kb=%ld %sdistinct_kb=%ld %sprocesses=%d ", prefix,
                usage.mainPssKb, prefix, usage.helpersPssKb, prefix, usage.distinctKb, prefix,
                usage.processes);
}

// The tree's memory at a run's end, then its rows and the view's loads,
// ending the line; then the probe ends.
void PrintMemoryAndQuit(int rows, int loads) {
    PrintTree("", UsageOfTree(::getpid()));
    std::printf("main_peak_kb=%ld rows=%d loads=%d\n", MemoryOf(::getpid()).peakKb, rows, loads);
    std::fflush(stdout);
    QCoreApplication::quit();
}

// The CPU time per site and the lag from a write to its row in the page
// (the tree's CPU time read now, the page's times then), ending the line;
// then the probe ends.
void PrintCpuFiguresAndQuit(QWebEngineView& view, const CpuFigures& f) {
    const TreeCpu after = CpuOfTree(::getpid());
    view.page()->runJavaScript(
        QStringLiteral("window.benchRowTimes"), QWebEngineScript::ApplicationWorld,
        [f, after](const QVariant& times) {
            const QVariantList rowTimes = times.toList();
            const int paired =
                std::min(static_cast<int>(rowTimes.size()), static_cast<int>(f.writeTimes.size()));
            double lagSum = 0;
            double lagMax = 0;
            for (int k = 0; k < paired; ++k) {
                const double lag = rowTimes[k].toDouble() - f.writeTimes[static_cast<size_t>(k)];
                lagSum += lag;
                lagMax = std::max(lagMax, lag);
            }
            const auto perSite = [&](double before, double after) {
                return (after - before) * 1e3 / f.sites;
            };
            std::printf("rows=%d sites=%d ", f.rows, f.sites);
            if (f.totalRows >= 0)
                std::printf("total_rows=%d ", f.totalRows);
            std::printf("main_ms=%.3f renderer_ms=%.3f other_ms=%.3f lag_mean_ms=%.1f "
                        "lag_max_ms=%.1f timed_rows=%d loads=%d\n",
                        perSite(f.before.mainSeconds, after.mainSeconds),
                        perSite(f.before.rendererSeconds, after.rendererSeconds),
                        perSite(f.before.otherSeconds, after.otherSeconds),
                        paired > 0 ? lagSum / paired : 0.0, lagMax, paired, f.loads);
            std::fflush(stdout);
            QCoreApplication::quit();
        });
}

// The page's rows, as the page counts them; -1 without an answer.
void PageRows(QWebEngineView& view, const std::function<void(int)>& answer) {
    view.page()->runJavaScript(QStringLiteral("document.getElementsByTagName('tr').length"),
                               QWebEngineScript::ApplicationWorld, [answer](const QVariant& rows) {
                                   answer(rows.isValid() ? rows.toInt() : -1);
                               });
}

int StandIn() {
    ScriptedServer server;
    const QByteArray page = ScriptedServer::Ok(RunSearchPage());
    server.SetHandler([page](const QByteArray&) { return ScriptedServer::Step{page}; });
    std::printf("port=%u\n", static_cast<unsigned>(server.Port()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// The program.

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

// The window against the stand-in at address, driven by run once it is shown.
template <typename Run> int RunWindow(const SearchAddress& address, Run&& run) {
    // The raw copy of each reply goes to the current folder.
    QDir::setCurrent(QDir::tempPath());
    TForm1* form = nullptr;
    QTimer::singleShot(0, qApp, [&] { run.Start(*form); });
    return RunMainWindow([&] {
        auto window = std::make_unique<TForm1>(address);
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
        QObject::connect(form.WebBrowser1, &QWebEngineView::loadStarted, [this] { ++loads_; });
        QTimer::singleShot(kSettleMs, qApp, [this] { Begin(); });
    }

private:
    void Begin() {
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
                QTimer::singleShot(kSettleMs, qApp, [this] {
                    std::printf("run_seconds=%.3f ", runSeconds_);
                    PrintMemoryAndQuit(RowsShown(*form_) - 1, loads_);
                });
            });
    }

    TForm1* form_ = nullptr;
    QTimer poll_;
    BenchClock::time_point started_;
    double runSeconds_ = 0;
    int loads_ = 0;
};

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
            QTimer::singleShot(kCpuPaceMs / 2, qApp, [this] { PrintFigures(); });
        });
    }

    void PrintFigures() {
        // The closing line is not a site.
        const int rows = RowsShown(*form_) - 1;
        PrintCpuFiguresAndQuit(*view_,
                               {firstRow_, rows - firstRow_, rows, before_, writeTimes_, loads_});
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

// The floor.

QString AppendScript() {
    QFile file(QStringLiteral(":/report/append_rows.js"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the view's script is missing from the build");
    return QString::fromUtf8(file.readAll());
}

struct Drive {
    int firstRows = 1;
    int totalRows = kRunSites;
    bool cpu = false;
};

// The floor's run, step by step. The first row is loaded whole; in the cpu
// mode the rest up to firstRows come as the program's do when rows are
// written faster than the page takes them (every row written while a call is
// out goes in the next), so that the page the rows are measured on was built
// as the program's was, the last three of them at the pace.
class FloorRun {
public:
    FloorRun(const Drive& drive, const SearchAddress& address)
        : drive_(drive), address_(address), script_(AppendScript()),
          filled_(std::max(1, drive.firstRows - 3)), measuring_(!drive.cpu) {
        view_.settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        view_.resize(kReportViewSize);
        view_.show();
        fill_.setInterval(1);
        pace_.setInterval(drive.cpu ? kCpuPaceMs : kRunPaceMs);
        caughtUp_.setInterval(20);
        QObject::connect(&fill_, &QTimer::timeout, [this] { FillOne(); });
        QObject::connect(&pace_, &QTimer::timeout, [this] { PaceOne(); });
        QObject::connect(&caughtUp_, &QTimer::timeout, [this] { AwaitCaughtUp(); });
        QObject::connect(&view_, &QWebEngineView::loadFinished, [this](bool ok) { Loaded(ok); });
        BeginReport(document_);
        AddReportRow(document_, RunSiteName(0), ivOnePage, RunResultLine(), address_);
        QTimer::singleShot(kSettleMs, &view_, [this] { LoadFirstRow(); });
    }

private:
    // The call of the program's script that adds rows (CR LF ended lines)
    // to a page that holds `before` of them.
    QString Append(const QByteArray& rows, int before, int after) const {
        const QJsonArray arguments = {QString::fromUtf8(rows), before, after};
        return QStringLiteral("(%1).apply(null, %2)")
            .arg(script_,
                 QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)));
    }

    // The document's bytes that the file does not have yet: all of them the
    // first time, with the file emptied, and after that appended.
    void Write() {
        if (!AppendNewBytes(ReportFileName(), document_.Text(), inFile_))
            std::abort();
    }

    void LoadFirstRow() {
        if (!drive_.cpu)
            PrintTree("idle_", UsageOfTree(::getpid()));
        Write();
        view_.load(QUrl::fromLocalFile(QFile::decodeName(FullPathName(ReportFileName()))));
    }

    void Loaded(bool ok) {
        ++loads_;
        if (!ok) {
            std::fprintf(stderr, "the report did not load\n");
            QCoreApplication::exit(1);
            return;
        }
        if (drive_.cpu)
            fill_.start();
        else
            pace_.start();
    }

    // The fill: one row a millisecond, the page given what waits whenever it
    // has answered the call before.
    void FillOne() {
        if (next_ >= filled_) {
            fill_.stop();
            if (!callOut_ && unsent_.isEmpty())
                Settle();
            return;
        }
        unsent_ += RunRowLine(next_, address_);
        AddReportRow(document_, RunSiteName(next_++), ivOnePage, RunResultLine(), address_);
        Write();
        SendUnsent();
    }

    void SendUnsent() {
        if (callOut_ || unsent_.isEmpty())
            return;
        const int before = sent_;
        sent_ = next_;
        callOut_ = true;
        view_.page()->runJavaScript(Append(unsent_, before, sent_),
                                    QWebEngineScript::ApplicationWorld,
                                    [this](const QVariant& ok) { Taken(ok.toBool()); });
        unsent_.clear();
    }

    void Taken(bool ok) {
        callOut_ = false;
        if (!ok) {
            std::fprintf(stderr, "the page refused the rows\n");
            QCoreApplication::exit(1);
            return;
        }
        if (unsent_.isEmpty() && !fill_.isActive())
            Settle();
        else
            SendUnsent();
    }

    // After the fill, three rows at the pace; then, from the first row the
    // page does not have, the measurement, as the program's probe takes it.
    void Settle() {
        if (next_ >= drive_.firstRows)
            StartMeasuring();
        else
            pace_.start();
    }

    void StartMeasuring() {
        pace_.stop();
        view_.page()->runJavaScript(WatchRowsScript(), QWebEngineScript::ApplicationWorld,
                                    [this](const QVariant&) {
                                        measuring_ = true;
                                        before_ = CpuOfTree(::getpid());
                                        pace_.start();
                                    });
    }

    // One row at the pace, written and handed to the page; the report's end
    // after the last.
    void PaceOne() {
        if (next_ >= drive_.totalRows) {
            pace_.stop();
            document_.Add(ReportClosingLine());
            Write();
            caughtUp_.start();
            return;
        }
        const int rowsBefore = next_;
        AddReportRow(document_, RunSiteName(next_++), ivOnePage, RunResultLine(), address_);
        Write();
        if (measuring_)
            writeTimes_.push_back(EpochMs());
        view_.page()->runJavaScript(Append(RunRowLine(rowsBefore, address_), rowsBefore, next_),
                                    QWebEngineScript::ApplicationWorld);
        if (!measuring_ && next_ == drive_.firstRows)
            StartMeasuring();
    }

    // Once the page holds every row: the figures, after a moment for the
    // last frame.
    void AwaitCaughtUp() {
        PageRows(view_, [this](int rows) {
            if (!caughtUp_.isActive() || rows != next_)
                return;
            caughtUp_.stop();
            if (drive_.cpu)
                QTimer::singleShot(kCpuPaceMs / 2, &view_, [this] {
                    PrintCpuFiguresAndQuit(view_, {drive_.firstRows, next_ - drive_.firstRows, -1,
                                                   before_, writeTimes_, loads_});
                });
            else
                QTimer::singleShot(kSettleMs, &view_,
                                   [this] { PrintMemoryAndQuit(next_, loads_); });
        });
    }

    const Drive drive_;
    const SearchAddress address_;
    const QString script_;
    // Where the fill ends: three rows before firstRows.
    const int filled_;
    QWebEngineView view_;
    LineList document_;
    qsizetype inFile_ = 0;
    int next_ = 1;
    QTimer fill_;
    QByteArray unsent_;
    int sent_ = 1;
    bool callOut_ = false;
    QTimer pace_;
    bool measuring_;
    QTimer caughtUp_;
    int loads_ = 0;
    TreeCpu before_;
    std::vector<double> writeTimes_;
};

} // namespace

int main(int argc, char** argv) {
    // The mode's words ("floor" first for the floor's), then its numbers:
    // rows, the floor's total rows, and the stand-in's port last.
    const std::vector<std::string> words(argv + 1, argv + argc);
    const size_t floor = !words.empty() && words[0] == "floor" ? 1 : 0;
    const std::string mode = words.size() > floor ? words[floor] : "";
    std::vector<int> n;
    for (size_t i = floor + 1; i < words.size(); ++i)
        n.push_back(std::atoi(words[i].c_str()));
    const bool valid = std::all_of(n.begin(), n.end(), [](int v) { return v > 0; }) &&
                       (n.empty() || n.back() <= 65535);
    const auto is = [&](const char* name, size_t numbers) {
        return valid && mode == name && n.size() == numbers;
    };
    const auto address = [&] { return LoopbackSearchAddress(static_cast<quint16>(n.back())); };
    if (!floor && is("stand-in", 0)) {
        QCoreApplication application(argc, argv);
        return StandIn();
    }
    if (floor)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    else
        PrepareApplicationStart();
    QApplication application(argc, argv);
    if (!floor)
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/indexcheck.png")));
    if (floor && (is("run", 1) || (is("cpu", 3) && n[0] < n[1]))) {
        const FloorRun run(mode == "cpu" ? Drive{n[0], n[1], true} : Drive{}, address());
        return QApplication::exec();
    }
    if (!floor && is("startup", 0))
        return Startup();
    if (!floor && is("run", 1))
        return RunWindow(address(), MemoryRun());
    if (!floor && is("cpu", 2))
        return RunWindow(address(), CpuRun(n[0]));
    std::fprintf(stderr, "usage: window_probe stand-in | startup | run PORT | cpu ROWS PORT | "
                         "floor run PORT | floor cpu ROWS TOTAL PORT\n");
    return 2;
}
