#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the include and format checks, unit tests and the headless
# end-to-end scenarios, each test binary once more as a whole, the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the race tests under ThreadSanitizer, then a bounded run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh test
jobs="$(nproc)"

echo "== includes follow the layering, sources follow .clang-format"
tools/check-includes.sh
tools/check-format.sh

echo "== build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTW_TESTS=ON -DTW_BENCH=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure
echo "== every test binary run as a whole"
tools/run-test-binaries.sh build

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTW_SANITIZE=ON -DTW_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -L unit
ASAN_OPTIONS=detect_leaks=1 tools/run-test-binaries.sh build-asan -L unit

echo "== the race tests under ThreadSanitizer"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTW_TSAN=ON -DTW_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target twtest_slot_races twtest_voice_handoff
ctest --test-dir build-tsan --output-on-failure -L race

if command -v clang++ >/dev/null; then
  echo "== bounded fuzzing"
  cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTW_FUZZ=ON \
    -DTW_TESTS=ON -DTW_BENCH=OFF >/dev/null
  cmake --build build-fuzz -j"$jobs" --target fuzzers
  ctest --test-dir build-fuzz --output-on-failure -L fuzz
fi
