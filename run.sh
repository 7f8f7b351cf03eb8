#!/usr/bin/env bash
# Installs what building and running need when it is missing, builds the
# program (incrementally) and starts it.
set -euo pipefail
cd "$(dirname "$0")"

# The program needs a display, or a platform named by the user; without one
# it would only say so after the install and the build. Same rule and same
# words as the program's own check.
has_window_system() {
    if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] || [ -n "${QT_QPA_PLATFORM:-}" ]; then
        return 0
    fi
    local previous=
    for argument in "$@"; do
        case "$previous" in
        -platform | --platform) [ -n "$argument" ] && return 0 ;;
        esac
        previous="$argument"
    done
    return 1
}
if ! has_window_system "$@"; then
    echo "run.sh: no display to show the window on (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM" \
        "are not set): start it in a desktop session, or run it without a screen with" \
        "QT_QPA_PLATFORM=offscreen" >&2
    exit 1
fi

tools/install-deps run
# The same folder and options as ./test.sh, so that going from one script to
# the other rebuilds nothing; only the program is built here.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build build --target indexcheck -j"$(nproc)"
exec build/app/indexcheck "$@"
