#!/usr/bin/env bash
# Builds and runs every test through CTest.
#   ./test.sh             the normal build (build/release)
#   ./test.sh --sanitize  a separate AddressSanitizer + UBSan build (build/sanitize)
#   ./test.sh --tsan      the file tests (the engine's read threads) under
#                         ThreadSanitizer, in a build of their own (build/tsan)
set -euo pipefail
cd "$(dirname "$0")"

build=build/release
options=(-DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=ON)
targets=()
selection=()
if [[ "${1:-}" == "--sanitize" ]]; then
  build=build/sanitize
  options=(-DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=OFF)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
elif [[ "${1:-}" == "--tsan" ]]; then
  build=build/tsan
  options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE_THREAD=ON -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=OFF -DQV_BUILD_GAME=OFF)
  targets=(--target file_tests)
  selection=(-R '^File')
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
fi

./scripts/setup-deps.sh
cmake -S . -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
# A run that finds no test is a failure, not a pass.
ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$(nproc)" "${selection[@]}"
