# shellcheck shell=bash
# What the script tests share, sourced first: a private working folder in
# $work that goes when the test ends (with whatever the test's own
# cleanup_more adds), the case being run in $current, fail, which marks the
# run as failed and says why, and standin, which makes a stand-in program that
# logs its arguments.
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

# standin NAME FILE [SCRIPT]: a stand-in program at FILE. Each call appends
# to $work/log one line: NAME, then each argument as given in brackets
# ("cmake [-S] [.] [a b]"), so that where one ends is kept; then it runs the
# shell text SCRIPT, if any (bash, with the arguments in "$@").
standin() {
    cat >"$2" <<STANDIN
#!/usr/bin/env bash
{ printf '%s' "$1"; for argument in "\$@"; do printf ' [%s]' "\$argument"; done; echo; } >>"$work/log"
${3:-}
STANDIN
    chmod +x "$2"
}
