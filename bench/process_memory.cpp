#include "bench/process_memory.h"

#include <QDir>
#include <QFile>

#include <map>
#include <vector>

namespace {

long StatusField(const QByteArray& status, const QByteArray& key) {
    const qsizetype at = status.indexOf("\n" + key + ":");
    if (at < 0)
        return 0;
    const qsizetype end = status.indexOf('\n', at + 1);
    return status.mid(at + key.size() + 2, end - at - key.size() - 2)
        .trimmed()
        .split(' ')
        .value(0)
        .toLong();
}

pid_t ParentOf(const QString& pid) {
    QFile f("/proc/" + pid + "/stat");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // The command name stands in parentheses and may hold spaces.
    const qsizetype close = stat.lastIndexOf(')');
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 1 ? static_cast<pid_t>(fields[1].toInt()) : -1;
}

} // namespace

ProcessMemory MemoryOf(pid_t pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray status = "\n" + f.readAll();
    return {StatusField(status, "VmHWM"), StatusField(status, "VmRSS")};
}

ProcessMemory MemoryOfDescendants(pid_t pid) {
    std::multimap<pid_t, pid_t> children;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t child = static_cast<pid_t>(entry.toInt(&number));
        if (number)
            children.emplace(ParentOf(entry), child);
    }
    ProcessMemory sum;
    std::vector<pid_t> todo{pid};
    while (!todo.empty()) {
        const pid_t parent = todo.back();
        todo.pop_back();
        const auto [from, to] = children.equal_range(parent);
        for (auto it = from; it != to; ++it) {
            const ProcessMemory m = MemoryOf(it->second);
            sum.peakKb += m.peakKb;
            sum.currentKb += m.currentKb;
            todo.push_back(it->second);
        }
    }
    return sum;
}

MemoryBreakdown MemoryBreakdownOfSelf() {
    QFile f(QStringLiteral("/proc/self/smaps"));
    MemoryBreakdown b;
    if (!f.open(QIODevice::ReadOnly))
        return b;
    long* bucket = &b.anonymousKb;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() >= 5 && words[0].contains('-') && !words[0].endsWith(':')) {
            const QByteArray name = words.size() > 5 ? words[5] : QByteArray();
            if (!name.startsWith('/') || name.startsWith("/memfd:") || name.startsWith("/SYSV"))
                bucket = &b.anonymousKb;
            else if (name.contains("libQt6WebEngineCore"))
                bucket = &b.webEngineKb;
            else if (name.contains("libLLVM") || name.contains("_dri.so") ||
                     name.contains("libGL") || name.contains("libgallium") ||
                     name.contains("libEGL"))
                bucket = &b.openGlKb;
            else
                bucket = &b.otherFilesKb;
        } else if (words.size() >= 2 && words[0] == "Rss:") {
            *bucket += words[1].toLong();
        }
    }
    return b;
}
