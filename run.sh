#!/usr/bin/env bash
# Builds everything in Release and starts Vorlindo in a window.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/setup-deps.sh
source scripts/configure.sh
configure build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j"$(nproc)" --target vorlindo

if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" && "${QV_PLATFORM:-}" != headless && "${SDL_VIDEODRIVER:-}" == "" ]]; then
  echo "run.sh: no display found; run under a desktop, or try: xvfb-run ./run.sh" >&2
fi

# The game reads data/ (or data.twa) and writes Log.txt in its working folder.
cd build/release/bin
exec ./vorlindo
