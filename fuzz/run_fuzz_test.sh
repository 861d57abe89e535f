#!/usr/bin/env bash
# Builds the decoder fuzz targets with clang in a scratch build folder and runs
# each one for a few seconds over a seed corpus made afresh (plus the BMP
# suite and the PngSuite from the conformance images when they are there). Any
# finding fails, and so does a run that grows past the memory limit.
#   fuzz/run_fuzz_test.sh BUILD_FOLDER [SECONDS_PER_TARGET] [TESTDATA_FOLDER]
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
build=$1
seconds=${2:-5}
testdata=${3:-$source/../shared/testdata}

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
generator=()
if command -v ninja >/dev/null && [[ ! -f "$build/CMakeCache.txt" ]]; then generator=(-G Ninja); fi
cmake -S "$source" -B "$build" "${generator[@]}" "${launcher[@]}" -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_FUZZ=ON -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF -DQV_BUILD_GAME=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_bmp fuzz_tga fuzz_dds fuzz_bgra fuzz_png fuzz_jpeg fuzz_archive \
  fuzz_riff_wave fuzz_mp3_scan fuzz_adpcm fuzz_net_framing fuzz_midi fuzz_theora_scan make_seeds make_jpeg_seeds \
  make_sound_seeds make_movie_seeds >/dev/null

corpus=$build/corpus
rm -rf "$corpus"
mkdir -p "$corpus"
"$build/bin/make_seeds" "$corpus"
"$build/bin/make_sound_seeds" "$corpus"
"$build/bin/make_movie_seeds" "$corpus"
# The archive target patches a valid archive of its own; it starts empty.
mkdir -p "$corpus/archive"
# The framing target starts from a few framed streams written here.
mkdir -p "$corpus/net_framing"
printf '\x07\x05\x00\x00\x00hello\x00\x00\x00\x00' >"$corpus/net_framing/two"
printf '\x01\xff\xff\xff\xff' >"$corpus/net_framing/huge"
suite=$testdata/bmpsuite
if [[ -d "$suite" ]]; then
  cp "$suite"/*.bmp "$corpus/bmp/"
fi
"$build/bin/make_jpeg_seeds" "$corpus/jpeg"
mkdir -p "$corpus/png"
pngsuite=$testdata/pngsuite
if [[ -d "$pngsuite" ]]; then
  cp "$pngsuite"/*.png "$corpus/png/"
fi

for format in bmp tga dds bgra png jpeg archive riff_wave mp3_scan adpcm net_framing midi theora_scan; do
  echo "fuzz_$format: $seconds s"
  "$build/bin/fuzz_$format" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/finding-$format-" "$corpus/$format" 2>"$build/fuzz_$format.log" || {
    tail -n 60 "$build/fuzz_$format.log"
    exit 1
  }
  grep -E '^stat::number_of_executed_units' "$build/fuzz_$format.log"
done
