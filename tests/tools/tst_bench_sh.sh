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
# cmake lists the targets as Make does; a build fails when told to.
standin cmake "$work/bin/cmake" '
if [ "$*" = "--build build-bench --target help" ]; then
    printf "%s\n" "... all" "... bench_alpha" "... bench_alpha_autogen" "... bench_window" "... benchmarks_md"
fi
[ ! -e "'"$work"'/state/build-fails" ]'
# xvfb-run runs the command after its options (-s, -n and the like take a value).
standin xvfb-run "$work/bin/xvfb-run" '
while [[ "${1:-}" == -* ]]; do
    case "$1" in -s | -n | -e | -f | -p | -w) shift ;; esac
    shift
done
exec "$@"'
# A benchmark writes the file --benchmark_out names, unless told to fail
# before it does.
for name in bench_alpha bench_window; do
    standin "$name" "$bench/$name" '
echo "under QT_QPA_PLATFORM=${QT_QPA_PLATFORM-} http_proxy=${http_proxy-unset} no_proxy=${no_proxy-unset}" >>"'"$work"'/log"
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
