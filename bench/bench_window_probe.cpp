// The program as it starts, in a process of its own, instrumented from the
// outside of the window:
//   bench_window_probe startup   prints "shown_ns=<CLOCK_MONOTONIC ns>" when
//                                the window is first exposed, then quits.
//   bench_window_probe run1000   runs 1,000 sites against a loopback stand-in
//                                with the timer at 5 ms, then prints the run's
//                                time and the memory figures.
#include "app/start_up.h"
#include "bench/process_memory.h"
#include "report/report_view.h"
#include "tests/support/scripted_server.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int kSites = 1000;

// The first exposure of a top-level window is the moment it shows on screen.
class FirstShowWatcher : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Expose) {
            auto* window = qobject_cast<QWindow*>(watched);
            if (window && window->isExposed()) {
                seen_ = true;
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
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
           "</head>\n<body>\n"
           "\xd0\x9d\xd0\xb0\xd0\xb9\xd0\xb4\xd0\xb5\xd0\xbd\xd0\xb0 1 "
           "\xd1\x81\xd1\x82\xd1\x80\xd0\xb0\xd0\xbd\xd0\xb8\xd1\x86\xd0\xb0\n</body>\n</html>\n";
}

int Startup() {
    FirstShowWatcher watcher;
    qApp->installEventFilter(&watcher);
    return RunMainWindow();
}

int Run1000() {
    // The raw copy of each reply goes to the current folder.
    QDir::setCurrent(QDir::tempPath());
    ScriptedServer server;
    const QByteArray page = ScriptedServer::Ok(SearchPage());
    server.SetHandler([page](const QByteArray&) { return ScriptedServer::Step{page}; });

    TForm1* form = nullptr;
    std::chrono::steady_clock::time_point started;
    QTimer poll;
    QTimer::singleShot(0, qApp, [&] {
        QString sites;
        for (int i = 0; i < kSites; ++i)
            sites += QStringLiteral("site%1.example.ru\n").arg(i);
        form->Memo2->setPlainText(sites);
        form->Edit1->SetText(QStringLiteral("1"));
        started = std::chrono::steady_clock::now();
        form->Button10->click();
        form->Timer1->SetInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (form->Timer1->Enabled() || form->TickInProgress())
                return;
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            const ProcessMemory self = MemoryOf(::getpid());
            const ProcessMemory helpers = MemoryOfDescendants(::getpid());
            const MemoryBreakdown parts = MemoryBreakdownOfSelf();
            std::printf("run_seconds=%.3f rows=%d main_peak_kb=%ld webengine_peak_kb=%ld "
                        "webengine_rss_kb=%ld main_anon_kb=%ld main_webengine_lib_kb=%ld "
                        "main_opengl_kb=%ld main_other_files_kb=%ld\n",
                        seconds, form->Memo8->Lines().Count() - 3, self.peakKb, helpers.peakKb,
                        helpers.currentKb, parts.anonymousKb, parts.webEngineKb, parts.openGlKb,
                        parts.otherFilesKb);
            std::fflush(stdout);
            poll.stop();
            QCoreApplication::quit();
        });
        poll.start(10);
    });
    return RunMainWindow([&] {
        auto window = std::make_unique<TForm1>(server.Address());
        form = window.get();
        return window;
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
    if (std::strcmp(mode, "run1000") == 0)
        return Run1000();
    std::fprintf(stderr, "usage: bench_window_probe startup|run1000\n");
    return 2;
}
