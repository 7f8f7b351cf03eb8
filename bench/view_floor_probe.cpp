// The floor of the window's run: the least a program can do to show the same
// report the same way. A bare QWebEngineView of the report view's size, with
// the program's rendering choice (Qt Quick's software renderer) and no page
// scripts, shows a report file that it writes whole after every row, as the
// program does, and adds every row after the first load by the program's own
// script (in a world of its own, the rows passed as a JSON string): one call
// per row at the pace, and before the measured rows of the cpu mode, rows
// that come faster than the page takes them as the program gives them. It
// leaves the report file behind for the comparison with the program's, and
// prints its figures as key=value words.
//   view_floor_probe run PORT          kRunSites rows at kRunPaceMs from the
//                                      first: the tree's memory, idle and after
//   view_floor_probe cpu ROWS TOTAL PORT
//                                      rows up to ROWS as fast as the page
//                                      takes them, the last second's at
//                                      kRunPaceMs, then rows up to TOTAL at
//                                      kRunPaceMs: CPU per site and the lag
//                                      from each write to the row in the page
#include "bench/bench_support.h"
#include "bench/probe_output.h"
#include "bench/window_run.h"
#include "common/platform.h"
#include "report/report_document.h"
#include "tests/support/loopback_address.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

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

int Run(const Drive& drive, const SearchAddress& address) {
    QWebEngineView view;
    view.settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    view.resize(kReportViewSize);
    view.show();

    const QString script = AppendScript();
    const QUrl url = QUrl::fromLocalFile(QFile::decodeName(FullPathName(ReportFileName())));
    // The call of the program's script that adds rows (CR LF ended lines)
    // to a page that holds `before` of them.
    const auto append = [&](const QByteArray& rows, int before, int after) {
        const QJsonArray arguments = {QString::fromUtf8(rows), before, after};
        return QStringLiteral("(%1).apply(null, %2)")
            .arg(script,
                 QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)));
    };
    LineList document;
    BeginReport(document);
    // The first row is loaded whole; in the cpu mode the rest up to
    // firstRows come as the program's do when rows are written faster than
    // the page takes them (every row written while a call is out goes in
    // the next), so that the page the rows are measured on was built as the
    // program's was, a second of them at the pace last.
    AddReportRow(document, RunSiteName(0), ivOnePage, RunResultLine(), address);
    int next = 1;
    const int filled = std::max(1, drive.firstRows - 1000 / kRunPaceMs);
    QTimer fill;
    fill.setInterval(1);
    QByteArray unsent;
    int sent = 1;
    bool callOut = false;
    int loads = 0;
    TreeCpu before;
    std::vector<double> writeTimes;
    QTimer pace;
    pace.setInterval(kRunPaceMs);

    const auto finish = [&] {
        const TreeCpu after = CpuOfTree(::getpid());
        if (!drive.cpu) {
            PrintTree("", UsageOfTree(::getpid()));
            std::printf("main_peak_kb=%ld rows=%d loads=%d\n", MemoryOf(::getpid()).peakKb, next,
                        loads);
            std::fflush(stdout);
            QCoreApplication::quit();
            return;
        }
        view.page()->runJavaScript(
            QStringLiteral("window.benchRowTimes"), QWebEngineScript::ApplicationWorld,
            [&, after](const QVariant& times) {
                const QVariantList rowTimes = times.toList();
                const int sites = next - drive.firstRows;
                double lagSum = 0;
                double lagMax = 0;
                const int paired = std::min(static_cast<int>(rowTimes.size()),
                                            static_cast<int>(writeTimes.size()));
                for (int k = 0; k < paired; ++k) {
                    const double lag = rowTimes[k].toDouble() - writeTimes[static_cast<size_t>(k)];
                    lagSum += lag;
                    lagMax = std::max(lagMax, lag);
                }
                std::printf("rows=%d sites=%d main_ms=%.3f renderer_ms=%.3f other_ms=%.3f "
                            "lag_mean_ms=%.1f lag_max_ms=%.1f timed_rows=%d loads=%d\n",
                            drive.firstRows, sites,
                            (after.mainSeconds - before.mainSeconds) * 1e3 / sites,
                            (after.rendererSeconds - before.rendererSeconds) * 1e3 / sites,
                            (after.otherSeconds - before.otherSeconds) * 1e3 / sites,
                            paired > 0 ? lagSum / paired : 0.0, lagMax, paired, loads);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
    };
    // After the fill, a second at the pace; then, from the first row the page
    // does not have, the measurement, as the program's probe takes it.
    bool measuring = !drive.cpu;
    const auto startMeasuring = [&] {
        pace.stop();
        view.page()->runJavaScript(WatchRowsScript(), QWebEngineScript::ApplicationWorld,
                                   [&](const QVariant&) {
                                       measuring = true;
                                       before = CpuOfTree(::getpid());
                                       pace.start();
                                   });
    };
    const auto settle = [&] {
        if (next >= drive.firstRows)
            startMeasuring();
        else
            pace.start();
    };
    // Once the page holds every row: the figures, after a moment for the
    // last frame.
    QTimer caughtUp;
    caughtUp.setInterval(20);
    QObject::connect(&caughtUp, &QTimer::timeout, [&] {
        view.page()->runJavaScript(QStringLiteral("document.getElementsByTagName('tr').length"),
                                   QWebEngineScript::ApplicationWorld, [&](const QVariant& rows) {
                                       if (!caughtUp.isActive() || rows.toInt() != next)
                                           return;
                                       caughtUp.stop();
                                       QTimer::singleShot(drive.cpu ? kRunPaceMs / 2 : kSettleMs,
                                                          &view, finish);
                                   });
    });
    QObject::connect(&pace, &QTimer::timeout, [&] {
        if (next >= drive.totalRows) {
            pace.stop();
            if (EndReport(document, ReportFileName()))
                std::abort();
            caughtUp.start();
            return;
        }
        const int rowsBefore = next;
        AddReportRow(document, RunSiteName(next++), ivOnePage, RunResultLine(), address);
        if (WriteReport(document, ReportFileName()))
            std::abort();
        if (measuring)
            writeTimes.push_back(EpochMs());
        view.page()->runJavaScript(append(RunRowLine(rowsBefore, address), rowsBefore, next),
                                   QWebEngineScript::ApplicationWorld);
        if (!measuring && next == drive.firstRows)
            startMeasuring();
    });
    // The fill: one row a millisecond, the page given what waits whenever
    // it has answered the call before.
    std::function<void()> sendUnsent = [&] {
        if (callOut || unsent.isEmpty())
            return;
        const int before = sent;
        sent = next;
        callOut = true;
        view.page()->runJavaScript(append(unsent, before, sent), QWebEngineScript::ApplicationWorld,
                                   [&](const QVariant& ok) {
                                       callOut = false;
                                       if (!ok.toBool()) {
                                           std::fprintf(stderr, "the page refused the rows\n");
                                           QCoreApplication::exit(1);
                                           return;
                                       }
                                       if (unsent.isEmpty() && !fill.isActive())
                                           settle();
                                       else
                                           sendUnsent();
                                   });
        unsent.clear();
    };
    QObject::connect(&fill, &QTimer::timeout, [&] {
        if (next >= filled) {
            fill.stop();
            if (!callOut && unsent.isEmpty())
                settle();
            return;
        }
        unsent += RunRowLine(next, address);
        AddReportRow(document, RunSiteName(next++), ivOnePage, RunResultLine(), address);
        if (WriteReport(document, ReportFileName()))
            std::abort();
        sendUnsent();
    });
    QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool ok) {
        ++loads;
        if (!ok) {
            std::fprintf(stderr, "the report did not load\n");
            QCoreApplication::exit(1);
            return;
        }
        if (drive.cpu)
            fill.start();
        else
            pace.start();
    });
    QTimer::singleShot(kSettleMs, &view, [&] {
        if (!drive.cpu) {
            std::printf("view_width=%d view_height=%d ", view.width(), view.height());
            PrintTree("idle_", UsageOfTree(::getpid()));
        }
        if (WriteReport(document, ReportFileName()))
            std::abort();
        view.load(url);
    });
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    const char* mode = argc > 1 ? argv[1] : "";
    Drive drive;
    int portArgument = 2;
    if (std::strcmp(mode, "cpu") == 0 && argc > 4) {
        drive.cpu = true;
        drive.firstRows = std::atoi(argv[2]);
        drive.totalRows = std::atoi(argv[3]);
        portArgument = 4;
    } else if (std::strcmp(mode, "run") != 0 || argc < 3) {
        std::fprintf(stderr, "usage: view_floor_probe run PORT | cpu ROWS TOTAL PORT\n");
        return 2;
    }
    const int port = std::atoi(argv[portArgument]);
    if (drive.firstRows < 1 || drive.totalRows <= drive.firstRows || port <= 0 || port > 65535) {
        std::fprintf(stderr, "view_floor_probe: bad arguments\n");
        return 2;
    }
    return Run(drive, LoopbackSearchAddress(static_cast<quint16>(port)));
}
