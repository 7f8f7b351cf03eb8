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
# BUILD_TESTING brings in the tests' loopback stand-in, which the window's
# benchmarks drive; only the benchmark targets are built.
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DINDEXCHECK_BENCH=ON -DBUILD_TESTING=ON >/dev/null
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
# [REPS=n] run NAME RESULT-FILE COMMAND...: one benchmark program, its
# figures kept. The pairs whose ratio is the figure get more repetitions: on a
# busy machine a single slow repetition moves a ratio of five.
run() {
    local name="$1" out="$2"
    shift 2
    echo "== $name"
    if "$@" --benchmark_repetitions="${REPS:-5}" --benchmark_enable_random_interleaving=true \
        --benchmark_report_aggregates_only=true \
        --benchmark_out="$out" --benchmark_out_format=json; then
        results+=("$out")
    else
        notes+=(--note "$name ended with an error in this run; figures it had not written are missing.")
        if [ -s "$out" ]; then results+=("$out"); fi
    fi
}
for b in bench_report_document bench_http_query; do
    if [ -x "build-bench/bench/$b" ]; then REPS=10 run "$b" "$work/$b.json" "build-bench/bench/$b"; fi
done
if [ -x build-bench/bench/bench_report_view ]; then
    run bench_report_view "$work/bench_report_view.json" build-bench/bench/bench_report_view
fi
if [ -x build-bench/bench/bench_window ]; then
    run "bench_window (offscreen)" "$work/window-offscreen.json" build-bench/bench/bench_window
    if command -v xvfb-run >/dev/null; then
        # xvfb-run stops its X server when the benchmark ends.
        QT_QPA_PLATFORM=xcb run "bench_window (Xvfb)" "$work/window-x11.json" \
            xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" build-bench/bench/bench_window
    else
        notes+=(--note "xvfb-run is missing: the window was measured offscreen only.")
    fi
fi

# The raw figures stay beside the build, for a look at what the summary leaves out.
mkdir -p build-bench/results docs
rm -f build-bench/results/*.json
if [ ${#results[@]} -gt 0 ]; then cp "${results[@]}" build-bench/results/; fi
build-bench/bench/bench_benchmarks_md --out docs/benchmarks.md --cores "$(nproc)" \
    --date "$(date -u '+%Y-%m-%d %H:%M UTC')" "${notes[@]}" "${results[@]}"
echo "== wrote docs/benchmarks.md"
