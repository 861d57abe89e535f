#!/usr/bin/env bash
# Makes the Debian package from a build folder, unpacks it into a scratch
# root as dpkg would install it, checks what it holds and declares, and
# builds a program against the unpacked tree.
set -euo pipefail
build_dir=$1
source_dir=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build_dir" && cpack -G DEB -B "$work/out" >/dev/null)
deb=$(find "$work/out" -maxdepth 1 -name 'libqvlib-dev_*.deb' | head -n 1)
[[ -n $deb ]] || { echo "no package was made" >&2; exit 1; }

depends=$(dpkg-deb -f "$deb" Depends)
for needed in libsdl2-dev libpng-dev libfluidsynth-dev libcurl4-openssl-dev libc6; do
  [[ $depends == *"$needed"* ]] || { echo "Depends lacks $needed: $depends" >&2; exit 1; }
done

dpkg-deb -x "$deb" "$work/root"
for file in usr/include/QvLib.h usr/bin/qvarc; do
  [[ -e $work/root/$file ]] || { echo "the package lacks /$file" >&2; exit 1; }
done
for pattern in libqvlib.a QvLibConfig.cmake qvlib.pc; do
  [[ -n $(find "$work/root/usr" -name "$pattern") ]] || { echo "the package lacks $pattern" >&2; exit 1; }
done
usage=$("$work/root/usr/bin/qvarc" --help)
[[ $usage == "usage: qvarc"* ]] || { echo "qvarc from the package does not run" >&2; exit 1; }

cmake -S "$source_dir/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$work/root/usr" >/dev/null
cmake --build "$work/consumer" >/dev/null
QV_PLATFORM=headless "$work/consumer/consumer"
echo "package test: $(basename "$deb") unpacked, its consumer built and ran"
