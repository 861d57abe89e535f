#!/usr/bin/env bash
# Builds and runs the tests through CTest.
#   ./test.sh             every test but the fuzzing step (build/release)
#   ./test.sh --sanitize  a separate AddressSanitizer + UBSan build (build/sanitize)
#   ./test.sh --tsan      the file, sound and movie tests (the engine's read threads,
#                         the audio device's thread and the movie decoding thread) under ThreadSanitizer,
#                         in a build of their own (build/tsan)
#   ./test.sh --fuzz      the decoder fuzz targets, built with clang and run a
#                         few seconds each (from build/release)
# QV_WERROR=ON turns compiler warnings into errors, QV_REQUIRE_TESTDATA=ON makes
# missing conformance images an error instead of skipped tests (CI sets both).
set -euo pipefail
cd "$(dirname "$0")"

mode=${1:-}
build=build/release
options=(-DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=ON)
targets=()
selection=(-LE '^fuzz$')
case "$mode" in
  "") ;;
  --sanitize)
    build=build/sanitize
    options=(-DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=OFF)
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ;;
  --tsan)
    build=build/tsan
    options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE_THREAD=ON -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=OFF -DQV_BUILD_GAME=OFF)
    targets=(--target file_tests sound_tests movie_tests)
    selection=(-L '^(file|sound|movie)$')
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
    # FluidSynth starts an OpenMP team when a synthesizer is made; the OpenMP
    # runtime is not instrumented, so its own threads look racy. One thread
    # makes no team.
    export OMP_NUM_THREADS=1
    ;;
  --fuzz)
    selection=(-L '^fuzz$')
    ;;
  *) echo "usage: ./test.sh [--sanitize | --tsan | --fuzz]" >&2; exit 2 ;;
esac
options+=(-DQV_WERROR="${QV_WERROR:-OFF}" -DQV_REQUIRE_TESTDATA="${QV_REQUIRE_TESTDATA:-OFF}")

./scripts/setup-deps.sh
source scripts/configure.sh
configure "$build" "${options[@]}"
# The fuzz step builds its own clang engine; the others build here.
[[ "$mode" == --fuzz ]] || cmake --build "$build" -j"$(nproc)" "${targets[@]}"
# A run that finds no test is a failure, not a pass.
ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$(nproc)" "${selection[@]}"
