#!/usr/bin/env bash
# Runs the game in a real SDL window on an X server (Xvfb) and compares the
# frame the window shows with the same frame of a headless run: what the
# engine draws must reach the screen unchanged, up to SDL's own rounding when
# it widens 5:6:5 (white's green can come out as 0xFE), hence a tolerance of 1.
# The window's frame is read back from SDL's renderer; after the captured
# frame the window closes itself, which ends the run.
# Xvfb puts the pointer in the middle of its screen and the game centres its
# window, so the pointer rests on the window's point (320, 240): the title's
# first choice is lit. The headless run's script puts its cursor there too.
set -euo pipefail
game=$1
compare=$2
if ! command -v xvfb-run > /dev/null; then
  echo "SKIP: xvfb-run is missing (packages xvfb and xauth): the real SDL window is not checked"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir headless window unlit

fail() { echo "FAIL: $*" >&2; exit 1; }
frame=30

printf '0 mouse 320 240\n40 close\n' > lit.txt
QV_PLATFORM=headless QV_EVENTS=lit.txt QV_FRAMES=headless QV_FRAMES_AT=$frame "$game" ||
  fail "the headless run exited with $?"
printf '40 close\n' > still.txt
QV_PLATFORM=headless QV_EVENTS=still.txt QV_FRAMES=unlit QV_FRAMES_AT=$frame "$game" ||
  fail "the headless run without the cursor exited with $?"

# The instance lock lives in the runtime folder: a folder of its own keeps
# this run from holding off other SDL runs of the game's name (tests in parallel).
# SDL's X11 libraries (D-Bus, the GL driver) keep allocations until the process
# ends, which a sanitizer build would call leaks; the headless runs of the same
# game check the engine's own.
XDG_RUNTIME_DIR=$work LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}detect_leaks=0 \
  QV_PLATFORM=sdl SDL_VIDEODRIVER=x11 QV_FRAMES=window QV_FRAMES_AT=$frame \
  timeout 25 xvfb-run -a -s "-screen 0 1024x768x24" "$game" ||
  fail "the run in the X window exited with $? (124: it did not end after frame $frame)"

name=$(printf '%06d.png' $frame)
[[ -f window/$name ]] || fail "the X window's frame $frame was not captured"
"$compare" headless/$name window/$name 1 || fail "the X window's frame $frame differs from the headless one"
# The comparison can tell frames apart: without the lit choice the frame differs.
if "$compare" unlit/$name window/$name 1 > /dev/null; then
  fail "the X window's frame $frame equals a frame without the lit choice"
fi
echo "vorlindo under Xvfb: frame $frame of the window matches the headless frame"
