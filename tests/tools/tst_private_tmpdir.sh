#!/usr/bin/env bash
# The wrapper every test runs in: the test sees a private temporary folder
# inside the caller's, its words and status pass through, and nothing is left
# behind when the test aborts or takes its own rights from a folder.
#
#   tst_private_tmpdir.sh <path of with_private_tmpdir.sh>
set -uo pipefail

wrapper="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
# shellcheck source=tests/tools/script_test.sh
. "$(dirname "$0")/script_test.sh" tst_private_tmpdir

outer="$work/outer"
mkdir "$outer"

# <case> <expected status> <script run inside>: the script gets TMPDIR's
# value in $seen and may write its words to $work/words.
run_case() {
    current="$1"
    TMPDIR="$outer" sh "$wrapper" sh -c "$3" inner "one word" "" >"$work/seen" 2>&1
    local status=$?
    [ "$status" = "$2" ] || fail "status $status, expected $2"
    [ -z "$(ls -A "$outer")" ] || fail "left in the temporary folder: $(ls -A "$outer")"
}

run_case "words and folder" 0 '
    case "$TMPDIR" in "'"$outer"'"/indexcheck-test.*) ;; *) echo "TMPDIR=$TMPDIR"; exit 9 ;; esac
    [ "$(stat -c %a "$TMPDIR")" = 700 ] || exit 8
    [ $# = 2 ] && [ "$1" = "one word" ] && [ -z "$2" ] || exit 7
    mkdir "$TMPDIR/made"'
[ -s "$work/seen" ] && fail "$(cat "$work/seen")"
run_case "a failing test" 3 'mkdir "$TMPDIR/made"; exit 3'
run_case "an aborting test" 133 'mkdir -p "$TMPDIR/a/b"; kill -TRAP $$'
run_case "a folder without rights" 0 'mkdir -p "$TMPDIR/shut/in"; chmod 0 "$TMPDIR/shut"'
current="a relative TMPDIR"
(cd "$work" && TMPDIR=outer sh "$wrapper" sh -c 'case "$TMPDIR" in /*) ;; *) exit 6 ;; esac') ||
    fail "the test was given a relative folder"
[ -z "$(ls -A "$outer")" ] || fail "left in the temporary folder: $(ls -A "$outer")"

finish "the private temporary folder: words, status and removal hold"
