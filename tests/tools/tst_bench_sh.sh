#!/usr/bin/env bash
# bench.sh against a stand-in project: a copy of the script beside a
# stand-in for tools/install-deps, stand-in benchmark programs and the
# summary's writer in build-bench/bench/, and shims on PATH for cmake and
# xvfb-run. A benchmark logs its arguments and the settings it runs under, and
# writes the figures file it is asked for. Needs no build and no X server.
#
#   tst_bench_sh.sh <path of bench.sh>
set -uo pipefail

bench_sh="$1"
# shellcheck source=tests/tools/script_test.sh
. "$(dirname "$0")/script_test.sh" tst_bench_sh

project="$work/project"
bench="$project/build-bench/bench"
mkdir -p "$project/tools" "$bench" "$work/bin" "$work/state"
cp "$bench_sh" "$project/bench.sh"
chmod +x "$project/bench.sh"
standin install-deps "$project/tools/install-deps" '[ ! -e "'"$work"'/state/install-deps-fails" ]'
# cmake lists the targets as Make does (bench_elsewhere is a target outside
# bench/, with no program there); building a target fails when told to.
standin cmake "$work/bin/cmake" '
if [ "$*" = "--build build-bench --target help" ]; then
    printf "%s\n" "... all" "... bench_alpha" "... bench_alpha_autogen" "... bench_window" "... bench_http_query" \
        "... bench_elsewhere" "... benchmarks_md"
fi
target=
while [ $# -gt 0 ]; do [ "$1" = --target ] && target="$2"; shift; done
[ ! -e "'"$work"'/state/build-$target-fails" ]'
# xvfb-run runs the command after its options (-s, -n and the like take a value).
standin xvfb-run "$work/bin/xvfb-run" '
while [[ "${1:-}" == -* ]]; do
    case "$1" in -s | -n | -e | -f | -p | -w) shift ;; esac
    shift
done
exec "$@"'
# A server a benchmark may leave behind: it runs until it is told to end, and
# then says so in the file it is given. As "nginx" its name is nginx's: the
# kernel names a script's process after the script when it starts the
# interpreter itself (#!/bin/bash; through env it would be "bash").
server='trap '"'"'echo stopped >"$1"; exit 0'"'"' TERM
while :; do sleep 0.1; done'
printf '#!/bin/bash\n%s\n' "$server" >"$work/bin/nginx"
printf '#!/bin/bash\n%s\n' "$server" >"$work/bin/other"
chmod +x "$work/bin/nginx" "$work/bin/other"
servers=()
cleanup_more() {
    for pid in "${servers[@]}"; do
        kill "$pid" 2>/dev/null
    done
}
# A benchmark writes the file --benchmark_out names, unless told to fail
# before it does; told to, it dies leaving an nginx behind, and a pid file
# of nginx's name that names another program.
for name in bench_alpha bench_window bench_http_query; do
    standin "$name" "$bench/$name" '
echo "under QT_QPA_PLATFORM=${QT_QPA_PLATFORM-} http_proxy=${http_proxy-unset} no_proxy=${no_proxy-unset}" \
    "QTWEBENGINE_DISABLE_SANDBOX=${QTWEBENGINE_DISABLE_SANDBOX-unset}" >>"'"$work"'/log"
if [ -e "'"$work"'/state/$(basename "$0")-leaves-servers" ]; then
    for server in nginx other; do
        mkdir -p "$TMPDIR/$server"
        "'"$work"'/bin/$server" "'"$work"'/state/$server-stopped" </dev/null >/dev/null 2>&1 &
        echo $! >"$TMPDIR/$server/nginx.pid"
        echo $! >"'"$work"'/state/$server-pid"
    done
    exit 1
fi
[ -e "'"$work"'/state/$(basename "$0")-fails" ] && exit 1
for argument in "$@"; do
    case "$argument" in --benchmark_out=*) echo "{}" >"${argument#--benchmark_out=}" ;; esac
done'
done
standin benchmarks_md "$bench/benchmarks_md"

run() {
    : >"$work/log"
    out="$(cd "$work" && env -i PATH="$work/bin:/usr/bin:/bin" HOME="$work" TMPDIR="$work" \
        http_proxy=http://proxy.invalid:3128 "$project/bench.sh" "$@" </dev/null 2>&1)"
    status=$?
}
logged() { grep -qF -- "$1" "$work/log"; }
fresh() {
    current="$1"
    rm -f "$work/state/"*
}

# --- a whole run: the test set first, every benchmark (the window's offscreen
# and on an X server), loopback only, and the summary from every figures file
fresh "whole run"
mkdir -p "$project/build-bench/results"
echo "{}" >"$project/build-bench/results/stale.json"
run
[ "$status" = 0 ] || fail "exit $status: $out"
[ "$(head -n 1 "$work/log")" = "install-deps [run] [test]" ] || fail "not both sets first: $(cat "$work/log")"
logged "cmake [-S] [.] [-B] [build-bench] [-DCMAKE_BUILD_TYPE=Release]" || fail "not a Release build: $(cat "$work/log")"
[ "$(grep -c '^bench_alpha ' "$work/log")" = 1 ] || fail "bench_alpha not run once: $(cat "$work/log")"
logged "xvfb-run" || fail "the window not measured on an X server: $(cat "$work/log")"
[ "$(grep -c '^bench_window ' "$work/log")" = 2 ] || fail "bench_window not run twice: $(cat "$work/log")"
logged "under QT_QPA_PLATFORM=xcb" && logged "under QT_QPA_PLATFORM=offscreen" ||
    fail "not offscreen and on X: $(cat "$work/log")"
logged "http_proxy=http" && fail "a proxy reached a benchmark: $(cat "$work/log")"
logged "no_proxy=unset" && fail "no_proxy not set: $(cat "$work/log")"
logged "QTWEBENGINE_DISABLE_SANDBOX=1" || fail "the web engine's sandbox not off: $(cat "$work/log")"
grep -q '^cmake \[--build\] \[build-bench\] .*\[--target\] \[benchmarks_md\]$' "$work/log" ||
    fail "the summary's writer not built: $(cat "$work/log")"
# Ratios of runs side by side get more repetitions.
grep -q '^bench_alpha \[--benchmark_repetitions=5\]' "$work/log" || fail "not 5 repetitions: $(cat "$work/log")"
grep -q '^bench_http_query \[--benchmark_repetitions=10\]' "$work/log" ||
    fail "not 10 repetitions for a ratio: $(cat "$work/log")"
logged "bench_elsewhere" && fail "a target outside bench/ run or named: $(cat "$work/log")"
[ -e "$project/build-bench/results/stale.json" ] && fail "an earlier run's figures kept beside this one's"
summary="$(grep '^benchmarks_md ' "$work/log")"
[[ "$summary" == *"[--out] [docs/benchmarks.md]"* ]] || fail "not written to docs/benchmarks.md: $summary"
for figures in "bench_alpha.json" "bench_window (offscreen).json" "bench_window (Xvfb).json"; do
    [[ "$summary" == *"/$figures]"* ]] || fail "$figures left out of the summary: $summary"
    [ -e "$project/build-bench/results/$figures" ] || fail "$figures not kept beside the build"
done
[[ "$summary" == *"[--note]"* ]] && fail "a note on a run without a fault: $summary"
compgen -G "$work/indexcheck-bench.*" >/dev/null && fail "its working folder is left behind"

# --- a benchmark that fails is named in the summary, the others still run
fresh "a benchmark fails"
touch "$work/state/bench_alpha-fails"
run
[ "$status" = 0 ] || fail "exit $status: $out"
summary="$(grep '^benchmarks_md ' "$work/log")"
[[ "$summary" == *"[bench_alpha ended with an error in this run; figures it had not written are missing.]"* ]] ||
    fail "no note of it: $summary"
[[ "$summary" == *"/bench_window (Xvfb).json]"* ]] || fail "the others not run: $summary"

# --- what does not build is left out, with a note
fresh "a benchmark does not build"
touch "$work/state/build-indexcheck_benchmarks-fails" "$work/state/build-bench_alpha-fails"
run
[ "$status" = 0 ] || fail "exit $status: $out"
summary="$(grep '^benchmarks_md ' "$work/log")"
[[ "$summary" == *"[--note] [bench_alpha did not build in this run; its figures are missing.]"* ]] ||
    fail "no note of it: $summary"
grep -q '^bench_alpha ' "$work/log" && fail "run all the same: $(cat "$work/log")"
[[ "$summary" == *"/bench_window (Xvfb).json]"* ]] || fail "the others not run: $summary"
fresh "nothing builds"
for target in indexcheck_benchmarks bench_alpha bench_alpha_autogen bench_window bench_http_query bench_elsewhere; do
    touch "$work/state/build-$target-fails"
done
run
[ "$status" = 0 ] || fail "exit $status: $out"
summary="$(grep '^benchmarks_md ' "$work/log")"
[[ "$summary" == *"[--note] [No benchmark program was built in this run.]"* ]] || fail "no note of it: $summary"

# --- a benchmark that dies leaves its nginx running: it is stopped before the
# script returns; a pid file that names another program is no nginx's
fresh "a server left behind"
touch "$work/state/bench_alpha-leaves-servers"
run
servers+=("$(cat "$work/state/nginx-pid")" "$(cat "$work/state/other-pid")")
[ "$status" = 0 ] || fail "exit $status: $out"
# The end of a process it told to end is awaited, for ten seconds at most.
for _ in $(seq 100); do
    [ -e "$work/state/nginx-stopped" ] && break
    sleep 0.1
done
[ -e "$work/state/nginx-stopped" ] || fail "the nginx left behind was not stopped"
[ -e "$work/state/other-stopped" ] && fail "another program was stopped"
kill -0 "${servers[1]}" 2>/dev/null || fail "another program was stopped"

current="install-deps fails"
fresh "install-deps fails"
touch "$work/state/install-deps-fails"
run
[ "$status" != 0 ] || fail "exit 0"
logged cmake && fail "it built after install-deps failed"

# --- its words
for help in -h --help; do
    fresh "$help"
    run "$help"
    [ "$status" = 0 ] || fail "exit $status"
    [[ "$out" == "usage: ./bench.sh"* ]] || fail "no usage: $out"
    [ -s "$work/log" ] && fail "it did more: $(cat "$work/log")"
done
fresh "unknown word"
run --quick
[ "$status" = 2 ] || fail "exit $status"
[ "$out" = 'bench.sh: unknown word "--quick" (see ./bench.sh --help)' ] || fail "not the line: $out"
[ -s "$work/log" ] && fail "it did more: $(cat "$work/log")"

finish "all bench.sh cases passed"
