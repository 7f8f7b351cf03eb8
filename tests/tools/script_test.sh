# shellcheck shell=bash
# What the script tests share, sourced first: a private working folder in
# $work that goes when the test ends (with whatever the test's own
# cleanup_more adds), the case being run in $current, and fail, which marks
# the run as failed and says why.
#
#   . script_test.sh <name>
#   ...
#   finish "<what passed>"

work="$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")" && [ -d "$work" ] || exit 1
cleanup_more() { :; }
trap 'cleanup_more; rm -rf "$work"' EXIT
failed=0
current=

fail() {
    echo "FAIL: $current: $*" >&2
    failed=1
}

# Ends the test: its one line when every case passed, and its status.
finish() {
    [ "$failed" = 0 ] && echo "$1"
    exit "$failed"
}
