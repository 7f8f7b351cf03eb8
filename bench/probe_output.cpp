#include "bench/probe_output.h"

#include <algorithm>
#include <cstdio>

void PrintTree(const char* prefix, const TreeUsage& usage) {
    std::printf("%smain_pss_kb=%ld %shelpers_pss_kb=%ld %sdistinct_kb=%ld %sprocesses=%d ", prefix,
                usage.mainPssKb, prefix, usage.helpersPssKb, prefix, usage.distinctKb, prefix,
                usage.processes);
}

void PrintCpuFigures(const CpuFigures& f) {
    const int paired =
        std::min(static_cast<int>(f.rowTimes.size()), static_cast<int>(f.writeTimes.size()));
    double lagSum = 0;
    double lagMax = 0;
    for (int k = 0; k < paired; ++k) {
        const double lag = f.rowTimes[k].toDouble() - f.writeTimes[static_cast<size_t>(k)];
        lagSum += lag;
        lagMax = std::max(lagMax, lag);
    }
    const auto perSite = [&](double before, double after) {
        return (after - before) * 1e3 / f.sites;
    };
    std::printf("rows=%d sites=%d ", f.rows, f.sites);
    if (f.totalRows >= 0)
        std::printf("total_rows=%d ", f.totalRows);
    std::printf("main_ms=%.3f renderer_ms=%.3f other_ms=%.3f lag_mean_ms=%.1f lag_max_ms=%.1f "
                "timed_rows=%d loads=%d\n",
                perSite(f.before.mainSeconds, f.after.mainSeconds),
                perSite(f.before.rendererSeconds, f.after.rendererSeconds),
                perSite(f.before.otherSeconds, f.after.otherSeconds),
                paired > 0 ? lagSum / paired : 0.0, lagMax, paired, f.loads);
    std::fflush(stdout);
}
