// The floor of the window's run: the least a program can do to show the same
// report the same way. A bare QWebEngineView of the report view's size, with
// the program's rendering choice (Qt Quick's software renderer) and no page
// scripts, shows a report file that it writes whole at the first row and to
// which it appends every later row and the closing line (the least that
// leaves the program's bytes in the file, grown a row at a time as the
// program's is), and adds every row after the first load by the program's own
// script (in a world of its own, the rows passed as a JSON string): one call
// per row at the pace, and before the measured rows of the cpu mode, rows
// that come faster than the page takes them as the program gives them. It
// leaves the report file behind for the comparison with the program's, and
// prints its figures as key=value words.
//   view_floor_probe run PORT          kRunSites rows at kRunPaceMs from the
//                                      first: the tree's memory, idle and after
//   view_floor_probe cpu ROWS TOTAL PORT
//                                      rows up to ROWS as fast as the page
//                                      takes them, the last three at
//                                      kCpuPaceMs, then rows up to TOTAL at
//                                      kCpuPaceMs: CPU per site and the lag
//                                      from each write to the row in the page
#include "bench/bench_support.h"
#include "bench/probe_output.h"
#include "bench/window_run.h"
#include "common/platform.h"
#include "report/report_document.h"
#include "report/report_row.h"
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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
        const QByteArray& text = document_.Text();
        const QByteArray path = ReportFileName();
        const int flags = O_WRONLY | O_CLOEXEC | (inFile_ == 0 ? O_CREAT | O_TRUNC : O_APPEND);
        const int fd = ::open(path.constData(), flags, 0600);
        const auto size = static_cast<size_t>(text.size() - inFile_);
        if (fd < 0 || ::write(fd, text.constData() + inFile_, size) != static_cast<ssize_t>(size))
            std::abort();
        ::close(fd);
        inFile_ = text.size();
    }

    void LoadFirstRow() {
        if (!drive_.cpu) {
            std::printf("view_width=%d view_height=%d ", view_.width(), view_.height());
            PrintTree("idle_", UsageOfTree(::getpid()));
        }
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
        view_.page()->runJavaScript(
            QStringLiteral("document.getElementsByTagName('tr').length"),
            QWebEngineScript::ApplicationWorld, [this](const QVariant& rows) {
                if (!caughtUp_.isActive() || rows.toInt() != next_)
                    return;
                caughtUp_.stop();
                if (drive_.cpu)
                    QTimer::singleShot(kCpuPaceMs / 2, &view_, [this] { ReadCpuFigures(); });
                else
                    QTimer::singleShot(kSettleMs, &view_, [this] { PrintMemory(); });
            });
    }

    void PrintMemory() {
        PrintTree("", UsageOfTree(::getpid()));
        std::printf("main_peak_kb=%ld rows=%d loads=%d\n", MemoryOf(::getpid()).peakKb, next_,
                    loads_);
        std::fflush(stdout);
        QCoreApplication::quit();
    }

    void ReadCpuFigures() {
        const TreeCpu after = CpuOfTree(::getpid());
        view_.page()->runJavaScript(
            QStringLiteral("window.benchRowTimes"), QWebEngineScript::ApplicationWorld,
            [this, after](const QVariant& times) { PrintCpu(after, times.toList()); });
    }

    void PrintCpu(const TreeCpu& after, const QVariantList& rowTimes) {
        PrintCpuFigures({drive_.firstRows, next_ - drive_.firstRows, -1, before_, after, rowTimes,
                         writeTimes_, loads_});
        QCoreApplication::quit();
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

int Run(const Drive& drive, const SearchAddress& address) {
    FloorRun run(drive, address);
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
