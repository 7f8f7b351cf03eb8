// The floor of the window's run: the least a program can do to show the same
// report the same way. A bare QWebEngineView of the report view's size, with
// the program's rendering choice (Qt Quick's software renderer) and no page
// scripts, shows the first row's report from the file, adds every further
// row at kRunPaceMs by the same means the program's view uses (one script per
// row in a world of its own, the row passed as a JSON string and parsed into
// the table's row group). It prints the memory of its process tree with the
// view just shown and again once the last row is in, as key=value words.
#include "bench/process_memory.h"
#include "bench/window_run.h"
#include "common/search_address.h"
#include "report/report_row.h"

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

#include <cstdio>
#include <unistd.h>

namespace {

const QString kAppendScript = QStringLiteral(R"((function (rows) {
    var table = document.getElementsByTagName('table')[0];
    var body = table.tBodies.length ? table.tBodies[table.tBodies.length - 1] : table;
    body.insertAdjacentHTML('beforeend', rows);
    return true;
}).apply(null, %1))");

// A loopback address of the stand-in's shape, so that the rows have the
// program's bytes.
const SearchAddress kAddress{"http", "127.0.0.1", 40000, "/yandsearch"};

QByteArray RowLine(int i) {
    return ReportRow(RunSiteName(i), ivOnePage, RunResultLine(), kAddress) + "\r\n";
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

void PrintTree(const char* prefix, const TreeUsage& usage) {
    std::printf("%smain_pss_kb=%ld %shelpers_pss_kb=%ld %sdistinct_kb=%ld %sprocesses=%d ", prefix,
                usage.mainPssKb, prefix, usage.helpersPssKb, prefix, usage.distinctKb, prefix,
                usage.processes);
}

} // namespace

int main(int argc, char** argv) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    QWebEngineView view;
    view.settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    view.resize(kReportViewSize);
    view.show();

    const QString path = QDir::tempPath() + QStringLiteral("/view_floor.html");
    const QUrl url = QUrl::fromLocalFile(path);
    const QByteArray text = ReportHeadLine() + "\r\n" + ReportTableLine() + "\r\n" + RowLine(0);
    int next = 1;
    int loads = 0;
    QTimer pace;
    pace.setInterval(kRunPaceMs);
    QObject::connect(&pace, &QTimer::timeout, [&] {
        if (next < kRunSites) {
            const QByteArray row = RowLine(next++);
            const QJsonArray arguments = {QString::fromUtf8(row)};
            view.page()->runJavaScript(
                kAppendScript.arg(
                    QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact))),
                QWebEngineScript::ApplicationWorld);
            return;
        }
        pace.stop();
        // Scripts run in the order they were sent: once this one answers,
        // every row is in.
        view.page()->runJavaScript(QStringLiteral("1"), QWebEngineScript::ApplicationWorld,
                                   [&](const QVariant&) {
                                       QTimer::singleShot(kSettleMs, &app, [&] {
                                           PrintTree("", UsageOfTree(::getpid()));
                                           std::printf("main_peak_kb=%ld rows=%d loads=%d\n",
                                                       MemoryOf(::getpid()).peakKb, next, loads);
                                           std::fflush(stdout);
                                           QCoreApplication::quit();
                                       });
                                   });
    });
    QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool ok) {
        ++loads;
        if (ok) {
            pace.start();
            return;
        }
        std::fprintf(stderr, "the report did not load\n");
        QCoreApplication::exit(1);
    });
    QTimer::singleShot(kSettleMs, &app, [&] {
        std::printf("view_width=%d view_height=%d ", view.width(), view.height());
        PrintTree("idle_", UsageOfTree(::getpid()));
        if (!WriteFile(path, text)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            QCoreApplication::exit(1);
            return;
        }
        view.load(url);
    });
    return QApplication::exec();
}
