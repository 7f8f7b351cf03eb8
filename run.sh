#!/usr/bin/env bash
# Installs what is missing, builds (incrementally) and starts the program.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build --target indexcheck -j"$(nproc)"
exec build/app/indexcheck "$@"
