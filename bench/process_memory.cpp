#include "bench/process_memory.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <unordered_set>

namespace {

QByteArray ReadProcFile(pid_t pid, const char* name) {
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The value of a "Key:   123 kB" line, 0 when absent.
long KbField(const QByteArray& text, const QByteArray& key) {
    const QByteArray wanted = "\n" + key + ":";
    const QByteArray padded = "\n" + text;
    const qsizetype at = padded.indexOf(wanted);
    if (at < 0)
        return 0;
    const qsizetype from = at + wanted.size();
    const qsizetype end = padded.indexOf('\n', from);
    return padded.mid(from, end < 0 ? -1 : end - from).trimmed().split(' ').value(0).toLong();
}

// The fields of /proc/<pid>/stat after the command name, which stands in
// parentheses and may hold spaces: [0] is the state, [1] the parent, [11] and
// [12] utime and stime.
QList<QByteArray> StatFields(pid_t pid) {
    const QByteArray stat = ReadProcFile(pid, "stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    return stat.mid(close + 2).trimmed().split(' ');
}

long PssKbOf(pid_t pid) {
    return KbField(ReadProcFile(pid, "smaps_rollup"), "Pss");
}

// User and system CPU time (utime + stime), in seconds.
double CpuSecondsOf(pid_t pid) {
    const QList<QByteArray> fields = StatFields(pid);
    if (fields.size() < 13)
        return 0;
    const double ticks = fields[11].toDouble() + fields[12].toDouble();
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The resident pages of the processes, each counted once, in kB.
long DistinctResidentKb(const std::vector<pid_t>& pids) {
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    constexpr std::uint64_t kPresent = 1ULL << 63;
    constexpr std::uint64_t kFrameMask = (1ULL << 55) - 1;
    std::unordered_set<std::uint64_t> frames;
    std::vector<std::uint64_t> entries;
    for (const pid_t pid : pids) {
        const int pagemap =
            ::open(QStringLiteral("/proc/%1/pagemap").arg(pid).toLocal8Bit(), O_RDONLY | O_CLOEXEC);
        if (pagemap < 0)
            continue;
        // Only the mappings that have resident pages are looked up.
        quint64 start = 0, end = 0;
        for (const QByteArray& line : ReadProcFile(pid, "smaps").split('\n')) {
            const qsizetype dash = line.indexOf('-');
            const qsizetype space = line.indexOf(' ');
            // A mapping's first line: "start-end perms offset device inode path".
            if (dash > 0 && space > dash && line.at(space - 1) != ':') {
                start = line.left(dash).toULongLong(nullptr, 16);
                end = line.mid(dash + 1, space - dash - 1).toULongLong(nullptr, 16);
                continue;
            }
            if (!line.startsWith("Rss:") || KbField(line, "Rss") == 0 || end <= start)
                continue;
            const quint64 pages = (end - start) / static_cast<quint64>(pageSize);
            entries.resize(pages);
            const ssize_t got = ::pread(
                pagemap, entries.data(), pages * sizeof(std::uint64_t),
                static_cast<off_t>(start / static_cast<quint64>(pageSize) * sizeof(std::uint64_t)));
            for (ssize_t i = 0; i < got / static_cast<ssize_t>(sizeof(std::uint64_t)); ++i)
                if ((entries[static_cast<size_t>(i)] & kPresent) &&
                    (entries[static_cast<size_t>(i)] & kFrameMask))
                    frames.insert(entries[static_cast<size_t>(i)] & kFrameMask);
        }
        ::close(pagemap);
    }
    return static_cast<long>(frames.size()) * pageSize / 1024;
}

struct TreeProcess {
    pid_t pid = 0;
    pid_t parent = 0;
};

// root and every live process descended from it, root first.
std::vector<TreeProcess> ProcessTree(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = static_cast<pid_t>(entry.toInt(&number));
        if (!number)
            continue;
        const QList<QByteArray> fields = StatFields(pid);
        if (fields.size() > 1)
            children.emplace(static_cast<pid_t>(fields[1].toInt()), pid);
    }
    std::vector<TreeProcess> tree{{root, 0}};
    for (size_t next = 0; next < tree.size(); ++next) {
        const auto [from, to] = children.equal_range(tree[next].pid);
        for (auto it = from; it != to; ++it)
            tree.push_back({it->second, it->first});
    }
    return tree;
}

} // namespace

void ResetPeakMemory() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

ProcessMemory MemoryOf(pid_t pid) {
    const QByteArray status = ReadProcFile(pid, "status");
    return {KbField(status, "VmHWM"), KbField(status, "VmRSS")};
}

TreeUsage UsageOfTree(pid_t root) {
    TreeUsage usage;
    std::vector<pid_t> pids;
    for (const TreeProcess& p : ProcessTree(root)) {
        pids.push_back(p.pid);
        ++usage.processes;
        const long pss = PssKbOf(p.pid);
        if (p.pid == root)
            usage.mainPssKb += pss;
        else
            usage.helpersPssKb += pss;
    }
    usage.distinctKb = DistinctResidentKb(pids);
    return usage;
}

TreeCpu CpuOfTree(pid_t root) {
    TreeCpu cpu;
    for (const TreeProcess& p : ProcessTree(root)) {
        if (p.pid == root)
            continue;
        if (p.parent == root)
            cpu.otherSeconds += CpuSecondsOf(p.pid);
        else
            cpu.rendererSeconds += CpuSecondsOf(p.pid);
    }
    cpu.mainSeconds = CpuSecondsOf(root);
    return cpu;
}
