#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with.
# Idempotent: when every package is there it asks nothing of apt and needs no
# root; otherwise it installs what is missing as root or through sudo.
set -euo pipefail

# The one list of packages. Add to it as the engine needs more. clang and
# libclang-rt-dev are Debian's default-version packages, so the fuzzer's
# runtime always matches the clang that is installed.
packages=(
  build-essential cmake ninja-build ccache pkg-config git
  libsdl2-dev
  libfreetype-dev libfontconfig-dev fonts-ipafont-mincho fonts-ipafont-gothic
  libpng-dev libjpeg62-turbo-dev zlib1g-dev
  libogg-dev libvorbis-dev libtheora-dev libmpg123-dev
  libfluidsynth-dev timgm6mb-soundfont
  libegl-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libstb-dev libpixman-1-dev libsdl2-ttf-dev libsdl2-mixer-dev libmp3lame-dev
  clang libclang-rt-dev
  libcairo2-dev libcurl4-openssl-dev
  dpkg-dev
  doxygen
  xvfb xauth
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "setup-deps: installing ${missing[*]}"
sudo=()
if ((EUID != 0)); then
  command -v sudo >/dev/null || { echo "setup-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { "${sudo[@]}" apt-get update -qq && "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "setup-deps: apt-get failed" >&2
  exit 1
fi
