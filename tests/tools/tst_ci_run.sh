#!/usr/bin/env bash
# .ci/run, what CI runs, against a stand-in project: a copy of the script
# beside a stand-in for ./test.sh that logs its arguments and the folder it
# runs in, and ends with the status it is told. Needs no build.
#
#   tst_ci_run.sh <path of .ci/run>
set -uo pipefail

ci_run="$1"
# shellcheck source=tests/tools/script_test.sh
. "$(dirname "$0")/script_test.sh" tst_ci_run

project="$work/project"
mkdir -p "$project/.ci" "$work/elsewhere"
cp "$ci_run" "$project/.ci/run"
chmod +x "$project/.ci/run"
standin test.sh "$project/test.sh" 'echo "in $PWD" >>"'"$work"'/log"; exit "$(cat "'"$work"'/test-status")"'

# Runs the copy of .ci/run from another folder with the given words, ./test.sh
# ending with the given status; its output in $out, its status in $status.
run() {
    echo "$1" >"$work/test-status"
    shift
    : >"$work/log"
    out="$(cd "$work/elsewhere" && env -i PATH=/usr/bin:/bin "$project/.ci/run" "$@" </dev/null 2>&1)"
    status=$?
}

current="the suite passes"
run 0
[ "$status" = 0 ] || fail "exit $status: $out"
[ "$(cat "$work/log")" = "$(printf 'test.sh\nin %s' "$project")" ] ||
    fail "not ./test.sh alone, with no words, from the project's folder: $(cat "$work/log")"

current="the suite fails"
for suite_status in 1 8; do
    run "$suite_status"
    [ "$status" = "$suite_status" ] || fail "exit $status, not the suite's $suite_status"
done

for help in -h --help; do
    current="$help"
    run 0 "$help"
    [ "$status" = 0 ] || fail "exit $status"
    [[ "$out" == "usage: .ci/run"* ]] || fail "no usage: $out"
    [ -s "$work/log" ] && fail "it ran the suite: $(cat "$work/log")"
done
current="unknown word"
run 0 --fast
[ "$status" = 2 ] || fail "exit $status"
[ "$out" = '.ci/run: unknown word "--fast" (see .ci/run --help)' ] || fail "not the line: $out"
[ -s "$work/log" ] && fail "it ran the suite: $(cat "$work/log")"

finish "all .ci/run cases passed"
