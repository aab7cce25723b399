#!/usr/bin/env bash
# Builds tonewanderer, makes the default instruments and the demo song in data/ if they are missing and starts it
# with the given arguments (./run.sh data/demo.xm plays the demo song in slot 1).
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTW_TESTS=OFF -DTW_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target tonewanderer twgeninstr twcomposedemo
build/twgeninstr data
[ -f data/demo.xm ] || build/twcomposedemo data/demo.xm
exec build/tonewanderer "$@"
