#!/usr/bin/env bash
# Installs the engine into a scratch prefix and builds a program against it
# twice: with find_package(QvLib) and with pkg-config qvlib.
set -euo pipefail
build_dir=$1
source_dir=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null

cmake -S "$source_dir/consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
QV_PLATFORM=headless "$work/cmake-build/consumer"

libdir=$(find "$work/prefix" -name qvlib.pc -printf '%h\n')
export PKG_CONFIG_PATH=$libdir
g++ -std=c++20 "$source_dir/consumer/main.cpp" -o "$work/pc-consumer" $(pkg-config --cflags --libs qvlib)
QV_PLATFORM=headless "$work/pc-consumer"
echo "install test: find_package and pkg-config consumers built and ran"
