#!/usr/bin/env bash
# test.sh's own steps against a stand-in project: a copy of the script beside
# a stand-in for tools/install-deps, and shims on PATH for the build, test,
# packaging and checking tools, each of which logs what it was asked and can
# be told to fail. Needs no network, no root and no build.
#
#   tst_test_sh.sh <path of test.sh>
set -uo pipefail

test_sh="$1"
# shellcheck source=tests/tools/script_test.sh
. "$(dirname "$0")/script_test.sh" tst_test_sh

project="$work/project"
mkdir -p "$project/tools" "$project/tests/tools" "$project/tests/more" "$work/bin" "$work/state"
cp "$test_sh" "$project/test.sh"
: >"$project/tests/tools/tst_one.sh"
: >"$project/tests/more/two.sh"
# A shim: logs its name and words (and, for lintian, where its temporary
# files go) and fails when $work/state/<name>-fails exists.
shim() {
    cat >"$2" <<EOF
#!/bin/sh
echo "$1 \$*" >>"$work/log"
[ -e "$work/state/$1-fails" ] && exit 1
${3:-}
exit 0
EOF
    chmod +x "$2"
}
shim install-deps "$project/tools/install-deps"
# ctest runs the program, and Qt makes itself a runtime folder in the
# temporary folder when XDG_RUNTIME_DIR is not set, as Qt does.
shim ctest "$work/bin/ctest" 'echo "ctest XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-}" >>'"$work/log"'
[ -n "${XDG_RUNTIME_DIR:-}" ] || mkdir -p "$TMPDIR/runtime-$(id -un)"'
for tool in cmake desktop-file-validate appstreamcli shellcheck; do
    shim "$tool" "$work/bin/$tool"
done
# cpack makes the package in the folder it is given (-B).
shim cpack "$work/bin/cpack" 'while [ $# -gt 0 ]; do [ "$1" = -B ] && touch "$2/indexcheck_1.0_amd64.deb"; shift; done'
# lintian leaves its own files in the temporary folder, as it does.
shim lintian "$work/bin/lintian" 'echo "lintian TMPDIR=${TMPDIR:-}" >>'"$work/log"'; touch "${TMPDIR:-/tmp}/mldbm-elf-stand-in" || exit 1'
shim dpkg-deb "$work/bin/dpkg-deb" 'cat '"$work/state/depends"

# Runs the copy of test.sh with its own empty temporary folder; its output in
# $out, its exit status in $status.
# A NAME=value word before the words is put in its environment.
run() {
    local environment=()
    while [[ "${1:-}" == *=* ]]; do
        environment+=("$1")
        shift
    done
    : >"$work/log"
    rm -rf "$work/tmp"
    mkdir "$work/tmp"
    out="$(env -i PATH="$work/bin:/usr/bin:/bin" HOME="$work" TMPDIR="$work/tmp" FUZZ_SECONDS=0 \
        "${environment[@]}" "$project/test.sh" "$@" </dev/null 2>&1)"
    status=$?
}
logged() { grep -qF -- "$1" "$work/log"; }
left_behind() { [ -n "$(ls -A "$work/tmp")" ]; }
fresh() {
    current="$1"
    rm -f "$work/state/"*-fails
    echo "libc6 (>= 2.34), libqt6webenginecore6 (>= 6.4.2), libqt6webenginecore6-bin (>= 6.4.2), qt6-qpa-plugins (>= 6.4)" \
        >"$work/state/depends"
}

# --- its words
for help in -h --help; do
    fresh "$help"
    run "$help"
    [ "$status" = 0 ] || fail "exit $status"
    [[ "$out" == usage:* ]] || fail "no usage: $out"
    [ -s "$work/log" ] && fail "it did more: $(cat "$work/log")"
done
fresh "unknown word"
run --fast
[ "$status" = 2 ] || fail "exit $status"
[ "$out" = 'test.sh: unknown word "--fast" (see ./test.sh --help)' ] || fail "not the line: $out"
[ -s "$work/log" ] && fail "it did more: $(cat "$work/log")"

# --- a whole run: what it installs, every script checked, every stage, and
# nothing left in the temporary folder
fresh "whole run"
run
[ "$status" = 0 ] || fail "exit $status: $out"
[ "$(head -n 1 "$work/log")" = "install-deps run test" ] || fail "not the test set first: $(cat "$work/log")"
logged "shellcheck -S warning run.sh test.sh bench.sh tools/install-deps tools/make-screenshot .ci/run tests/more/two.sh tests/tools/tst_one.sh" ||
    fail "not every script checked at warning level: $(grep shellcheck "$work/log")"
for step in "ctest --test-dir build " "desktop-file-validate" "appstreamcli validate" "lintian --fail-on error" \
    "ctest --test-dir build-asan "; do
    logged "$step" || fail "no $step: $(cat "$work/log")"
done
logged "lintian TMPDIR=$work/tmp/" || fail "lintian not given a folder inside ours: $(grep lintian "$work/log")"
logged "lintian TMPDIR=$work/tmp " && fail "lintian given our temporary folder itself"
logged "ctest XDG_RUNTIME_DIR=$work/tmp/indexcheck-runtime." ||
    fail "the run's runtime folder not in our temporary folder: $(grep ctest "$work/log")"
left_behind && fail "left in the temporary folder: $(ls -A "$work/tmp")"
[[ "$out" == *"fuzz stage skipped"* ]] || fail "FUZZ_SECONDS=0 did not skip the fuzz: $out"

# --- a failing step fails the run and stops it; the temporary folder is
# left empty all the same
check_failure() {
    fresh "$1 fails"
    touch "$work/state/$1-fails"
    run
    [ "$status" != 0 ] || fail "exit 0"
    [ "$2" = none ] || ! logged "$2" || fail "went on to $2 after the failure"
    left_behind && fail "left in the temporary folder: $(ls -A "$work/tmp")"
}
check_failure install-deps "shellcheck"
check_failure shellcheck "cmake -S . -B build "
check_failure ctest "desktop-file-validate"
check_failure desktop-file-validate "cpack"
check_failure lintian "cmake -S . -B build-asan"

fresh "the user's own runtime folder"
mkdir -p "$work/runtime"
run XDG_RUNTIME_DIR="$work/runtime"
[ "$status" = 0 ] || fail "exit $status: $out"
logged "ctest XDG_RUNTIME_DIR=$work/runtime" || fail "not the user's runtime folder: $(grep ctest "$work/log")"
[ -d "$work/runtime" ] || fail "the user's runtime folder was removed"

fresh "a package named twice"
echo "libc6 (>= 2.34), libqt6webenginecore6-bin (>= 6.4), qt6-qpa-plugins (>= 6.4), libqt6webenginecore6-bin (>= 6.3.0)" \
    >"$work/state/depends"
run
[ "$status" != 0 ] || fail "exit 0"
[[ "$out" == *"names these more than once: libqt6webenginecore6-bin"* ]] || fail "no word of it: $out"
logged "cmake -S . -B build-asan" && fail "went on after it"
left_behind && fail "left in the temporary folder: $(ls -A "$work/tmp")"

finish "all test.sh cases passed"
