#!/usr/bin/env bash
# Installs what building and running need when it is missing, builds the
# program (incrementally) and starts it.
set -euo pipefail
cd "$(dirname "$0")"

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

# Without any display, nor a platform named by the user, the program could
# only say so after the install and the build. Whether a display that is set
# can be had (a server that answers, a plugin Qt has) is the program's to
# tell: it says so in one line and exits with 1.
# An X display named on the command line (-display) counts as set.
if [ -z "$platform" ] && [ -z "${QT_QPA_PLATFORM:-}" ] && [ "$display_given" = 0 ] &&
    [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run.sh: no display to show the window on (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are not set):" \
        "start it in a desktop session, or run it without a screen with QT_QPA_PLATFORM=offscreen" >&2
    exit 1
fi

tools/install-deps run

# The same folder and options as ./test.sh, so that going from one script to
# the other rebuilds nothing; only the program is built here.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build build --target indexcheck -j"$(nproc)"
exec build/app/indexcheck "$@"
