// Writes docs/benchmarks.md from the benchmarks' JSON output
// (--benchmark_out_format=json): one table per output file, one row per
// benchmark with its time, its figures (the user counters), its goal and
// whether the goal was met. A benchmark's label reads "goal: <text>" (or
// anything else, shown as it is), and a counter goal_met of 1 or 0 says
// whether this run met it; without goal_met the row is for information. With
// repetitions, a figure is the median over them and goal_met the share of
// repetitions that met the goal (the mean's).
//
// benchmarks_md --out FILE --cores N --date TEXT [--note TEXT]... JSON...
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace {

struct Row {
    QString name, label, time, error;
    std::map<QString, double> counters;
    double goalMet = -1; // -1: no goal stated
    int repetitions = 1;
};

QString Number(double v) {
    if (!std::isfinite(v))
        return QString::number(v);
    const double a = std::fabs(v);
    if (a >= 1000 || v == std::floor(v))
        return QString::number(v, 'f', 0);
    return QString::number(v, 'f', a >= 100 ? 1 : a >= 10 ? 2 : 3);
}

// "window/memory/x11/iterations:1/repeats:2/manual_time" -> "window/memory/x11"
QString ShortName(const QString& name) {
    QStringList parts = name.split('/');
    parts.removeIf([](const QString& p) {
        return p == "manual_time" || p == "real_time" || p.startsWith("iterations:") ||
               p.startsWith("repeats:") || p.startsWith("min_time:");
    });
    return parts.join('/');
}

// Takes the time, the user counters (every number Google Benchmark does not
// write for every run) and goal_met, as asked.
void Take(const QJsonObject& b, Row& row, bool figures, bool goal) {
    static const QStringList harness = {"family_index", "per_family_instance_index",
                                        "repetitions",  "repetition_index",
                                        "threads",      "iterations",
                                        "real_time",    "cpu_time"};
    if (figures)
        row.time = Number(b.value("real_time").toDouble()) + ' ' + b.value("time_unit").toString();
    for (auto it = b.begin(); it != b.end(); ++it) {
        if (!it.value().isDouble() || harness.contains(it.key()))
            continue;
        if (it.key() != "goal_met" && figures)
            row.counters[it.key()] = it.value().toDouble();
        else if (it.key() == "goal_met" && goal)
            row.goalMet = it.value().toDouble();
    }
}

// The clock, the load and the library's build, each from the first file that has it.
QString machine[3];

std::vector<Row> Load(const QString& path) {
    std::vector<Row> rows;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return rows;
    }
    const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
    const QJsonObject context = root.value("context").toObject();
    QStringList load;
    for (const QJsonValue& l : context.value("load_avg").toArray())
        load << QString::number(l.toDouble(), 'f', 2);
    const QStringList here = {context.value("mhz_per_cpu").toVariant().toString(), load.join(", "),
                              context.value("library_build_type").toVariant().toString()};
    for (int i = 0; i < 3; ++i)
        if (machine[i].isEmpty())
            machine[i] = here[i];
    for (const QJsonValue& v : root.value("benchmarks").toArray()) {
        const QJsonObject b = v.toObject();
        const QString name = ShortName(b.value("run_name").toString());
        auto row =
            std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.name == name; });
        if (row == rows.end()) {
            row = rows.insert(rows.end(), Row{});
            row->name = name;
        }
        if (!b.value("label").toString().isEmpty())
            row->label = b.value("label").toString();
        if (b.value("error_occurred").toBool()) {
            row->error = b.value("error_message").toString();
            continue;
        }
        row->repetitions = std::max(row->repetitions, b.value("repetitions").toInt(1));
        // A single run; with repetitions, the aggregates that follow replace it.
        const QString aggregate = b.value("aggregate_name").toString();
        if (b.value("run_type").toString() != "aggregate")
            Take(b, *row, true, true);
        else if (aggregate == "median" || aggregate == "mean")
            Take(b, *row, aggregate == "median", aggregate == "mean");
    }
    return rows;
}

QString Escape(QString text) {
    return text.isEmpty() ? QStringLiteral("—") : text.replace('|', QStringLiteral("\\|"));
}

QString Met(const Row& row) {
    if (!row.error.isEmpty())
        return QStringLiteral("failed: ") + Escape(row.error);
    if (row.goalMet < 0)
        return QStringLiteral("—");
    if (row.goalMet >= 1 || row.goalMet <= 0)
        return row.goalMet >= 1 ? QStringLiteral("met") : QStringLiteral("**missed**");
    return QStringLiteral("**met in %1 % of %2 repetitions**")
        .arg(Number(row.goalMet * 100))
        .arg(row.repetitions);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    std::map<QString, QStringList> options; // --out, --cores, --date, --note
    QStringList inputs;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (QStringList{"--out", "--cores", "--date", "--note"}.contains(a) && !args.isEmpty())
            options[a] << args.takeFirst();
        else
            inputs << a;
    }
    QFile out(options["--out"].value(0));
    if (options["--out"].isEmpty()) {
        std::fprintf(stderr, "usage: benchmarks_md --out FILE --cores N --date TEXT "
                             "[--note TEXT]... JSON...\n");
        return 2;
    }
    std::vector<std::pair<QString, std::vector<Row>>> tables;
    for (const QString& input : inputs)
        tables.emplace_back(QFileInfo(input).completeBaseName(), Load(input));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out.fileName()));
        return 1;
    }
    QTextStream md(&out);
    md << "# Benchmarks\n\n"
          "Written by `./bench.sh` from the benchmarks' own output (Release build in "
          "`build-bench/`); every run writes this file anew. Each benchmark states its goal "
          "beside its code and says whether this run met it. With repetitions a figure is "
          "the median over them; the figures a ratio compares are measured side by side in "
          "the same repetition. What the figures mean and what the profiles showed: "
          "[performance-notes.md](performance-notes.md).\n\n";
    md << "- Date: " << options["--date"].value(0)
       << "\n- Cores (`nproc`): " << options["--cores"].value(0) << "\n";
    const char* machineLines[] = {"- CPU clock reported: %1 MHz\n",
                                  "- Load average (1, 5, 15 min) as the benchmarks began: %1\n",
                                  "- Google Benchmark library build: %1\n"};
    for (int i = 0; i < 3; ++i)
        if (!machine[i].isEmpty())
            md << QString::fromLatin1(machineLines[i]).arg(machine[i]);
    for (const QString& note : options["--note"])
        md << "- " << note << "\n";
    for (const auto& [title, rows] : tables) {
        md << "\n## " << title << "\n\n";
        if (rows.empty())
            md << "No figures in this run.\n";
        else
            md << "| benchmark | time | figures | goal | met |\n|---|---:|---|---|---|\n";
        for (const Row& row : rows) {
            QStringList figures;
            for (const auto& [key, value] : row.counters)
                figures << QStringLiteral("%1 = %2").arg(key, Number(value));
            const QString goal =
                row.label.startsWith("goal:") ? row.label.mid(5).trimmed() : row.label;
            md << "| `" << row.name << "` | " << (row.time.isEmpty() ? "—" : row.time) << " | "
               << Escape(figures.join("; ")) << " | " << Escape(goal) << " | " << Met(row)
               << " |\n";
        }
    }
    return 0;
}
