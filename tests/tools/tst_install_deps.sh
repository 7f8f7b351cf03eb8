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
# shellcheck source=tests/tools/script_test.sh
. "$(dirname "$0")/script_test.sh" tst_install_deps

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

    # Under the sudo stand-in the user is root.
    cat >"$box/bin/id" <<EOF
#!/bin/sh
[ "\$1" = -u ] && [ -n "\${STANDIN_SUDO:-}" ] && { echo 0; exit 0; }
[ "\$1" = -u ] && exec cat "$box/state/uid"
exit 1
EOF
    # Like sudo's env_reset: the command gets a fresh environment, but for
    # the stand-in root, which must reach the script run as root: it writes
    # the service policy.
    cat >"$box/bin/sudo" <<EOF
#!/bin/sh
echo "sudo \$*" >>"$box/log"
# Without -n it reads a password from the user's terminal, if there is one.
if [ "\$1" = -n ]; then
    shift
    if [ -e "$box/state/sudo-asks-password" ]; then
        echo "sudo: a password is required" >&2
        exit 1
    fi
elif [ ! -e "$box/state/user-types-password" ]; then
    echo "sudo: a terminal is required to read the password" >&2
    exit 1
fi
exec env -i PATH="\$PATH" STANDIN_SUDO=1 INSTALL_DEPS_ROOT="$box/root" "\$@"
EOF
    # A line of the installed list is a package, or a package and the status
    # dpkg holds for it (a half-installed one, one removed but configured).
    cat >"$box/bin/dpkg-query" <<EOF
#!/bin/sh
# dpkg-query -W -f=<format> <package>
format="\${2#-f=}"
package="\$3"
line=
while IFS= read -r entry; do
    case "\$entry" in "\$package" | "\$package "*) line="\$entry" ;; esac
done <"$box/state/installed"
if [ -z "\$line" ]; then
    echo "dpkg-query: no packages found matching \$package" >&2
    exit 1
fi
status="\${line#"\$package"}"
status="\${status# }"
[ -n "\$status" ] || status="install ok installed"
case "\$package:\$format" in
clang:*Depends*) printf '%s\tclang-%s (>= %s~)' "\$status" "\$(cat "$box/state/installed-clang")" \
    "\$(cat "$box/state/installed-clang")" ;;
*) printf '%s' "\$status" ;;
esac
EOF
    cat >"$box/bin/apt-cache" <<EOF
#!/bin/sh
[ -e "$box/state/lists" ] || { echo "E: No packages found" >&2; exit 100; }
[ "\$*" = "depends clang" ] || exit 100
printf 'clang\n  Depends: clang-%s\n  Breaks: <clang-3.2>\n' "\$(cat "$box/state/candidate-clang")"
EOF
    # Installs by adding to the installed list, or fails halfway when told
    # to. nginx's installation starts its service the way invoke-rc.d does:
    # unless policy-rc.d, if there, answers 101 (forbidden; any other answer
    # lets it start); and enables it whatever the policy says, as Debian does.
    # Every other service a package brings asks the policy the same way.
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
policy="$box/root/usr/sbin/policy-rc.d"
for package in "\$@"; do
    case "\$package" in -*) continue ;; esac
    if [ -e "$box/state/install-fails" ]; then
        echo "E: Sub-process /usr/bin/dpkg returned an error code (1)" >&2
        exit 100
    fi
    echo "\$package" >>"$box/state/installed"
    echo "Get:1 stand-in \$package"
    [ "\$package" = clang ] && cp "$box/state/candidate-clang" "$box/state/installed-clang"
    answer=0
    [ -x "\$policy" ] && { "\$policy" "\$package" start; answer=\$?; }
    echo "policy-rc.d \$package start: \$answer" >>"$box/log"
    if [ "\$package" = nginx ]; then
        touch "$box/state/nginx-enabled"
        if [ "\$answer" = 101 ]; then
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
    cat >"$box/bin/clang" <<EOF
#!/bin/sh
[ "\$*" = -dumpversion ] && [ -e "$box/state/installed-clang" ] || exit 1
echo "\$(cat "$box/state/installed-clang").0.6"
EOF
    chmod +x "$box/bin/"*
}

installed() {
    for p in "$@"; do
        echo "$p" >>"$box/state/installed"
    done
}
# The same for the packages on standard input, one a line.
installed_list() { cat >>"$box/state/installed"; }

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
# What the README's packaging step runs: cpack, the tools its Debian package
# generator calls (file, dpkg for the architecture, dpkg-shlibdeps), and
# objdump, which dpkg-shlibdeps reads the program through; each with the
# package that brings it.
for tool in cpack:cmake file:file dpkg:dpkg dpkg-shlibdeps:dpkg-dev objdump:binutils; do
    grep -qx "${tool#*:}" "$box/out" || fail "the run set lacks ${tool#*:} (${tool%:*}, for the package)"
done

# --- no set named is every set, as ./bench.sh and tools/make-screenshot may
# call it
new_system no-set
every_package | grep -vx -e cmake -e xvfb | installed_list
echo 16 >"$box/state/installed-clang"
run
[ "$status" = 0 ] || fail "exit $status: $(cat "$box/out")"
grep -q '^apt-get install .* cmake xvfb ' "$box/log" || fail "not both sets installed: $(grep install "$box/log")"

# --- everything present: dpkg is asked, nothing else
new_system present
every_package | installed_list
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
said "installing 5 packages needs root or sudo without a password" ||
    fail "no word of what it needs: $(cat "$box/out")"
said "  sudo $(cd "$(dirname "$install_deps")" && pwd -P)/$(basename "$install_deps") run" ||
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
PATH="$box/bin:/usr/bin:/bin" "$install_deps" --list run | installed_list
run test
[ "$status" = 0 ] || fail "exit $status: $(cat "$box/out")"
grep -q '^apt-get install .* clang .*libclang-rt-16-dev' "$box/log" ||
    fail "clang's run-time not installed beside it: $(cat "$box/log")"

# --- nginx installed: its start refused, then stopped and disabled; no
# policy left behind. Under systemd and under System V init.
for manager in systemd sysv; do
    new_system "nginx-$manager"
    every_package | grep -vx nginx | installed_list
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
every_package | grep -vx nginx | installed_list
echo 16 >"$box/state/installed-clang"
printf '#!/bin/sh\nexit 0\n' >"$box/root/usr/sbin/policy-rc.d"
chmod +x "$box/root/usr/sbin/policy-rc.d"
run test
[ "$status" = 0 ] || fail "exit $status: $(cat "$box/out")"
[ "$(cat "$box/root/usr/sbin/policy-rc.d")" = "$(printf '#!/bin/sh\nexit 0')" ] ||
    fail "the administrator's policy was changed"

# --- its words: help does nothing else, an unknown word is named
for help in -h --help "run --help"; do
    new_system "help ${help// /-}"
    # shellcheck disable=SC2086 # "run --help" is two words
    run $help
    [ "$status" = 0 ] || fail "exit $status"
    said "usage: tools/install-deps" || fail "no usage: $(cat "$box/out")"
    [ -s "$box/log" ] && fail "it asked the system: $(cat "$box/log")"
    # Asked for, the help is the answer, on standard output (to a pager).
    # shellcheck disable=SC2086 # "run --help" is two words
    help_out="$(PATH="$box/bin:/usr/bin:/bin" INSTALL_DEPS_ROOT="$box/root" "$install_deps" $help 2>/dev/null </dev/null)"
    [[ "$help_out" == "usage: tools/install-deps"* ]] || fail "no usage on standard output: $help_out"
done
new_system unknown-word
run --version
[ "$status" = 2 ] || fail "exit $status"
[ "$(wc -l <"$box/out")" = 1 ] && said "'--version'" || fail "not one line naming it: $(cat "$box/out")"
[ -s "$box/log" ] && fail "it asked the system: $(cat "$box/log")"

new_system list-of-nothing
run --list
[ "$status" = 2 ] || fail "exit $status"
said "usage: tools/install-deps" || fail "no usage: $(cat "$box/out")"

# --- a list of packages without clang's run-time is no list
new_system list-without-lists
rm "$box/state/lists"
run --list test
[ "$status" = 1 ] || fail "exit $status: $(cat "$box/out")"
said "cannot tell which clang" || fail "no word of why: $(cat "$box/out")"
grep -qx lintian "$box/out" && fail "a list printed all the same"
run --list run
[ "$status" = 0 ] || fail "the run set needs no clang, exit $status: $(cat "$box/out")"

# --- one package by hand: the singular
new_system password-one
echo 1000 >"$box/state/uid"
touch "$box/state/sudo-asks-password"
every_package | grep -vx cmake | installed_list
run run
said "installing 1 package needs root" || fail "not the singular: $(cat "$box/out")"

# --- the by-hand line on a fresh system, without package lists, is whole:
# run once as the user types it, everything is there, and nginx's service is
# neither running nor enabled, under systemd and under System V init. The
# script sits in a folder whose name has a blank, which the line keeps.
for manager in systemd sysv; do
    new_system "by-hand-fresh-$manager"
    mkdir -p "$box/a project/tools"
    cp "$install_deps" "$box/a project/tools/install-deps"
    if [ "$manager" = systemd ]; then
        mkdir -p "$box/root/run/systemd/system"
    else
        mkdir -p "$box/root/etc/init.d"
        printf '#!/bin/sh\n' >"$box/root/etc/init.d/nginx"
        chmod +x "$box/root/etc/init.d/nginx"
    fi
    echo 1000 >"$box/state/uid"
    touch "$box/state/sudo-asks-password"
    rm "$box/state/lists"
    PATH="$box/bin:/usr/bin:/bin" INSTALL_DEPS_ROOT="$box/root" "$box/a project/tools/install-deps" run test \
        </dev/null >"$box/out" 2>&1
    status=$?
    [ "$status" = 1 ] || fail "exit $status"
    line="$(sed -n 's/^  //p' "$box/out")"
    [ -n "$line" ] || fail "no line to run by hand: $(cat "$box/out")"
    touch "$box/state/user-types-password"
    PATH="$box/bin:/usr/bin:/bin" bash -c "$line" >"$box/by-hand.out" 2>&1 </dev/null ||
        fail "the line failed: $line: $(cat "$box/by-hand.out")"
    grep -qx libclang-rt-16-dev "$box/state/installed" || fail "the line left out clang's run-time: $line"
    grep -qx nginx "$box/state/installed" || fail "the line left out nginx: $line"
    logged "nginx start refused" || fail "the line started nginx: $(cat "$box/log")"
    [ -e "$box/state/nginx-running" ] && fail "nginx is running after the line"
    [ -e "$box/state/nginx-enabled" ] && fail "nginx is enabled after the line"
    [ -e "$box/root/usr/sbin/policy-rc.d" ] && fail "the line left the policy behind"
    rm "$box/state/user-types-password"
    : >"$box/log"
    run run test
    [ "$status" = 0 ] || fail "it asks again after the line, exit $status: $(cat "$box/out")"
    logged apt-get && fail "apt-get ran after the line: $(cat "$box/log")"
done

# --- a package dpkg knows but that is not installed and configured is
# installed again
new_system half-installed
every_package | grep -vx -e cmake -e make -e qt6-base-dev | installed_list
echo 16 >"$box/state/installed-clang"
echo "cmake deinstall ok config-files" >>"$box/state/installed"
echo "make unknown ok not-installed" >>"$box/state/installed"
echo "qt6-base-dev install ok half-configured" >>"$box/state/installed"
run run
[ "$status" = 0 ] || fail "exit $status: $(cat "$box/out")"
for p in cmake make qt6-base-dev; do
    grep -q "^apt-get install .* ${p} " "$box/log" || fail "$p not installed: $(cat "$box/log")"
done

# --- the refusing policy refuses nginx only (101, what invoke-rc.d reads as
# forbidden), and goes when the installation fails halfway
new_system policy-scope
mkdir -p "$box/root/run/systemd/system"
every_package | grep -vx -e nginx -e curl | installed_list
echo 16 >"$box/state/installed-clang"
run test
logged "policy-rc.d nginx start: 101" || fail "nginx not refused with 101: $(cat "$box/log")"
logged "policy-rc.d curl start: 0" || fail "another package's service refused: $(cat "$box/log")"
new_system install-fails
mkdir -p "$box/root/run/systemd/system"
every_package | grep -vx nginx | installed_list
echo 16 >"$box/state/installed-clang"
touch "$box/state/install-fails"
run test
[ "$status" != 0 ] || fail "exit 0 after a failed installation"
[ -e "$box/root/usr/sbin/policy-rc.d" ] && fail "the policy is left behind: nginx's service refused for good"

# --- the machine's own nginx, installed before, keeps running and enabled
new_system own-nginx
mkdir -p "$box/root/run/systemd/system"
every_package | grep -vx curl | installed_list
echo 16 >"$box/state/installed-clang"
touch "$box/state/nginx-running" "$box/state/nginx-enabled"
run test
[ "$status" = 0 ] || fail "exit $status: $(cat "$box/out")"
logged systemctl && fail "the machine's nginx was touched: $(cat "$box/log")"
[ -e "$box/state/nginx-running" ] || fail "the machine's nginx was stopped"
said "nginx is installed for the tests" && fail "it says it installed nginx"

finish "all install-deps cases passed"
