#include "bench/probe_output.h"

#include <algorithm>
#include <cstdio>

void PrintTree(const char* prefix, const TreeUsage& usage) {
    std::printf("%smain_pss_kb=%ld %shelpers_pss_kb=%ld %sdistinct_kb=%ld %sprocesses=%d ", prefix,
                usage.mainPssKb, prefix, usage.helpersPssKb, prefix, usage.distinctKb, prefix,
                usage.processes);
}

RowLag LagOf(const QVariantList& rowTimes, const std::vector<double>& writeTimes) {
    RowLag lag;
    lag.paired = std::min(static_cast<int>(rowTimes.size()), static_cast<int>(writeTimes.size()));
    double sum = 0;
    for (int k = 0; k < lag.paired; ++k) {
        const double ms = rowTimes[k].toDouble() - writeTimes[static_cast<size_t>(k)];
        sum += ms;
        lag.maxMs = std::max(lag.maxMs, ms);
    }
    lag.meanMs = lag.paired > 0 ? sum / lag.paired : 0.0;
    return lag;
}
