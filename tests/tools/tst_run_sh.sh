#!/usr/bin/env bash
# run.sh against a stand-in project: a copy of the script beside stand-ins
# for tools/install-deps and the program, and a shim on PATH for cmake.
# Needs no network, no root and no display.
#
#   tst_run_sh.sh <path of run.sh>
set -uo pipefail

run_sh="$1"
# shellcheck source=tests/tools/script_test.sh
. "$(dirname "$0")/script_test.sh" tst_run_sh

# The stand-in project and its shims; every one appends what it was asked to
# $work/log, and the program its arguments to $work/arguments, one a line, as
# it got them.
project="$work/project"
mkdir -p "$project/tools" "$project/build/app" "$work/bin"
cp "$run_sh" "$project/run.sh"
cat >"$project/tools/install-deps" <<EOF
#!/bin/sh
echo "install-deps \$*" >>"$work/log"
exit \$(cat "$work/install-deps-status")
EOF
cat >"$project/build/app/indexcheck" <<EOF
#!/bin/sh
echo "indexcheck \$*" >>"$work/log"
printf '%s\n' "\$@" >"$work/arguments"
exit 7
EOF
cat >"$work/bin/cmake" <<EOF
#!/bin/sh
echo "cmake \$*" >>"$work/log"
EOF
chmod +x "$project/run.sh" "$project/tools/install-deps" "$project/build/app/indexcheck" "$work/bin/"*

# Runs the copy of run.sh with the given environment (NAME=value words)
# and arguments after "--", with no display variables but those given; its
# output in $out, its exit status in $status.
run() {
    local environment=()
    while [ "$1" != -- ]; do
        environment+=("$1")
        shift
    done
    shift
    : >"$work/log"
    rm -f "$work/arguments"
    [ -e "$work/install-deps-status" ] || echo 0 >"$work/install-deps-status"
    out="$(env -i PATH="$work/bin:/usr/bin:/bin" HOME="$work" "${environment[@]}" "$project/run.sh" "$@" \
        </dev/null 2>&1)"
    status=$?
}
logged() { grep -qF -- "$1" "$work/log"; }
nothing_done() { [ ! -s "$work/log" ]; }
# Whether the program got exactly these arguments.
got() { [ -e "$work/arguments" ] && [ "$(cat "$work/arguments")" = "$(printf '%s\n' "$@")" ]; }

no_display_line() {
    echo "run.sh: no display to show the window on ($1): start it in a desktop session, or run it without a screen with QT_QPA_PLATFORM=offscreen"
}

# --- the display check: the environment and the words, then whether it
# starts (it installed, built and ran the program, which tells whether the
# display can be had) or the line that refuses it, before anything is
# installed or built.
#   name | environment... | -- | arguments... | expected: start, or refused
check_display() {
    local name="$1" expected="${*: -1}" before=()
    shift
    while [ "$1" != -- ]; do
        before+=("$1")
        shift
    done
    shift
    local arguments=("${@:1:$#-1}")
    current="display: $name"
    run "${before[@]}" -- "${arguments[@]}"
    if [ "$expected" = start ]; then
        [ "$status" = 7 ] || fail "exit $status, not the program's: $out"
        logged "install-deps run" && logged "cmake --build" || fail "not installed and built: $(cat "$work/log")"
        logged "indexcheck" || fail "the program did not start: $out"
    else
        [ "$status" = 1 ] || fail "exit $status, not 1: $out"
        [ "$out" = "$(no_display_line "DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are not set")" ] ||
            fail "not the line: $out"
        nothing_done || fail "it did something before it refused: $(cat "$work/log")"
    fi
}
check_display "nothing" -- refused
check_display "empty variables" DISPLAY= WAYLAND_DISPLAY= QT_QPA_PLATFORM= -- refused
check_display "-platform empty" -- -platform "" refused
check_display "-platform" -- -platform offscreen start
check_display "--platform" -- --platform offscreen start
check_display "-display" -- -display :3 start
check_display "--display" -- --display :3 start
# Whether a display that is set answers, or a platform that is named exists,
# is the program's to tell.
check_display "DISPLAY" DISPLAY=:3 -- start
check_display "DISPLAY where no X server answers" DISPLAY=:9 -- start
check_display "DISPLAY over TCP" DISPLAY=127.0.0.1:3 -- start
check_display "WAYLAND_DISPLAY" WAYLAND_DISPLAY=wayland-1 -- start
check_display "WAYLAND_DISPLAY, no runtime folder" WAYLAND_DISPLAY=wayland-9 XDG_RUNTIME_DIR= -- start
check_display "QT_QPA_PLATFORM" QT_QPA_PLATFORM=offscreen -- start
check_display "QT_QPA_PLATFORM of no plugin" QT_QPA_PLATFORM=foo -- start
check_display "QT_QPA_PLATFORM list" "QT_QPA_PLATFORM=foo;wayland-egl" -- start

# --- what it does before it starts the program: install-deps run, then the
# build folder ./test.sh uses, then only the program, then the program with
# the words as given.
current="order"
run QT_QPA_PLATFORM=offscreen -- -platform offscreen -geometry 800x600+0+0 -reverse
expected="install-deps run
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
cmake --build build --target indexcheck -j$(nproc)
indexcheck -platform offscreen -geometry 800x600+0+0 -reverse"
[ "$(cat "$work/log")" = "$expected" ] || fail "not these steps: $(cat "$work/log")"

current="install-deps fails"
echo 1 >"$work/install-deps-status"
run QT_QPA_PLATFORM=offscreen --
[ "$status" = 1 ] || fail "exit $status"
logged cmake && fail "it built after install-deps failed"
echo 0 >"$work/install-deps-status"

# --- its words: help, unknown words, a missing value
for help in -h --help; do
    current="$help"
    run --  "$help"
    [ "$status" = 0 ] || fail "exit $status"
    [[ "$out" == usage:* ]] || fail "no usage: $out"
    nothing_done || fail "it did more: $(cat "$work/log")"
done
for word in --version -v foo --platfrom; do
    current="unknown word $word"
    run QT_QPA_PLATFORM=offscreen -- "$word"
    [ "$status" = 2 ] || fail "exit $status"
    [ "$out" = "run.sh: unknown word \"$word\" (see ./run.sh --help)" ] || fail "not the line: $out"
    nothing_done || fail "it did more: $(cat "$work/log")"
done
current="a Qt option's value is no word of its own"
run QT_QPA_PLATFORM=offscreen -- -style --help
[ "$status" = 7 ] || fail "exit $status: $out"
got -style --help || fail "not passed on: $(cat "$work/arguments")"
current="the web engine's switches"
run QT_QPA_PLATFORM=offscreen -- --webEngineArgs --disable-gpu
got --webEngineArgs --disable-gpu || fail "not passed on: $out"
# Each word reaches the program as it was given: a blank, an empty value, a
# pattern and a line break kept inside it.
current="the words as given"
run QT_QPA_PLATFORM=offscreen -- -qwindowtitle "a  title" -name "" -style "*" -title "$(printf 'two\nlines')"
got -qwindowtitle "a  title" -name "" -style "*" -title "$(printf 'two\nlines')" ||
    fail "not the words as given: $(cat "$work/arguments")"
# The words, then the option named as the one without its value.
for words in "-platform|-platform" "-geometry 800x600 -style|-style"; do
    current="missing value: ${words%|*}"
    # shellcheck disable=SC2086 # the words are split on purpose
    run QT_QPA_PLATFORM=offscreen -- ${words%|*}
    [ "$status" = 2 ] || fail "exit $status"
    [ "$out" = "run.sh: \"${words#*|}\" needs a value (see ./run.sh --help)" ] || fail "not the line: $out"
    nothing_done || fail "it did more: $(cat "$work/log")"
done

# Qt's own options (QGuiApplication's and QApplication's), with one dash and
# two, reach the program as given.
for option in platformpluginpath platformtheme plugin qwindowgeometry geometry qwindowtitle title \
    qwindowicon icon display style stylesheet session name; do
    for dashes in - --; do
        current="Qt's option $dashes$option"
        run QT_QPA_PLATFORM=offscreen -- "$dashes$option" "a value"
        got "$dashes$option" "a value" || fail "not passed on: $out"
    done
done
for option in style=fusion stylesheet=a.qss qmljsdebugger=port:1234 reverse widgetcount nograb dograb sync; do
    for dashes in - --; do
        current="Qt's option $dashes$option"
        run QT_QPA_PLATFORM=offscreen -- "$dashes$option"
        got "$dashes$option" || fail "not passed on: $out"
    done
done

finish "all run.sh cases passed"
