#!/usr/bin/env bash
# Builds and runs every test through CTest.
#   ./test.sh             the normal build (build/release)
#   ./test.sh --sanitize  a separate AddressSanitizer + UBSan build (build/sanitize)
set -euo pipefail
cd "$(dirname "$0")"

build=build/release
options=(-DCMAKE_BUILD_TYPE=Release)
if [[ "${1:-}" == "--sanitize" ]]; then
  build=build/sanitize
  options=(-DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi

./scripts/setup-deps.sh
cmake -S . -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
