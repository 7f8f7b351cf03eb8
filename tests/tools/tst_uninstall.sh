#!/usr/bin/env bash
# The install page's uninstall for the manifest way, as written there: the real
# install of this build into a prefix of its own (whose name has a blank),
# beside folders the system had before, then the install page's lines (without
# sudo). The files go, and so do the folders the install made; the system's
# folders stay, empty or not.
#
#   tst_uninstall.sh <docs/install.md> <build folder> <cmake>
set -uo pipefail

readme="$1"
build="$2"
cmake="$3"
# shellcheck source=tests/tools/script_test.sh
. "$(dirname "$0")/script_test.sh" tst_uninstall
current="uninstall"

# The lines of the code block after the install page's words on uninstalling.
lines="$(awk '/Uninstall with these two lines/ { found = 1 } found && /^```$/ { if (inside) exit; inside = 1; next }
    inside' "$readme")"
[ "$(wc -l <<<"$lines")" = 2 ] || { fail "not two lines on the install page: $lines"; finish ""; }

# As on Debian: share/man and bin/ are there before (base-files makes them),
# and another program has an icon of its own.
prefix="$work/local prefix"
mkdir -p "$prefix/share/man" "$prefix/bin" "$prefix/share/icons/hicolor/48x48/apps"
: >"$prefix/share/icons/hicolor/48x48/apps/other.png"
before="$(cd "$prefix" && find . | sort)"

mkdir -p "$work/run/build-release"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.out" 2>&1 || fail "the install failed: $(cat "$work/install.out")"
cp "$build/install_manifest.txt" "$work/run/build-release/install_manifest.txt"
grep -q "/bin/indexcheck$" "$work/run/build-release/install_manifest.txt" || fail "no program in the manifest"
grep -q "/share/doc/indexcheck/" "$work/run/build-release/install_manifest.txt" || fail "no documentation in the manifest"

(cd "$work/run" && PATH=/usr/bin:/bin bash -euo pipefail -c "${lines//sudo /}") >"$work/uninstall.out" 2>&1 ||
    fail "the install page's lines failed: $(cat "$work/uninstall.out")"
after="$(cd "$prefix" && find . | sort)"
[ "$after" = "$before" ] || fail "not as before the install: $(diff <(echo "$before") <(echo "$after"))"

finish "the install page's uninstall leaves the prefix as it was"
