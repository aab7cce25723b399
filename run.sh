#!/usr/bin/env bash
# Builds tonewanderer, makes the default instruments if they are missing and starts it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target tonewanderer twgeninstr
build/twgeninstr data
exec build/tonewanderer "$@"
