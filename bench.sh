#!/usr/bin/env bash
# Builds the benchmarks (Release, build-bench/), runs every benchmark program
# (each target named bench_*, in build-bench/bench/) and writes their figures
# to docs/benchmarks.md.
# Talks to nothing but loopback; every server a benchmark starts is stopped
# before this script returns.
set -euo pipefail
cd "$(dirname "$0")"

usage() {
    cat <<'EOF'
usage: ./bench.sh
Installs what is missing (tools/install-deps run test), builds the benchmarks
in Release (build-bench/), runs every benchmark program against loopback
servers it starts and stops itself, and writes their figures to
docs/benchmarks.md. It takes about 50 minutes. Takes no words.
EOF
}
for argument in "$@"; do
    case "$argument" in
    -h | --help)
        usage
        exit 0
        ;;
    esac
done
if [ $# -gt 0 ]; then
    echo "bench.sh: unknown word \"$1\" (see ./bench.sh --help)" >&2
    exit 2
fi

# The benchmarks drive nginx, Xvfb and Google Benchmark: the test set.
tools/install-deps run test

jobs="$(nproc)"
# Programs that show the window run twice: offscreen and on an X server.
shown_on_x11=(bench_window)
# Programs whose figures are ratios of runs made side by side get more
# repetitions: on a busy machine a single slow repetition moves a ratio.
more_repetitions=(bench_report_document bench_http_query)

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

notes=()
echo "== build (build-bench/, Release)"
# BUILD_TESTING brings in the tests' loopback stand-ins, which some benchmarks
# drive; only the benchmark targets are built (indexcheck_benchmarks: every
# bench_* target).
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DINDEXCHECK_BENCH=ON -DBUILD_TESTING=ON >/dev/null
cmake --build build-bench -j"$jobs" --target benchmarks_md
# Every benchmark program is a target named bench_*.
# (Make lists them as "... name", Ninja as "name: phony".)
mapfile -t targets < <(cmake --build build-bench --target help |
    sed -n -E 's/^(\.\.\. )?(bench_[A-Za-z0-9_]+)(: .*)?$/\2/p' | grep -v '_autogen$' | sort -u)
built=()
if cmake --build build-bench -j"$jobs" --target indexcheck_benchmarks; then
    built=("${targets[@]}")
else
    # Build what builds; a program that does not is left out.
    for target in "${targets[@]}"; do
        if cmake --build build-bench -j"$jobs" --target "$target"; then
            built+=("$target")
        else
            notes+=(--note "$target did not build in this run; its figures are missing.")
        fi
    done
fi

# Loopback only: no proxy may step in between the benchmarks and their servers.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
export no_proxy='*' NO_PROXY='*'
export TMPDIR="$work" QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1

results=()
# run TITLE RESULT-FILE REPETITIONS COMMAND...: one benchmark program, its
# figures kept. A benchmark that sets its own repetitions keeps them.
run() {
    local title="$1" out="$2" reps="$3"
    shift 3
    echo "== $title"
    if "$@" --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
        --benchmark_report_aggregates_only=true \
        --benchmark_out="$out" --benchmark_out_format=json; then
        results+=("$out")
    else
        notes+=(--note "$title ended with an error in this run; figures it had not written are missing.")
        if [ -s "$out" ]; then results+=("$out"); fi
    fi
}
contains() {
    local wanted="$1" item
    shift
    for item in "$@"; do [ "$item" = "$wanted" ] && return 0; done
    return 1
}

if [ ${#built[@]} -eq 0 ]; then
    notes+=(--note "No benchmark program was built in this run.")
fi
for name in "${built[@]}"; do
    program="build-bench/bench/$name"
    [ -f "$program" ] && [ -x "$program" ] || continue
    reps=5
    if contains "$name" "${more_repetitions[@]}"; then reps=10; fi
    if contains "$name" "${shown_on_x11[@]}"; then
        run "$name (offscreen)" "$work/$name (offscreen).json" "$reps" "$program"
        if command -v xvfb-run >/dev/null; then
            # xvfb-run stops its X server when the benchmark ends.
            QT_QPA_PLATFORM=xcb run "$name (Xvfb)" "$work/$name (Xvfb).json" "$reps" \
                xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$program"
        else
            notes+=(--note "xvfb-run is missing: $name was measured offscreen only.")
        fi
    else
        run "$name" "$work/$name.json" "$reps" "$program"
    fi
done

# The raw figures stay beside the build, for a look at what the summary leaves out.
mkdir -p build-bench/results docs
rm -f build-bench/results/*.json
if [ ${#results[@]} -gt 0 ]; then cp "${results[@]}" build-bench/results/; fi
build-bench/bench/benchmarks_md --out docs/benchmarks.md --cores "$(nproc)" \
    --date "$(date -u '+%Y-%m-%d %H:%M UTC')" "${notes[@]}" "${results[@]}"
echo "== wrote docs/benchmarks.md"
