#!/usr/bin/env bash
# Installs what building and running need when it is missing, builds the
# program (incrementally) and starts it.
#
# RUN_SH_ROOT, empty unless set, is put in front of the X server's socket
# folder, so that the script's tests can offer it a stand-in X server.
set -euo pipefail
cd "$(dirname "$0")"

root="${RUN_SH_ROOT:-}"

usage() {
    cat <<'EOF'
usage: ./run.sh [-platform NAME] [Qt's other options]
Installs what building and running need (tools/install-deps run), builds the
program in build/ and starts it. Qt's own options (-platform NAME,
--platform NAME, -geometry WxH+X+Y, -style NAME, -reverse, ...) are passed on
to the program; it takes no other words.
Without a screen: QT_QPA_PLATFORM=offscreen ./run.sh
EOF
}

# Qt's options reach the program as they came; any other word stops here,
# before anything is installed or built. Qt takes its options with one dash
# or two, and the web engine's own switches after --webEngineArgs.
platform=
display_given=0
expect_value=
for argument in "$@"; do
    if [ -n "$expect_value" ]; then
        [ "$expect_value" = platform ] && platform="$argument"
        [ "$expect_value" = display ] && display_given=1
        expect_value=
        continue
    fi
    case "$argument" in
    -h | --help)
        usage
        exit 0
        ;;
    --webEngineArgs) break ;;
    -platform | --platform)
        expect_value=platform
        ;;
    -platformpluginpath | --platformpluginpath | -platformtheme | --platformtheme | \
        -plugin | --plugin | -qwindowgeometry | --qwindowgeometry | -geometry | --geometry | \
        -qwindowtitle | --qwindowtitle | -title | --title | -qwindowicon | --qwindowicon | \
        -icon | --icon | -style | --style | -stylesheet | --stylesheet | \
        -session | --session | -name | --name)
        expect_value=other
        ;;
    -display | --display) expect_value=display ;;
    -style=* | --style=* | -stylesheet=* | --stylesheet=* | -qmljsdebugger=* | --qmljsdebugger=* | \
        -reverse | --reverse | -widgetcount | --widgetcount | -nograb | --nograb | \
        -dograb | --dograb | -sync | --sync) ;;
    *)
        echo "run.sh: unknown word \"$argument\" (see ./run.sh --help)" >&2
        exit 2
        ;;
    esac
done
if [ -n "$expect_value" ]; then
    echo "run.sh: \"${*: -1}\" needs a value (see ./run.sh --help)" >&2
    exit 2
fi

no_display() {
    echo "run.sh: no display to show the window on ($1): start it in a desktop session," \
        "or run it without a screen with QT_QPA_PLATFORM=offscreen" >&2
    exit 1
}

# Whether a server listens on a Unix socket: 0 it accepts, 1 there is none
# (nothing at that path, or nothing listening on it), anything else cannot
# tell. Perl is part of every Debian system; bash cannot open such a socket.
# "abstract" asks for the socket of that name in the abstract namespace.
unix_socket_answers() {
    command -v perl >/dev/null 2>&1 || return 2
    timeout 3 perl -MSocket -e '
        my $path = ($ARGV[0] eq "abstract" ? "\0" : "") . $ARGV[1];
        socket(my $s, AF_UNIX, SOCK_STREAM, 0) or exit 3;
        exit 0 if connect($s, pack_sockaddr_un($path));
        exit(($!{ECONNREFUSED} || $!{ENOENT}) ? 1 : 3);' "$@" 2>/dev/null
}

# Whether an X server answers on DISPLAY; 0 also when that cannot be told.
x_server_answers() {
    local display="$1" host number
    # [host]:number[.screen]; any other form is left to the program.
    [[ "$display" =~ ^([^:/]*):([0-9]+)(\.[0-9]+)?$ ]] || return 0
    host="${BASH_REMATCH[1]}"
    number="${BASH_REMATCH[2]}"
    if [ -z "$host" ] || [ "$host" = unix ]; then
        local socket="$root/tmp/.X11-unix/X$number" status=0
        unix_socket_answers file "$socket" || status=$?
        [ "$status" = 1 ] || return 0
        # A Linux X server listens on the abstract socket of the same name
        # too, and a sandbox may hide the file while that one still answers.
        status=0
        unix_socket_answers abstract "$socket" || status=$?
        [ "$status" = 1 ] && return 1
        return 0
    fi
    [ "$number" -le 59535 ] || return 0
    local status=0
    # A refused connection fails at once; one that hangs (a firewall that
    # drops) is not told from a slow network and is let through.
    timeout 3 bash -c 'exec 3<>"/dev/tcp/$1/$2"' _ "$host" $((6000 + number)) 2>/dev/null || status=$?
    [ "$status" = 1 ] && return 1
    return 0
}

# Whether a Wayland compositor answers on WAYLAND_DISPLAY; 0 also when that
# cannot be told.
wayland_answers() {
    local socket="$1" status=0
    if [ "${socket:0:1}" != / ]; then
        [ -n "${XDG_RUNTIME_DIR:-}" ] || return 0
        socket="$XDG_RUNTIME_DIR/$socket"
    fi
    unix_socket_answers file "$socket" || status=$?
    [ "$status" = 1 ] && return 1
    return 0
}

# The program needs a display, or a platform named by the user; without one
# it would only say so after the install and the build. Same rule and same
# words as the program's own check.
# An X display named on the command line (-display) is the program's to try.
if [ -z "$platform" ] && [ -z "${QT_QPA_PLATFORM:-}" ] && [ "$display_given" = 0 ]; then
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        no_display "DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are not set"
    fi
    # Either display that answers is enough: Qt finds the one it can use.
    dead=
    if [ -n "${WAYLAND_DISPLAY:-}" ]; then
        if wayland_answers "$WAYLAND_DISPLAY"; then
            dead=
        else
            dead="WAYLAND_DISPLAY is set to \"$WAYLAND_DISPLAY\", but no Wayland compositor answers there"
        fi
    fi
    if [ -n "${DISPLAY:-}" ] && { [ -z "${WAYLAND_DISPLAY:-}" ] || [ -n "$dead" ]; }; then
        if x_server_answers "$DISPLAY"; then
            dead=
        else
            dead="DISPLAY is set to \"$DISPLAY\", but no X server answers there"
        fi
    fi
    [ -z "$dead" ] || no_display "$dead"
fi

tools/install-deps run

# Whether Qt has a platform plugin of that name (options after ":" aside);
# 0 also when Qt's plugin folder cannot be found. A plugin names its keys in
# its metadata, where a key of n < 24 bytes is stored after the byte 0x60 + n.
platform_plugin_exists() {
    local name="${1%%:*}" folders=() plugins
    name="${name,,}"
    [ -n "$name" ] || return 1
    [ ${#name} -lt 24 ] || return 0
    # Another plugin folder named by the user is not looked into.
    [ -z "${QT_QPA_PLATFORM_PLUGIN_PATH:-}" ] || return 0
    plugins="$({ qtpaths6 --query QT_INSTALL_PLUGINS || qmake6 -query QT_INSTALL_PLUGINS; } 2>/dev/null)" ||
        return 0
    [ -d "$plugins/platforms" ] || return 0
    folders+=("$plugins/platforms")
    if [ -n "${QT_PLUGIN_PATH:-}" ]; then
        local extra
        IFS=: read -r -a extra <<<"$QT_PLUGIN_PATH"
        for folder in "${extra[@]}"; do
            folders+=("$folder/platforms")
        done
    fi
    local marker
    marker="$(printf "\\$(printf '%03o' $((96 + ${#name})))")"
    for folder in "${folders[@]}"; do
        for plugin in "$folder"/*.so; do
            [ -f "$plugin" ] || continue
            LC_ALL=C grep -qaF -- "$marker$name" "$plugin" && return 0
        done
    done
    return 1
}

# Qt takes the first entry of the list it can load.
if [ -z "$platform" ] && [ -n "${QT_QPA_PLATFORM:-}" ]; then
    usable=0
    IFS=';' read -r -a entries <<<"$QT_QPA_PLATFORM"
    for entry in "${entries[@]}"; do
        if platform_plugin_exists "$entry"; then
            usable=1
            break
        fi
    done
    [ "$usable" = 1 ] ||
        no_display "QT_QPA_PLATFORM is set to \"$QT_QPA_PLATFORM\", but Qt has no platform plugin of that name"
fi

# The same folder and options as ./test.sh, so that going from one script to
# the other rebuilds nothing; only the program is built here.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build build --target indexcheck -j"$(nproc)"
exec build/app/indexcheck "$@"
