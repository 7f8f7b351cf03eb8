#!/usr/bin/env bash
# tools/install-deps against a stand-in system: shims on PATH for apt-get,
# apt-cache, dpkg-query, sudo, id and the service managers, and a stand-in
# root (INSTALL_DEPS_ROOT) for the service policy and the service managers'
# files. Needs no network and no root, and touches nothing outside its own
# temporary folder.
#
#   tst_install_deps.sh <path of install-deps>
set -uo pipefail

install_deps="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/tst_install_deps.XXXXXX")"
trap 'rm -rf "$work"' EXIT
failed=0
current=

fail() {
    echo "FAIL: $current: $*" >&2
    failed=1
}

# A fresh stand-in system in $box: the user's id, the installed packages, the
# clang apt would install; every shim appends what it was asked to $box/log.
new_system() {
    current="$1"
    box="$work/$1"
    mkdir -p "$box/bin" "$box/root/usr/sbin" "$box/state"
    : >"$box/log"
    : >"$box/state/installed"
    echo 0 >"$box/state/uid"
    echo 16 >"$box/state/candidate-clang"
    touch "$box/state/lists"

    cat >"$box/bin/id" <<EOF
#!/bin/sh
[ "\$1" = -u ] && exec cat "$box/state/uid"
exit 1
EOF
    # Like sudo's env_reset: the command gets a fresh environment.
    cat >"$box/bin/sudo" <<EOF
#!/bin/sh
echo "sudo \$*" >>"$box/log"
[ "\$1" = -n ] || { echo "sudo: a terminal is required to read the password" >&2; exit 1; }
shift
if [ -e "$box/state/sudo-asks-password" ]; then
    echo "sudo: a password is required" >&2
    exit 1
fi
exec env -i PATH="\$PATH" "\$@"
EOF
    cat >"$box/bin/dpkg-query" <<EOF
#!/bin/sh
# dpkg-query -W -f=<format> <package>
format="\${2#-f=}"
package="\$3"
if ! grep -qx "\$package" "$box/state/installed"; then
    echo "dpkg-query: no packages found matching \$package" >&2
    exit 1
fi
case "\$package:\$format" in
clang:*Depends*) printf 'install ok installed\tclang-%s (>= %s~)' "\$(cat "$box/state/installed-clang")" \
    "\$(cat "$box/state/installed-clang")" ;;
*) printf 'install ok installed' ;;
esac
EOF
    cat >"$box/bin/apt-cache" <<EOF
#!/bin/sh
[ -e "$box/state/lists" ] || { echo "E: No packages found" >&2; exit 100; }
[ "\$*" = "depends clang" ] || exit 100
printf 'clang\n  Depends: clang-%s\n  Breaks: <clang-3.2>\n' "\$(cat "$box/state/candidate-clang")"
EOF
    # Installs by adding to the installed list. nginx's installation starts
    # its service the way invoke-rc.d does: only when policy-rc.d, if there,
    # allows it; and enables it whatever the policy says, as Debian does.
    cat >"$box/bin/apt-get" <<EOF
#!/bin/sh
echo "apt-get \$* [DEBIAN_FRONTEND=\${DEBIAN_FRONTEND:-} LC_ALL=\${LC_ALL:-}]" >>"$box/log"
case "\$1" in
update) touch "$box/state/lists"; echo "Get:1 stand-in lists"; exit 0 ;;
--print-uris)
    echo "The following NEW packages will be installed:"
    echo "0 upgraded, 42 newly installed, 0 to remove and 0 not upgraded."
    echo "Need to get 12.3 MB of archives."
    echo "After this operation, 45.6 MB of additional disk space will be used."
    exit 0 ;;
install) ;;
*) exit 100 ;;
esac
shift
for package in "\$@"; do
    case "\$package" in -*) continue ;; esac
    echo "\$package" >>"$box/state/installed"
    echo "Get:1 stand-in \$package"
    if [ "\$package" = nginx ]; then
        touch "$box/state/nginx-enabled"
        policy="$box/root/usr/sbin/policy-rc.d"
        if [ -x "\$policy" ] && ! "\$policy" nginx start; then
            echo "nginx start refused" >>"$box/log"
        else
            touch "$box/state/nginx-running"
            echo "nginx started" >>"$box/log"
        fi
    fi
done
EOF
    cat >"$box/bin/systemctl" <<EOF
#!/bin/sh
echo "systemctl \$*" >>"$box/log"
[ "\$*" = "disable --now --quiet nginx.service" ] && rm -f "$box/state/nginx-running" "$box/state/nginx-enabled"
exit 0
EOF
    cat >"$box/bin/service" <<EOF
#!/bin/sh
echo "service \$*" >>"$box/log"
case "\$*" in
"nginx status") [ -e "$box/state/nginx-running" ] ;;
"nginx stop") rm -f "$box/state/nginx-running" ;;
esac
EOF
    cat >"$box/bin/update-rc.d" <<EOF
#!/bin/sh
echo "update-rc.d \$*" >>"$box/log"
[ "\$*" = "nginx disable" ] && rm -f "$box/state/nginx-enabled"
exit 0
EOF
    chmod +x "$box/bin/"*
}

installed() {
    for p in "$@"; do
        echo "$p" >>"$box/state/installed"
    done
}

# Runs install-deps in the stand-in system, with no terminal; its output in
# $box/out, its exit status in $status.
run() {
    PATH="$box/bin:/usr/bin:/bin" INSTALL_DEPS_ROOT="$box/root" "$install_deps" "$@" \
        </dev/null >"$box/out" 2>&1
    status=$?
}

logged() { grep -qF -- "$1" "$box/log"; }
said() { grep -qF -- "$1" "$box/out"; }

every_package() { PATH="$box/bin:/usr/bin:/bin" "$install_deps" --list run test; }

# --- the sets
new_system lists
run --list test
grep -qx nginx "$box/out" || fail "the test set lacks nginx"
grep -qx lintian "$box/out" || fail "the test set lacks lintian"
grep -qx libclang-rt-16-dev "$box/out" || fail "no run-time of the clang apt would install (16)"
grep -q 'libclang-rt-1[^6]' "$box/out" && fail "a run-time of another clang"
installed clang
echo 15 >"$box/state/installed-clang"
run --list test
grep -qx libclang-rt-15-dev "$box/out" || fail "not the run-time of the installed clang (15)"
run --list run
grep -qx dpkg-dev "$box/out" || fail "the run set lacks dpkg-dev (the package's dependencies)"

# --- everything present: dpkg is asked, nothing else
new_system present
installed $(every_package)
echo 16 >"$box/state/installed-clang"
run run test
[ "$status" = 0 ] || fail "exit $status"
logged apt-get && fail "apt-get ran"
logged sudo && fail "sudo ran"

# --- a user whose sudo asks for a password, without a terminal
new_system password
echo 1000 >"$box/state/uid"
touch "$box/state/sudo-asks-password"
installed cmake g++ make pkg-config qt6-base-dev libgl-dev
run run
[ "$status" != 0 ] || fail "exit 0"
said "needs root or sudo without a password" || fail "no word of what it needs: $(cat "$box/out")"
said "  sudo apt-get update && sudo apt-get install --no-install-recommends dpkg-dev qt6-webengine-dev" ||
    fail "not the line to run by hand: $(cat "$box/out")"
[ "$(wc -l <"$box/out")" = 2 ] || fail "more than the word and the line: $(cat "$box/out")"
logged apt-get && fail "apt-get ran"

# --- passwordless sudo: the frontend reaches apt through sudo's fresh
# environment, and the figures come before apt's own progress
new_system sudo
echo 1000 >"$box/state/uid"
run run
[ "$status" = 0 ] || fail "exit $status: $(cat "$box/out")"
grep -q '^apt-get install .* cmake .*\[DEBIAN_FRONTEND=noninteractive ' "$box/log" ||
    fail "apt-get install without DEBIAN_FRONTEND=noninteractive: $(cat "$box/log")"
# The figures are read from apt's English words.
grep -q '^apt-get --print-uris .*LC_ALL=C\]$' "$box/log" || fail "apt's figures asked in the user's language"
logged "sudo -n env DEBIAN_FRONTEND=noninteractive apt-get install" || fail "apt-get not through sudo"
said "42 packages with what they need, about 12.3 MB to download, 45.6 MB of disk" ||
    fail "no figures before the installation: $(cat "$box/out")"
figures="$(grep -n 'about 12.3 MB' "$box/out" | cut -d: -f1)"
progress="$(grep -n 'Get:1 stand-in cmake' "$box/out" | cut -d: -f1)"
[ -n "$progress" ] || fail "apt's progress is hidden"
[ -n "$figures" ] && [ -n "$progress" ] && [ "$figures" -lt "$progress" ] ||
    fail "the figures come after the download"

# --- clang's run-time named once apt has package lists
new_system no-lists
rm "$box/state/lists"
installed $(PATH="$box/bin:/usr/bin:/bin" "$install_deps" --list run)
run test
[ "$status" = 0 ] || fail "exit $status: $(cat "$box/out")"
grep -q '^apt-get install .* clang .*libclang-rt-16-dev' "$box/log" ||
    fail "clang's run-time not installed beside it: $(cat "$box/log")"

# --- nginx installed: its start refused, then stopped and disabled; no
# policy left behind. Under systemd and under System V init.
for manager in systemd sysv; do
    new_system "nginx-$manager"
    installed $(every_package | grep -vx nginx)
    echo 16 >"$box/state/installed-clang"
    if [ "$manager" = systemd ]; then
        mkdir -p "$box/root/run/systemd/system"
    else
        mkdir -p "$box/root/etc/init.d"
        printf '#!/bin/sh\n' >"$box/root/etc/init.d/nginx"
        chmod +x "$box/root/etc/init.d/nginx"
    fi
    run test
    [ "$status" = 0 ] || fail "exit $status: $(cat "$box/out")"
    logged "nginx start refused" || fail "nginx was started: $(cat "$box/log")"
    [ -e "$box/state/nginx-running" ] && fail "nginx is running"
    [ -e "$box/state/nginx-enabled" ] && fail "nginx is still enabled"
    if [ "$manager" = systemd ]; then
        logged "systemctl disable --now --quiet nginx.service" || fail "not disabled through systemd"
    else
        logged "update-rc.d nginx disable" || fail "not disabled through update-rc.d"
    fi
    [ -e "$box/root/usr/sbin/policy-rc.d" ] && fail "the policy is left behind"
done

# --- the administrator's own policy is kept as it is
new_system own-policy
installed $(every_package | grep -vx nginx)
echo 16 >"$box/state/installed-clang"
printf '#!/bin/sh\nexit 0\n' >"$box/root/usr/sbin/policy-rc.d"
chmod +x "$box/root/usr/sbin/policy-rc.d"
run test
[ "$status" = 0 ] || fail "exit $status: $(cat "$box/out")"
[ "$(cat "$box/root/usr/sbin/policy-rc.d")" = "$(printf '#!/bin/sh\nexit 0')" ] ||
    fail "the administrator's policy was changed"

[ "$failed" = 0 ] && echo "all install-deps cases passed"
exit "$failed"
