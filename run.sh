#!/usr/bin/env bash
# Installs what building and running need when it is missing, builds the
# program (incrementally) and starts it.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps run
# The same folder and options as ./test.sh, so that going from one script to
# the other rebuilds nothing; only the program is built here.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build build --target indexcheck -j"$(nproc)"
exec build/app/indexcheck "$@"
