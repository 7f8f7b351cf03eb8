// Turns the JSON output of the benchmarks into docs/benchmarks.md: each
// figure beside its peer or goal, as measured in the same run.
//
// bench_benchmarks_md --out FILE --cores N --date TEXT [--note TEXT]... JSON...
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

struct Run {
    double realMs = 0; // median real (or manual) time, milliseconds
    QJsonObject counters;
    QString error;
};

QMap<QString, Run> gRuns;
QMap<QString, QString> gContext;

double ToMs(double value, const QString& unit) {
    if (unit == "ns")
        return value / 1e6;
    if (unit == "us")
        return value / 1e3;
    if (unit == "s")
        return value * 1e3;
    return value;
}

// "report/ours/100/manual_time" -> "report/ours/100"
QString ShortName(QString name) {
    for (const char* suffix : {"/manual_time", "/real_time"})
        if (name.endsWith(suffix))
            name.chop(static_cast<int>(strlen(suffix)));
    return name;
}

void Load(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return;
    }
    const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
    const QJsonObject context = root.value("context").toObject();
    for (const char* key : {"host_name", "num_cpus", "mhz_per_cpu", "library_build_type"})
        if (context.contains(key))
            gContext[key] = context.value(key).toVariant().toString();
    for (const QJsonValue& v : root.value("benchmarks").toArray()) {
        const QJsonObject b = v.toObject();
        const QString name = ShortName(b.value("run_name").toString());
        if (b.value("error_occurred").toBool()) {
            gRuns[name].error = b.value("error_message").toString();
            continue;
        }
        // With repetitions the median stands for the run; a single run stands
        // for itself.
        const bool aggregate = b.value("run_type").toString() == "aggregate";
        if (aggregate && b.value("aggregate_name").toString() != "median")
            continue;
        if (!aggregate && gRuns.contains(name) && gRuns[name].error.isEmpty())
            continue;
        Run run;
        run.realMs = ToMs(b.value("real_time").toDouble(), b.value("time_unit").toString());
        for (auto it = b.begin(); it != b.end(); ++it)
            if (it.value().isDouble())
                run.counters[it.key()] = it.value();
        gRuns[name] = run;
    }
}

std::optional<Run> Find(const QString& name) {
    const auto it = gRuns.find(name);
    if (it == gRuns.end() || !it->error.isEmpty())
        return std::nullopt;
    return *it;
}

QString Missing(const QString& name) {
    const auto it = gRuns.find(name);
    if (it != gRuns.end() && !it->error.isEmpty())
        return "failed: " + it->error;
    return "not measured in this run";
}

QString Num(double v, int decimals = 1) {
    return QString::number(v, 'f', decimals);
}

QString Verdict(bool met) {
    return met ? "met" : "**missed**";
}

void ReportCost(QTextStream& out) {
    out << "## 1. Per-site report cost\n\n"
           "`AddReportRow` + `WriteReport` on a document that already holds the given number "
           "of rows, beside the physical limit: the same number of bytes written to a file in "
           "the same folder with `open(O_TRUNC)`, one `write()`, `close()`. Goal: ratio at most "
           "1.5 at every size.\n\n"
           "| rows | file bytes | ours (µs) | one write() (µs) | ratio | goal ≤ 1.5 |\n"
           "|---:|---:|---:|---:|---:|---|\n";
    for (const char* rows : {"100", "1000", "10000"}) {
        const auto ours = Find(QString("report/ours/") + rows);
        const auto limit = Find(QString("report/limit/") + rows);
        if (!ours || !limit) {
            out << "| " << rows << " | | | | | "
                << Missing(QString(ours ? "report/limit/" : "report/ours/") + rows) << " |\n";
            continue;
        }
        const double ratio = ours->realMs / limit->realMs;
        out << "| " << rows << " | " << Num(limit->counters.value("file_bytes").toDouble(), 0)
            << " | " << Num(ours->realMs * 1e3) << " | " << Num(limit->realMs * 1e3) << " | "
            << Num(ratio, 2) << " | " << Verdict(ratio <= 1.5) << " |\n";
    }
    out << "\n";
}

void ViewReload(QTextStream& out) {
    out << "## 2. The view's reload\n\n"
           "`ShowReport` until the view reports the load finished, on a report of the given "
           "number of rows (offscreen). Goal: at 10,000 rows under 250 ms, a quarter of the "
           "one-second minimum delay.\n\n"
           "| rows | ShowReport until loaded (ms) | goal |\n|---:|---:|---|\n";
    for (const char* rows : {"100", "1000", "10000"}) {
        const QString name = QString("view/show/") + rows;
        const auto run = Find(name);
        out << "| " << rows << " | " << (run ? Num(run->realMs) : Missing(name)) << " | ";
        if (QString(rows) == "10000" && run)
            out << "< 250 ms: " << Verdict(run->realMs < 250);
        out << " |\n";
    }
    out << "\n";
}

void Query(QTextStream& out) {
    out << "## 3. The query against nginx\n\n"
           "1,000 sequential GETs of a small static page from nginx (started by the benchmark on "
           "a loopback port, keep-alive on), through our `TIdHTTP` and through libcurl in the "
           "same process, each over one kept-alive connection and with a fresh connection per "
           "request. Goal: ours per request at most curl's (ratio ≤ 1.0) over one connection; "
           "the fresh-connection figures are for information.\n\n"
           "| connection | ours per request (µs) | curl per request (µs) | ratio | goal |\n"
           "|---|---:|---:|---:|---|\n";
    for (const char* mode : {"keepalive", "fresh"}) {
        const auto ours = Find(QString("http/ours/") + mode);
        const auto curl = Find(QString("http/curl/") + mode);
        const QString label = QString(mode) == "keepalive" ? "one kept-alive connection"
                                                           : "fresh connection per request";
        if (!ours || !curl) {
            out << "| " << label << " | | | | "
                << Missing(QString(ours ? "http/curl/" : "http/ours/") + mode) << " |\n";
            continue;
        }
        const double requests = ours->counters.value("requests").toDouble(1000);
        const double ratio = ours->realMs / curl->realMs;
        out << "| " << label << " | " << Num(ours->realMs * 1e3 / requests) << " | "
            << Num(curl->realMs * 1e3 / requests) << " | " << Num(ratio, 2) << " | "
            << (QString(mode) == "keepalive" ? "≤ 1.0: " + Verdict(ratio <= 1.0) : QString("—"))
            << " |\n";
    }
    out << "\n";
}

void StartupAndMemory(QTextStream& out) {
    out << "## 4. Start-up and memory\n\n"
           "Start-up: from the process's start (its start time in `/proc`) to the window's first "
           "show, in a fresh process each time. Memory: peak resident set (`VmHWM`) of the main "
           "process after a 1,000-site run against the loopback stand-in with the timer at a "
           "few milliseconds; the WebEngine processes are counted apart. Goals: shown within "
           "1 s; main process under 200 MB.\n\n"
           "| figure | value | goal |\n|---|---:|---|\n";
    if (const auto s = Find("window/startup"))
        out << "| process start to window shown | " << Num(s->realMs)
            << " ms | < 1000 ms: " << Verdict(s->realMs < 1000) << " |\n";
    else
        out << "| process start to window shown | " << Missing("window/startup") << " | |\n";
    if (const auto r = Find("window/run1000")) {
        const double main = r->counters.value("main_peak_rss_mb").toDouble();
        out << "| main process peak RSS after 1,000 sites | " << Num(main)
            << " MB | < 200 MB: " << Verdict(main < 200) << " |\n";
        out << "| WebEngine processes, RSS at the end (sum) | "
            << Num(r->counters.value("webengine_rss_mb").toDouble()) << " MB | — |\n";
        out << "| the 1,000-site run itself | "
            << Num(r->counters.value("run_seconds").toDouble(), 2) << " s | — |\n";
    } else {
        out << "| main process peak RSS after 1,000 sites | " << Missing("window/run1000")
            << " | |\n";
    }
    out << "\n";
}

void Responsiveness(QTextStream& out) {
    out << "## 5. Responsiveness\n\n"
           "While a request waits on a loopback server that answers after 5 s, the time from "
           "posting an input event to the window until the window has handled it. Goal: under "
           "50 ms.\n\n"
           "| figure | value | goal |\n|---|---:|---|\n";
    if (const auto r = Find("window/input_latency"))
        out << "| input event answered, request pending | " << Num(r->realMs, 2)
            << " ms | < 50 ms: " << Verdict(r->realMs < 50) << " |\n";
    else
        out << "| input event answered, request pending | " << Missing("window/input_latency")
            << " | |\n";
    out << "\n";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString outPath, cores, date;
    QStringList notes, inputs;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == "--out" && !args.isEmpty())
            outPath = args.takeFirst();
        else if (a == "--cores" && !args.isEmpty())
            cores = args.takeFirst();
        else if (a == "--date" && !args.isEmpty())
            date = args.takeFirst();
        else if (a == "--note" && !args.isEmpty())
            notes << args.takeFirst();
        else
            inputs << a;
    }
    for (const QString& input : inputs)
        Load(input);

    QFile file(outPath);
    if (outPath.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(outPath));
        return 1;
    }
    QTextStream out(&file);
    out << "# Benchmarks\n\n"
           "Written by `./bench.sh` (Release build in `build-bench/`). Every figure is the median "
           "of five repetitions, and the repetitions of the benchmarks that are compared run "
           "interleaved in random order within the same process, so each ratio is measured side "
           "by side on the same machine at the same time.\n\n"
        << "- Date: " << date << "\n"
        << "- Cores (`nproc`): " << cores << "\n";
    if (gContext.contains("mhz_per_cpu"))
        out << "- CPU clock reported: " << gContext["mhz_per_cpu"] << " MHz\n";
    if (gContext.value("library_build_type") == "debug")
        out << "- Debian's libbenchmark reports itself as a debug build; that touches only the "
               "harness around each timed region, not the code measured.\n";
    out << "\n";
    ReportCost(out);
    ViewReload(out);
    Query(out);
    StartupAndMemory(out);
    Responsiveness(out);
    if (!notes.isEmpty()) {
        out << "## Notes\n\n";
        for (const QString& n : notes)
            out << "- " << n << "\n";
        out << "\n";
    }
    return 0;
}
