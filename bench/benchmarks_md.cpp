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

// "window/run1000/x11/iterations:1/repeats:1/manual_time" -> "window/run1000/x11"
QString ShortName(const QString& name) {
    QStringList parts = name.split('/');
    parts.removeIf([](const QString& p) {
        return p == "manual_time" || p == "real_time" || p.startsWith("iterations:") ||
               p.startsWith("repeats:");
    });
    return parts.join('/');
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
    // The machine's load when the first program started: other work on it is
    // the main source of spread.
    if (!gContext.contains("load_avg") && context.value("load_avg").isArray()) {
        QStringList load;
        for (const QJsonValue& l : context.value("load_avg").toArray())
            load << QString::number(l.toDouble(), 'f', 2);
        gContext["load_avg"] = load.join(", ");
    }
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
    out << "## 2. The view after each site\n\n"
           "`ShowReport` until the view shows the site's new row (the page has the row and has "
           "laid the table out), on a report of the given number of rows (offscreen): what "
           "every tick of a run but its first asks of the view, which adds the new rows to the "
           "page it shows. Beside it, for information, `ShowReport` until a load of the whole "
           "file has finished, as at a run's first tick (and, before, at every tick). Goal: at "
           "10,000 rows under 250 ms, a quarter of the one-second minimum delay.\n\n"
           "| rows | ShowReport until the new row shows (ms) | whole file loaded (ms) | goal |\n"
           "|---:|---:|---:|---|\n";
    for (const char* rows : {"100", "1000", "10000"}) {
        const QString append = QString("view/append/") + rows;
        const QString load = QString("view/load/") + rows;
        const auto appended = Find(append);
        const auto loaded = Find(load);
        out << "| " << rows << " | " << (appended ? Num(appended->realMs) : Missing(append))
            << " | " << (loaded ? Num(loaded->realMs) : Missing(load)) << " | ";
        if (QString(rows) == "10000" && appended)
            out << "< 250 ms: " << Verdict(appended->realMs < 250);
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

const char* const kDisplays[] = {"x11", "offscreen"};

void StartupAndMemory(QTextStream& out) {
    out << "## 4. Start-up and memory\n\n"
           "Start-up: from just before the program's process is started to the first exposure "
           "of its window, in a fresh process each time (`bench_window_probe startup`, which "
           "starts exactly as `main` does). Memory: peak resident set (`VmHWM`) of the main "
           "process after a 1,000-site run against the loopback stand-in (`ScriptedServer`) "
           "with the timer at 5 ms; the WebEngine processes are counted apart. Both are "
           "measured on an X server (Xvfb, as on a desktop) and on the offscreen platform. "
           "Goals: shown within 1 s; main process under 200 MB.\n\n"
           "| figure | X11 (Xvfb) | offscreen | goal |\n|---|---:|---:|---|\n";
    auto row = [&](const QString& label, const QString& bench, auto value, const QString& unit,
                   std::optional<double> limit) {
        out << "| " << label << " |";
        for (const char* display : kDisplays) {
            const QString name = bench + "/" + display;
            const auto run = Find(name);
            if (!run) {
                out << " " << Missing(name) << " |";
                continue;
            }
            const double v = value(*run);
            out << " " << Num(v) << " " << unit;
            if (limit)
                out << " (" << Verdict(v < *limit) << ")";
            out << " |";
        }
        out << " " << (limit ? "< " + Num(*limit, 0) + " " + unit : QString("—")) << " |\n";
    };
    auto counter = [](const char* name) {
        return [name](const Run& r) { return r.counters.value(name).toDouble(); };
    };
    row(
        "process start to window shown", "window/startup", [](const Run& r) { return r.realMs; },
        "ms", 1000.0);
    row("main process peak RSS after 1,000 sites", "window/run1000", counter("main_peak_rss_mb"),
        "MB", 200.0);
    row("&nbsp;&nbsp;of it at the end: anonymous (heap, stacks, buffers)", "window/run1000",
        counter("main_anon_mb"), "MB", std::nullopt);
    row("&nbsp;&nbsp;of it at the end: the WebEngine library's pages", "window/run1000",
        counter("main_webengine_lib_mb"), "MB", std::nullopt);
    row("&nbsp;&nbsp;of it at the end: the OpenGL stack (Mesa, LLVM)", "window/run1000",
        counter("main_opengl_mb"), "MB", std::nullopt);
    row("&nbsp;&nbsp;of it at the end: other mapped files", "window/run1000",
        counter("main_other_files_mb"), "MB", std::nullopt);
    row("WebEngine processes, sum of their peaks", "window/run1000",
        counter("webengine_peak_rss_mb"), "MB", std::nullopt);
    row("the 1,000-site run itself", "window/run1000", counter("run_seconds"), "s", std::nullopt);
    out << "\n";
}

void Responsiveness(QTextStream& out) {
    out << "## 5. Responsiveness\n\n"
           "While the window's request waits on a loopback server that answers after 5 s, a key "
           "press and release are posted to the site list, followed by a marker event; the "
           "figure is the time until the marker arrives, that is until the window has handled "
           "the input. 40 samples per repetition, 20 ms apart. Goal: under 50 ms.\n\n"
           "| figure | X11 (Xvfb) | offscreen | goal |\n|---|---:|---:|---|\n";
    for (const char* what : {"median", "worst"}) {
        out << "| input event answered, request pending ("
            << (QString(what) == "median" ? "mean of a repetition, median over them"
                                          : "worst sample of a repetition, median over them")
            << ") |";
        for (const char* display : kDisplays) {
            const QString name = QString("window/input_latency/") + display;
            const auto run = Find(name);
            if (!run) {
                out << " " << Missing(name) << " |";
                continue;
            }
            const double v = QString(what) == "median" ? run->realMs
                                                       : run->counters.value("worst_ms").toDouble();
            out << " " << Num(v, 2) << " ms (" << Verdict(v < 50) << ") |";
        }
        out << " < 50 ms |\n";
    }
    out << "\n";
}

void Findings(QTextStream& out) {
    out << "## What the profiles showed\n\n"
           "Found with `perf record -a`, `/proc/<pid>/smaps` and variants of the page, on the "
           "15-core development machine; the figures above are this run's.\n\n"
           "- **Report cost** keeps to the limit because the report box holds its text in the "
           "final CR LF form: `WriteReport` hands that buffer to one `write()` without "
           "rebuilding it, and a row costs one append. On ext4 both sides are dominated by the "
           "kernel's work of replacing a truncated file's blocks, not by our code.\n"
           "- **The view's reload** was the render process's main thread at work "
           "(`QtWebEngineProcess`): parsing, styling and laying out the whole table anew at "
           "every load, about 80–90 µs per row and linear in the rows, so a run's view did "
           "quadratic work. Reading the file is not the cost: the same 2.3 MB inside an HTML "
           "comment loads in about 50 ms. Nor is it the links, the UTF-8 text or the table's "
           "automatic layout: without links, with ASCII text, with `table-layout:fixed`, or "
           "with the rows as plain blocks, 10,000 rows still take 0.7–0.9 s. The file's bytes "
           "are fixed, so the mend is in the view: when the file is exactly the page it shows "
           "plus new row lines, `ShowReport` adds those rows to the loaded page (one script, "
           "the rows passed as a JSON string, with a check that the page holds the rows it "
           "should) and loads the whole file only for any other change, or while a load is "
           "still running. What is left at 10,000 rows is the browser laying the grown table "
           "out again.\n"
           "- **Memory on X11**: of the main process's resident pages after the run, most is "
           "mapped code: the WebEngine library and, on Xvfb, Mesa's software OpenGL (llvmpipe "
           "with libLLVM). The OpenGL scene graph that drew the view cost some 30 MB more "
           "(contexts, buffers, the larger share of the driver's pages touched): with Qt "
           "Quick's software renderer, which start-up now chooses for the program, its tests "
           "and benchmarks alike, the Xvfb run went from about 209 MB to about 179 MB, and the "
           "page looks the same. What OpenGL remains is loaded by Qt's X11 GLX integration at "
           "start; with `QT_XCB_GL_INTEGRATION=none` a trial peaked near 122 MB, but that "
           "switches OpenGL off for the whole process and was left alone. Offscreen, where no "
           "OpenGL is loaded, the run peaks near 115 MB. On a desktop with a hardware driver "
           "the OpenGL share depends on that driver.\n"
           "- **The fresh-connection figure** is for information. There the kernel's TCP work "
           "(handshake, socket set-up and tear-down) takes about 70 % of the samples on both "
           "sides of the loopback; the rest of ours is Qt's event loop and socket notifiers. "
           "The ratio moved between about 0.96 and 1.10 from run to run.\n\n";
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
           "of the repetitions (ten for the pairs compared as a ratio, five for the rest), and "
           "the repetitions of the benchmarks that are compared run "
           "interleaved in random order within the same process, so each ratio is measured side "
           "by side on the same machine at the same time.\n\n"
        << "- Date: " << date << "\n"
        << "- Cores (`nproc`): " << cores << "\n";
    if (gContext.contains("mhz_per_cpu"))
        out << "- CPU clock reported: " << gContext["mhz_per_cpu"] << " MHz\n";
    if (gContext.contains("load_avg"))
        out << "- Load average (1, 5, 15 min) as the benchmarks began: " << gContext["load_avg"]
            << "\n";
    if (gContext.value("library_build_type") == "debug")
        out << "- Debian's libbenchmark reports itself as a debug build; that touches only the "
               "harness around each timed region, not the code measured.\n";
    out << "\n";
    ReportCost(out);
    ViewReload(out);
    Query(out);
    StartupAndMemory(out);
    Responsiveness(out);
    Findings(out);
    if (!notes.isEmpty()) {
        out << "## Notes\n\n";
        for (const QString& n : notes)
            out << "- " << n << "\n";
        out << "\n";
    }
    return 0;
}
