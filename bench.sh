#!/usr/bin/env bash
# Builds the benchmarks (Release, build-bench/), runs them and writes the
# figures to docs/benchmarks.md. Talks to nothing but loopback; every server a
# benchmark starts is stopped before this script returns.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps

jobs="$(nproc)"
benches=(bench_report_document bench_report_view bench_http_query bench_window)

work="$(mktemp -d "${TMPDIR:-/tmp}/indexcheck-bench.XXXXXX")"
stop_servers() {
    # A benchmark stops its own nginx; this catches one left by a benchmark
    # that died (its pid file names it).
    local f pid
    while IFS= read -r -d '' f; do
        pid="$(cat "$f" 2>/dev/null || true)"
        if [[ "$pid" =~ ^[0-9]+$ ]] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = nginx ]; then
            kill "$pid" 2>/dev/null || true
        fi
    done < <(find "$work" -name nginx.pid -print0 2>/dev/null)
    rm -rf "$work"
}
trap stop_servers EXIT

echo "== build (build-bench/, Release)"
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DINDEXCHECK_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench -j"$jobs" --target bench_benchmarks_md
notes=()
for b in "${benches[@]}"; do
    if ! cmake --build build-bench -j"$jobs" --target "$b"; then
        notes+=(--note "$b did not build in this run; its figures are missing.")
    fi
done

# Loopback only: no proxy may step in between the benchmarks and their servers.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
export no_proxy='*' NO_PROXY='*'
export TMPDIR="$work" QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1

results=()
for b in "${benches[@]}"; do
    exe="build-bench/bench/$b"
    [ -x "$exe" ] || continue
    echo "== $b"
    if "$exe" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
        --benchmark_report_aggregates_only=true \
        --benchmark_out="$work/$b.json" --benchmark_out_format=json; then
        results+=("$work/$b.json")
    else
        notes+=(--note "$b ended with an error in this run; figures it had not written are missing.")
        [ -s "$work/$b.json" ] && results+=("$work/$b.json")
    fi
done

mkdir -p docs
build-bench/bench/bench_benchmarks_md --out docs/benchmarks.md --cores "$(nproc)" \
    --date "$(date -u '+%Y-%m-%d %H:%M UTC')" "${notes[@]}" "${results[@]}"
echo "== wrote docs/benchmarks.md"
