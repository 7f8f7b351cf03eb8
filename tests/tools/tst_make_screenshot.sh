#!/usr/bin/env bash
# tools/make-screenshot against a stand-in project: a copy of the script
# beside stand-ins for tools/install-deps and the picture's program, and
# shims on PATH for cmake and xvfb-run. The program logs its arguments and
# the platform it was given, and writes the picture it is asked for. Needs no
# build, no X server and no display.
#
#   tst_make_screenshot.sh <path of tools/make-screenshot>
set -uo pipefail

make_screenshot="$1"
# shellcheck source=tests/tools/script_test.sh
. "$(dirname "$0")/script_test.sh" tst_make_screenshot

project="$work/project"
mkdir -p "$project/tools" "$work/bin" "$work/elsewhere" "$work/state"
cp "$make_screenshot" "$project/tools/make-screenshot"
chmod +x "$project/tools/make-screenshot"
standin install-deps "$project/tools/install-deps" '[ ! -e "'"$work"'/state/install-deps-fails" ]'
standin cmake "$work/bin/cmake"
# xvfb-run runs the command after its options on a display of its own.
standin xvfb-run "$work/bin/xvfb-run" 'while [[ "${1:-}" == -* ]]; do shift; done; DISPLAY=:99 exec "$@"'
demo='echo "platform ${QT_QPA_PLATFORM-unset}, display ${DISPLAY-unset}" >>"'"$work"'/log"
[ -e "'"$work"'/state/demo-fails" ] && { echo "the demo broke" >&2; exit 1; }
echo picture >"$1"'
for build in build other; do
    mkdir -p "$project/$build/tools/demo"
    standin "demo in $build" "$project/$build/tools/demo/indexcheck_demo" "$demo"
done

# Runs the copy from $work/elsewhere with the given environment (NAME=value
# words) and the words after "--"; its output in $out, its status in $status.
run() {
    local environment=()
    while [ "$1" != -- ]; do
        environment+=("$1")
        shift
    done
    shift
    : >"$work/log"
    out="$(cd "$work/elsewhere" && env -i PATH="$work/bin:/usr/bin:/bin" HOME="$work" "${environment[@]}" \
        "$project/tools/make-screenshot" "$@" </dev/null 2>&1)"
    status=$?
}
logged() { grep -qF -- "$1" "$work/log"; }

# --- the picture on a display of its own, whatever the caller's platform:
# the offscreen platform draws no web content
for platform in unset offscreen xcb; do
    current="the caller's platform $platform"
    environment=()
    [ "$platform" = unset ] || environment=(QT_QPA_PLATFORM="$platform")
    rm -f "$project/docs/screenshot.png"
    run "${environment[@]}" DISPLAY=:0 --
    [ "$status" = 0 ] || fail "exit $status: $out"
    logged "platform unset, display :99" || fail "not drawn on its own X server: $(cat "$work/log")"
    [ -s "$project/docs/screenshot.png" ] || fail "no docs/screenshot.png"
    [[ "$out" == *"wrote docs/screenshot.png"* ]] || fail "no word of the picture: $out"
done

current="the steps"
run QT_QPA_PLATFORM=offscreen --
[ "$(head -n 1 "$work/log")" = "install-deps [run] [test]" ] || fail "not both sets first: $(cat "$work/log")"
logged "cmake [-S] [.] [-B] [build] [-DCMAKE_BUILD_TYPE=RelWithDebInfo] [-DBUILD_TESTING=ON]" ||
    fail "not the build folder of ./run.sh and ./test.sh: $(cat "$work/log")"
logged "[--target] [indexcheck_demo]" || fail "the picture's program not built: $(cat "$work/log")"
grep -q '^xvfb-run .*\[build/tools/demo/indexcheck_demo\] \[docs/screenshot.png\]$' "$work/log" ||
    fail "not the program and the picture under xvfb-run: $(cat "$work/log")"

current="install-deps fails"
touch "$work/state/install-deps-fails"
run --
[ "$status" != 0 ] || fail "exit 0"
logged cmake && fail "it built after install-deps failed"
rm "$work/state/install-deps-fails"

# --- the picture the caller names, where the caller is
current="a picture named"
run -- "a picture.png"
[ "$status" = 0 ] || fail "exit $status: $out"
[ -s "$work/elsewhere/a picture.png" ] || fail "not written where the caller is: $(cat "$work/log")"
run -- "$work/absolute.png"
[ -s "$work/absolute.png" ] || fail "not written at the absolute path: $(cat "$work/log")"

current="BUILD_DIR"
run BUILD_DIR=other --
[ "$status" = 0 ] || fail "exit $status: $out"
logged "demo in other" || fail "not the program of BUILD_DIR: $(cat "$work/log")"
logged "[-B] [other]" || fail "not built in BUILD_DIR: $(cat "$work/log")"

current="the program fails"
touch "$work/state/demo-fails"
run --
[ "$status" = 1 ] || fail "exit $status"
[ "$out" = "make-screenshot: the demo failed; see build/make-screenshot.log" ] || fail "not the line: $out"
grep -qx "the demo broke" "$project/build/make-screenshot.log" || fail "the program's words not kept in the log"
rm "$work/state/demo-fails"

# --- its words
for help in -h --help "x.png --help"; do
    current="$help"
    # shellcheck disable=SC2086 # "x.png --help" is two words
    run -- $help
    [ "$status" = 0 ] || fail "exit $status"
    [[ "$out" == "usage: tools/make-screenshot"* ]] || fail "no usage: $out"
    [ -s "$work/log" ] && fail "it did more: $(cat "$work/log")"
done
for words in "--version|--version" "a.png b.png|b.png"; do
    current="unknown word ${words#*|}"
    # shellcheck disable=SC2086 # the words are split on purpose
    run -- ${words%|*}
    [ "$status" = 2 ] || fail "exit $status"
    [ "$out" = "make-screenshot: unknown word \"${words#*|}\" (see tools/make-screenshot --help)" ] ||
        fail "not the line: $out"
    [ -s "$work/log" ] && fail "it did more: $(cat "$work/log")"
done

finish "all make-screenshot cases passed"
