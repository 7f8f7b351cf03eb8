#!/usr/bin/env bash
# run.sh against a stand-in project: a copy of the script beside stand-ins
# for tools/install-deps and the program, shims on PATH for cmake and Qt's
# qtpaths6, a stand-in platform plugin folder, and real X and Wayland
# listeners on sockets in a short folder of its own (perl, as run.sh itself
# uses). Needs no network, no root and no display.
#
#   tst_run_sh.sh <path of run.sh>
set -uo pipefail

run_sh="$1"
# shellcheck source=tests/tools/script_test.sh
. "$(dirname "$0")/script_test.sh" tst_run_sh
listeners=()
# A Unix socket's address holds at most 108 bytes, which a long TMPDIR
# leaves no room for: the sockets, and the stand-in root that holds the X
# ones, live in a short private folder of their own.
sockets="$(mktemp -d /tmp/ic.XXXXXX)" && [ -d "$sockets" ] || exit 1
cleanup_more() {
    for pid in "${listeners[@]}"; do
        kill "$pid" 2>/dev/null
    done
    rm -rf "$sockets"
}

# The stand-in project and its shims; every one appends what it was asked to
# $work/log. Qt is "installed" by the install-deps stand-in: qtpaths6 only
# answers once that ran.
project="$work/project"
mkdir -p "$project/tools" "$project/build/app" "$work/bin" "$work/plugins/platforms" "$sockets/root/tmp/.X11-unix" \
    "$sockets/runtime"
cp "$run_sh" "$project/run.sh"
cat >"$project/tools/install-deps" <<EOF
#!/bin/sh
echo "install-deps \$*" >>"$work/log"
touch "$work/qt-installed"
exit \$(cat "$work/install-deps-status")
EOF
cat >"$project/build/app/indexcheck" <<EOF
#!/bin/sh
echo "indexcheck \$*" >>"$work/log"
exit 7
EOF
cat >"$work/bin/cmake" <<EOF
#!/bin/sh
echo "cmake \$*" >>"$work/log"
EOF
cat >"$work/bin/qtpaths6" <<EOF
#!/bin/sh
[ -e "$work/qt-installed" ] || exit 127
[ -e "$work/no-qtpaths" ] && exit 127
[ "\$*" = "--query QT_INSTALL_PLUGINS" ] || exit 1
if [ -e "$work/plugins-elsewhere" ]; then echo "$work/elsewhere"; else echo "$work/plugins"; fi
EOF
cat >"$work/bin/qmake6" <<EOF
#!/bin/sh
[ -e "$work/qt-installed" ] && [ -e "$work/qmake-answers" ] || exit 127
[ "\$*" = "-query QT_INSTALL_PLUGINS" ] && echo "$work/plugins"
EOF
chmod +x "$project/run.sh" "$project/tools/install-deps" "$project/build/app/indexcheck" "$work/bin/"*

# Stand-in plugins whose metadata names their keys as Qt stores them (CBOR:
# "Keys", an array of one text of n bytes, led by the byte 0x60 + n), among
# other bytes as a real library has them (0x60 alone too).
printf 'ELF\x60\x01\xa1\x64Keys\x81\x63xcb\xff' >"$work/plugins/platforms/libqxcb.so"
printf 'ELF..\xa1\x64Keys\x81\x69offscreen\xff' >"$work/plugins/platforms/libqoffscreen.so"
printf 'ELF..\xa1\x64Keys\x81\x6bwayland-egl\xff' >"$work/plugins/platforms/libqwayland-egl.so"

# A Unix socket on which a server listens and accepts ("abstract": in the
# abstract namespace), or a socket file whose server is gone.
listen_on() {
    perl -MSocket -e '
        my $path = ($ARGV[0] eq "abstract" ? "\0" : "") . $ARGV[1];
        socket(my $s, AF_UNIX, SOCK_STREAM, 0) or die;
        bind($s, pack_sockaddr_un($path)) or die "$!";
        listen($s, 5) or die;
        exit 0 if $ARGV[2] eq "dead";
        while (accept(my $c, $s)) { close $c }' "$@" &
    listeners+=($!)
    if [ "${3:-}" = dead ]; then
        wait $!
    else
        sleep 0.2
    fi
}
listen_on file "$sockets/root/tmp/.X11-unix/X3"
listen_on abstract "$sockets/root/tmp/.X11-unix/X4"
listen_on file "$sockets/root/tmp/.X11-unix/X5" dead
listen_on file "$sockets/runtime/wayland-1"
listen_on file "$sockets/runtime/wayland-2" dead
listen_on file "$sockets/wayland-absolute"
# A TCP port that accepts (an X server on host:N listens on 6000 + N) and one
# on which nothing listens.
tcp_port_file="$work/tcp-port"
perl -MIO::Socket::INET -e '
    my $s = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 0, Listen => 5, ReuseAddr => 1) or die;
    open(my $f, ">", $ARGV[0]) or die; print $f $s->sockport; close $f;
    while (my $c = $s->accept) { close $c }' "$tcp_port_file" &
listeners+=($!)
for _ in $(seq 50); do
    [ -s "$tcp_port_file" ] && break
    sleep 0.1
done
tcp_display="127.0.0.1:$(($(cat "$tcp_port_file") - 6000))"
closed_port="$(perl -MIO::Socket::INET -e '
    my $s = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 0, Listen => 1) or die;
    print $s->sockport')"
closed_display="127.0.0.1:$((closed_port - 6000))"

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
    rm -f "$work/qt-installed"
    [ -e "$work/install-deps-status" ] || echo 0 >"$work/install-deps-status"
    out="$(env -i PATH="$work/bin:/usr/bin:/bin" HOME="$work" RUN_SH_ROOT="$sockets/root" \
        XDG_RUNTIME_DIR="$sockets/runtime" "${environment[@]}" "$project/run.sh" "$@" </dev/null 2>&1)"
    status=$?
}
logged() { grep -qF -- "$1" "$work/log"; }
nothing_done() { [ ! -s "$work/log" ]; }

no_display_line() {
    echo "run.sh: no display to show the window on ($1): start it in a desktop session, or run it without a screen with QT_QPA_PLATFORM=offscreen"
}

# --- the display check: the environment and the words, then whether it
# starts (the program ran) or the line that refuses it, before anything is
# installed or built (unless only the plugin could tell: after install-deps).
#   name | environment... | -- | arguments... | expected: start, or the
#   parenthesis of the refusing line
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
        logged "indexcheck" || fail "the program did not start: $out"
    else
        [ "$status" = 1 ] || fail "exit $status, not 1: $out"
        [ "$out" = "$(no_display_line "$expected")" ] || fail "not the line: $out"
        logged "cmake" && fail "it built before it refused"
        logged "indexcheck" && fail "the program started"
        case "$expected" in
        QT_QPA_PLATFORM*) logged "install-deps run" || fail "refused before Qt was there to ask" ;;
        *) nothing_done || fail "it did something before it refused: $(cat "$work/log")" ;;
        esac
    fi
}
not_set="DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are not set"
check_display "nothing" -- "$not_set"
check_display "empty variables" DISPLAY= WAYLAND_DISPLAY= QT_QPA_PLATFORM= -- "$not_set"
check_display "-platform empty" -- -platform "" "$not_set"
check_display "-platform" -- -platform offscreen start
check_display "--platform" -- --platform offscreen start
check_display "-platform beside a dead DISPLAY" DISPLAY=:9 -- -platform offscreen start
check_display "-display" -- -display :3 start
check_display "-display beside a dead DISPLAY" DISPLAY=:9 -- --display :3 start
check_display "X socket file" DISPLAY=:3 -- start
check_display "X socket file, screen" DISPLAY=:3.0 -- start
check_display "unix:N" DISPLAY=unix:3 -- start
check_display "X abstract socket only" DISPLAY=:4 -- start
check_display "no X socket" DISPLAY=:9 -- 'DISPLAY is set to ":9", but no X server answers there'
check_display "stale X socket" DISPLAY=:5 -- 'DISPLAY is set to ":5", but no X server answers there'
check_display "stale X socket, screen 0" DISPLAY=:5.0 -- 'DISPLAY is set to ":5.0", but no X server answers there'
check_display "no X socket :10" DISPLAY=:10 -- 'DISPLAY is set to ":10", but no X server answers there'
check_display "X over TCP" DISPLAY="$tcp_display" -- start
check_display "X over TCP, nothing listens" DISPLAY="$closed_display" -- \
    "DISPLAY is set to \"$closed_display\", but no X server answers there"
# The last display a TCP port can carry (6000 + 59535) is still tried, unless
# something of the machine's own listens there; one more is the program's.
if ! timeout 3 bash -c 'exec 3<>/dev/tcp/127.0.0.1/65535' 2>/dev/null; then
    check_display "X over TCP, the last port" DISPLAY=127.0.0.1:59535 -- \
        'DISPLAY is set to "127.0.0.1:59535", but no X server answers there'
fi
check_display "X over TCP, past the last port" DISPLAY=127.0.0.1:59536 -- start
check_display "unknown DISPLAY form" DISPLAY=/private/launch:0 -- start
check_display "Wayland" WAYLAND_DISPLAY=wayland-1 -- start
check_display "Wayland, absolute path" WAYLAND_DISPLAY="$sockets/wayland-absolute" -- start
check_display "Wayland, no runtime folder" WAYLAND_DISPLAY=wayland-9 XDG_RUNTIME_DIR= -- start
check_display "dead Wayland" WAYLAND_DISPLAY=wayland-9 -- \
    'WAYLAND_DISPLAY is set to "wayland-9", but no Wayland compositor answers there'
check_display "stale Wayland socket" WAYLAND_DISPLAY=wayland-2 -- \
    'WAYLAND_DISPLAY is set to "wayland-2", but no Wayland compositor answers there'
check_display "dead Wayland, live X" WAYLAND_DISPLAY=wayland-9 DISPLAY=:3 -- start
check_display "live Wayland, dead X" WAYLAND_DISPLAY=wayland-1 DISPLAY=:9 -- start
check_display "both dead" WAYLAND_DISPLAY=wayland-9 DISPLAY=:9 -- \
    'DISPLAY is set to ":9", but no X server answers there'
check_display "QT_QPA_PLATFORM" QT_QPA_PLATFORM=offscreen -- start
check_display "QT_QPA_PLATFORM beside a dead DISPLAY" QT_QPA_PLATFORM=offscreen DISPLAY=:9 -- start
check_display "QT_QPA_PLATFORM in capitals" QT_QPA_PLATFORM=XCB -- start
check_display "QT_QPA_PLATFORM with options" QT_QPA_PLATFORM=offscreen:freetype -- start
check_display "QT_QPA_PLATFORM with two options" QT_QPA_PLATFORM=offscreen:size=800x600:depth=32 -- start
check_display "QT_QPA_PLATFORM list" "QT_QPA_PLATFORM=foo;wayland-egl" -- start
check_display "QT_QPA_PLATFORM unknown" QT_QPA_PLATFORM=foo -- \
    'QT_QPA_PLATFORM is set to "foo", but Qt has no platform plugin of that name'
check_display "QT_QPA_PLATFORM a key's prefix" QT_QPA_PLATFORM=wayland -- \
    'QT_QPA_PLATFORM is set to "wayland", but Qt has no platform plugin of that name'
# Keys of 24 bytes and more are stored with a length byte of their own.
check_display "QT_QPA_PLATFORM of 24 characters" QT_QPA_PLATFORM=abcdefghijklmnopqrstuvwx -- start
check_display "QT_QPA_PLATFORM only options" QT_QPA_PLATFORM=:x=1 -- \
    'QT_QPA_PLATFORM is set to ":x=1", but Qt has no platform plugin of that name'
check_display "QT_QPA_PLATFORM list of unknowns" "QT_QPA_PLATFORM=foo;bar:x=1" -- \
    'QT_QPA_PLATFORM is set to "foo;bar:x=1", but Qt has no platform plugin of that name'
check_display "QT_QPA_PLATFORM beside a plugin folder of the user's" QT_QPA_PLATFORM=foo \
    QT_QPA_PLATFORM_PLUGIN_PATH=/nowhere -- start
check_display "QT_QPA_PLATFORM in QT_PLUGIN_PATH" QT_QPA_PLATFORM=mine QT_PLUGIN_PATH="/nowhere:$work/extra" -- \
    'QT_QPA_PLATFORM is set to "mine", but Qt has no platform plugin of that name'
mkdir -p "$work/extra/platforms"
printf 'ELF..\xa1\x64Keys\x81\x64mine\xff' >"$work/extra/platforms/libqmine.so"
check_display "QT_QPA_PLATFORM in QT_PLUGIN_PATH, there" QT_QPA_PLATFORM=mine \
    QT_PLUGIN_PATH="/nowhere:$work/extra" -- start

# Qt's plugin folder cannot be found: the platform is let through.
current="neither qtpaths6 nor qmake6"
touch "$work/no-qtpaths"
run QT_QPA_PLATFORM=foo --
[ "$status" = 7 ] || fail "exit $status: $out"
touch "$work/qmake-answers"
check_display "only qmake6" QT_QPA_PLATFORM=foo -- \
    'QT_QPA_PLATFORM is set to "foo", but Qt has no platform plugin of that name'
rm "$work/no-qtpaths" "$work/qmake-answers"
# Qt's plugin folder has no platforms folder that could be read: let through.
mkdir -p "$work/elsewhere"
touch "$work/plugins-elsewhere"
check_display "no platforms folder" QT_QPA_PLATFORM=foo -- start
rm "$work/plugins-elsewhere"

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
current="the web engine's switches"
run QT_QPA_PLATFORM=offscreen -- --webEngineArgs --disable-gpu
logged "indexcheck --webEngineArgs --disable-gpu" || fail "not passed on: $out"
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
        logged "indexcheck $dashes$option a value" || fail "not passed on: $out"
    done
done
for option in style=fusion stylesheet=a.qss qmljsdebugger=port:1234 reverse widgetcount nograb dograb sync; do
    for dashes in - --; do
        current="Qt's option $dashes$option"
        run QT_QPA_PLATFORM=offscreen -- "$dashes$option"
        logged "indexcheck $dashes$option" || fail "not passed on: $out"
    done
done

finish "all run.sh cases passed"
