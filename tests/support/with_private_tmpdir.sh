#!/bin/sh
# with_private_tmpdir.sh <test program> [arguments...]
# Runs one test with a temporary folder of its own, made inside the caller's
# and removed when the test ends, however it ends: a test that aborts (the web
# engine's fatal checks, a sanitizer's halt) runs no destructor, so the folders
# its QTemporaryDirs made would otherwise stay in the shared temporary folder.
# The folder is private (0700), as a login with libpam-tmpdir has it.
set -u
dir="$(mktemp -d "${TMPDIR:-/tmp}/indexcheck-test.XXXXXX")" || exit 1
dir="$(cd "$dir" && pwd)" || exit 1
# A test may leave a folder it took its own rights from.
trap 'chmod -R u+rwx "$dir" 2>/dev/null; rm -rf "$dir"' EXIT
trap 'exit 143' HUP INT TERM
TMPDIR="$dir" "$@"
