#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite headless
# three ways: a plain build, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a bounded libFuzzer run of every fuzz target;
# in between it validates the installed desktop entry and AppStream metainfo
# and checks the Debian package with lintian.
# Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")"

usage() {
    cat <<'EOF'
usage: ./test.sh
Installs what is missing (tools/install-deps run test), checks the scripts
with shellcheck, then builds and tests the program in build/, checks its
desktop files and its Debian package, and builds and tests it again under
ASan and UBSan (build-asan/) and fuzzes it (build-fuzz/). Takes no words.
FUZZ_SECONDS=N sets each fuzz target's seconds (default 30; 0 skips the fuzz).
EOF
}
for argument in "$@"; do
    case "$argument" in
    -h | --help)
        usage
        exit 0
        ;;
    esac
done
if [ $# -gt 0 ]; then
    echo "test.sh: unknown word \"$1\" (see ./test.sh --help)" >&2
    exit 2
fi

jobs="$(nproc)"
export QT_QPA_PLATFORM=offscreen

# Without XDG_RUNTIME_DIR (root outside a login session, a CI machine) Qt
# makes itself a runtime folder in the temporary folder and leaves it there;
# the run gets one of its own that goes with it.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR="$(mktemp -d "${TMPDIR:-/tmp}/indexcheck-runtime.XXXXXX")"
    export XDG_RUNTIME_DIR
    trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi

# Seconds each fuzz target runs; FUZZ_SECONDS=0 skips the fuzz stage.
fuzz_seconds="${FUZZ_SECONDS:-30}"

install_deps() {
    tools/install-deps run test
}

# Every shell script of the project, at warning level: what shellcheck calls
# a warning is a fault a user can meet (a word split, a test that is always
# true, a variable never set).
shellcheck_stage() {
    echo "== check the scripts with shellcheck"
    local scripts=(run.sh test.sh bench.sh tools/install-deps tools/make-screenshot .ci/run)
    while IFS= read -r -d '' script; do
        scripts+=("$script")
    done < <(find tests -name '*.sh' -print0 | sort -z)
    shellcheck -S warning "${scripts[@]}"
}

# The same folder and options as ./run.sh and tools/make-screenshot, so that
# going from one script to another rebuilds nothing.
plain_stage() {
    echo "== build and test (build/)"
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
    cmake --build build -j"$jobs"
    ctest --test-dir build --output-on-failure -j"$jobs"
}

# The files a desktop install puts in share/, installed into a temporary
# prefix and checked as software centres and menus read them.
desktop_files_stage() (
    echo "== validate the desktop entry and the AppStream metainfo"
    prefix="$(mktemp -d "${TMPDIR:-/tmp}/indexcheck-install.XXXXXX")"
    trap 'rm -rf "$prefix"' EXIT
    cmake --install build --prefix "$prefix" >/dev/null
    desktop-file-validate "$prefix/share/applications/indexcheck.desktop"
    appstreamcli validate --no-net \
        "$prefix/share/metainfo/example.c_seed_2b393922.indexcheck.metainfo.xml"
)

# The Debian package the README's install section makes, built into a
# temporary folder and checked by lintian: any error fails the stage. lintian
# leaves its own temporary files (mldbm-elf-*) behind, so it gets a folder of
# its own inside that one.
package_stage() (
    echo "== build the Debian package and check it with lintian"
    packages="$(mktemp -d "${TMPDIR:-/tmp}/indexcheck-deb.XXXXXX")"
    trap 'rm -rf "$packages"' EXIT
    cpack -G DEB --config build/CPackConfig.cmake -B "$packages" >/dev/null
    mkdir "$packages/tmp"
    TMPDIR="$packages/tmp" lintian --fail-on error "$packages"/indexcheck_*.deb
    # The scan and the hand-listed entries are merged without a look at each
    # other; apt takes a package named twice, but with the stricter version.
    twice="$(dpkg-deb --field "$packages"/indexcheck_*.deb Depends | tr ',' '\n' |
        sed 's/^ *//; s/[ (].*$//' | sort | uniq -d)"
    if [ -n "$twice" ]; then
        echo "test.sh: the package's Depends names these more than once: $twice" >&2
        exit 1
    fi
)

# Any sanitizer report ends the test process with a non-zero status, so CTest
# counts it as a failed test.
sanitizer_stage() {
    echo "== build and test under ASan and UBSan (build-asan/)"
    cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
        -DINDEXCHECK_SANITIZE=ON -DINDEXCHECK_BENCH=OFF -DINDEXCHECK_FUZZ=OFF >/dev/null
    cmake --build build-asan -j"$jobs"
    # detect_stack_use_after_return: requests complete later from the event
    # loop, so a completion that captured a local by reference would read a
    # dead frame. new_delete_type_mismatch is off because Chromium inside Qt
    # WebEngine frees some of its own objects with a mismatched sized delete;
    # in our code the usual cause (deleting through a base without a virtual
    # destructor) is caught by -Wall already.
    ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:new_delete_type_mismatch=0" \
        UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
        LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0" \
        ctest --test-dir build-asan --output-on-failure -j"$jobs"
}

# Each fuzz target runs as one CTest test (fuzz/CMakeLists.txt); a crash, a
# hang or a sanitizer report fails it and leaves the input in fuzz-artifacts/.
fuzz_stage() {
    if [ "$fuzz_seconds" = 0 ]; then
        echo "== fuzz stage skipped (FUZZ_SECONDS=0)"
        return
    fi
    echo "== fuzz for ${fuzz_seconds}s per target (build-fuzz/)"
    cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DBUILD_TESTING=OFF -DINDEXCHECK_FUZZ=ON -DINDEXCHECK_FUZZ_SECONDS="$fuzz_seconds" \
        >/dev/null
    cmake --build build-fuzz -j"$jobs" --target indexcheck_fuzzers
    ctest --test-dir build-fuzz/fuzz --output-on-failure -j"$jobs"
}

install_deps
shellcheck_stage
plain_stage
desktop_files_stage
package_stage
sanitizer_stage
fuzz_stage
