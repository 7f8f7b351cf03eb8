// Writes docs/benchmarks.md from the benchmarks' JSON output
// (--benchmark_out_format=json): one table per output file, one row per
// benchmark with its time, its figures (the user counters), its goal and
// whether the goal was met. What a benchmark aims at is its own business: its
// label reads "goal: <text>" (or anything else, shown as it is), and a counter
// goal_met of 1 or 0 says whether this run met it; without goal_met the row
// is for information. The explanations live in docs/performance-notes.md,
// written by hand.
//
// benchmarks_md --out FILE --cores N --date TEXT [--note TEXT]... JSON...
//
// With repetitions, a figure is the median over them and goal_met the share
// of repetitions that met the goal; a single run stands for itself.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace {

struct Row {
    QString name;
    QString label;
    QString time;
    QString error;
    std::map<QString, double> counters;
    double goalMet = -1; // share of repetitions that met the goal; -1: none stated
    int repetitions = 1;
};

struct Table {
    QString title;
    std::vector<Row> rows;
};

// The fields Google Benchmark writes for every run; any other number is a
// user counter.
bool IsHarnessField(const QString& key) {
    static const QStringList fields = {
        "family_index", "per_family_instance_index",
        "repetitions",  "repetition_index",
        "threads",      "iterations",
        "real_time",    "cpu_time",
    };
    return fields.contains(key);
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

QString Number(double v) {
    if (!std::isfinite(v))
        return QString::number(v);
    const double a = std::fabs(v);
    if (a >= 1000 || v == std::floor(v))
        return QString::number(v, 'f', 0);
    if (a >= 100)
        return QString::number(v, 'f', 1);
    if (a >= 10)
        return QString::number(v, 'f', 2);
    return QString::number(v, 'f', 3);
}

QString TimeText(const QJsonObject& b) {
    return Number(b.value("real_time").toDouble()) + ' ' + b.value("time_unit").toString();
}

// Reads the counters of one JSON entry.
void TakeCounters(const QJsonObject& b, Row& row, bool goalOnly) {
    for (auto it = b.begin(); it != b.end(); ++it) {
        if (!it.value().isDouble() || IsHarnessField(it.key()))
            continue;
        if (it.key() == "goal_met")
            row.goalMet = it.value().toDouble();
        else if (!goalOnly)
            row.counters[it.key()] = it.value().toDouble();
    }
}

QString Context(const QJsonObject& context, const char* key) {
    return context.value(key).toVariant().toString();
}

struct Machine {
    QString mhz;
    QString load;
    QString buildType;
};

Table Load(const QString& path, Machine& machine) {
    Table table;
    table.title = QFileInfo(path).completeBaseName();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return table;
    }
    const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
    const QJsonObject context = root.value("context").toObject();
    if (machine.mhz.isEmpty())
        machine.mhz = Context(context, "mhz_per_cpu");
    if (machine.buildType.isEmpty())
        machine.buildType = Context(context, "library_build_type");
    // The machine's load when the first program started: other work on it is
    // the main source of spread.
    if (machine.load.isEmpty() && context.value("load_avg").isArray()) {
        QStringList load;
        for (const QJsonValue& l : context.value("load_avg").toArray())
            load << QString::number(l.toDouble(), 'f', 2);
        machine.load = load.join(", ");
    }
    std::map<QString, size_t> index;
    const auto rowFor = [&](const QString& name) -> Row& {
        const auto it = index.find(name);
        if (it != index.end())
            return table.rows[it->second];
        index[name] = table.rows.size();
        table.rows.push_back(Row{name, {}, {}, {}, {}, -1, 1});
        return table.rows.back();
    };
    for (const QJsonValue& v : root.value("benchmarks").toArray()) {
        const QJsonObject b = v.toObject();
        Row& row = rowFor(ShortName(b.value("run_name").toString()));
        if (!b.value("label").toString().isEmpty())
            row.label = b.value("label").toString();
        if (b.value("error_occurred").toBool()) {
            row.error = b.value("error_message").toString();
            continue;
        }
        row.repetitions = std::max(row.repetitions, b.value("repetitions").toInt(1));
        if (b.value("run_type").toString() == "aggregate") {
            const QString aggregate = b.value("aggregate_name").toString();
            if (aggregate == "median") {
                row.time = TimeText(b);
                const double goal = row.goalMet;
                TakeCounters(b, row, false);
                if (goal >= 0)
                    row.goalMet = goal;
            } else if (aggregate == "mean") {
                TakeCounters(b, row, true);
            }
            continue;
        }
        // A single run; with repetitions, the aggregates that follow replace it.
        row.time = TimeText(b);
        TakeCounters(b, row, false);
    }
    return table;
}

QString Escape(QString text) {
    return text.replace('|', QStringLiteral("\\|"));
}

QString Goal(const Row& row) {
    QString label = row.label;
    if (label.startsWith(QLatin1String("goal:")))
        label = label.mid(5).trimmed();
    return label.isEmpty() ? QStringLiteral("—") : Escape(label);
}

QString Met(const Row& row) {
    if (!row.error.isEmpty())
        return QStringLiteral("failed: ") + Escape(row.error);
    if (row.goalMet < 0)
        return QStringLiteral("—");
    if (row.goalMet >= 1)
        return QStringLiteral("met");
    if (row.goalMet <= 0)
        return QStringLiteral("**missed**");
    return QStringLiteral("**met in %1 % of %2 repetitions**")
        .arg(Number(row.goalMet * 100))
        .arg(row.repetitions);
}

QString Figures(const Row& row) {
    QStringList parts;
    for (const auto& [key, value] : row.counters)
        parts << QStringLiteral("%1 = %2").arg(key, Number(value));
    return parts.isEmpty() ? QStringLiteral("—") : Escape(parts.join(QStringLiteral("; ")));
}

void Write(QTextStream& out, const std::vector<Table>& tables, const Machine& machine,
           const QString& cores, const QString& date, const QStringList& notes) {
    out << "# Benchmarks\n\n"
           "Written by `./bench.sh` from the benchmarks' own output (Release build in "
           "`build-bench/`); every run writes this file anew. Each benchmark states its goal "
           "beside its code and says whether this run met it. With repetitions a figure is "
           "the median over them; the figures a ratio compares are measured side by side in "
           "the same repetition. What the figures mean and what the profiles showed: "
           "[performance-notes.md](performance-notes.md).\n\n";
    out << "- Date: " << date << "\n- Cores (`nproc`): " << cores << "\n";
    if (!machine.mhz.isEmpty())
        out << "- CPU clock reported: " << machine.mhz << " MHz\n";
    if (!machine.load.isEmpty())
        out << "- Load average (1, 5, 15 min) as the benchmarks began: " << machine.load << "\n";
    if (!machine.buildType.isEmpty())
        out << "- Google Benchmark library build: " << machine.buildType << "\n";
    for (const QString& note : notes)
        out << "- " << note << "\n";
    for (const Table& table : tables) {
        out << "\n## " << table.title << "\n\n";
        if (table.rows.empty()) {
            out << "No figures in this run.\n";
            continue;
        }
        out << "| benchmark | time | figures | goal | met |\n|---|---:|---|---|---|\n";
        for (const Row& row : table.rows)
            out << "| `" << row.name << "` | " << (row.time.isEmpty() ? "—" : row.time) << " | "
                << Figures(row) << " | " << Goal(row) << " | " << Met(row) << " |\n";
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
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
    if (outPath.isEmpty()) {
        std::fprintf(stderr,
                     "usage: benchmarks_md --out FILE --cores N --date TEXT [--note TEXT]... "
                     "JSON...\n");
        return 2;
    }
    Machine machine;
    std::vector<Table> tables;
    for (const QString& input : inputs)
        tables.push_back(Load(input, machine));
    QFile out(outPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(outPath));
        return 1;
    }
    QTextStream stream(&out);
    Write(stream, tables, machine, cores, date, notes);
    return 0;
}
