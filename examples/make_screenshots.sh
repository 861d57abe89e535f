#!/usr/bin/env bash
# Makes the README's pictures: runs every example headless with its event
# script and keeps the frame its script names in a header line
# "# screenshot: FRAME" as examples/screenshots/NAME.png.
#
#   examples/make_screenshots.sh [BIN_DIR] [NAME ...]
#
# BIN_DIR holds the built examples (default build/release/bin); NAMEs limit
# the run to those examples. Each runs in a scratch folder, with the archives
# of BIN_DIR beside it, as the tests run them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../build/release/bin}" && pwd)
shift || true
names=("$@")
if [[ ${#names[@]} -eq 0 ]]; then
  for script in "$here"/*.events; do names+=("$(basename "$script" .events)"); done
fi
mkdir -p "$here/screenshots"
failed=0
for name in "${names[@]}"; do
  script=$here/$name.events
  program=$bin/$name
  if [[ ! -f $script ]]; then echo "$name: no event script $script" >&2; failed=1; continue; fi
  frame=$(sed -n 's/^# screenshot: *\([0-9][0-9]*\) *$/\1/p' "$script" | head -n 1)
  if [[ -z $frame ]]; then echo "$name: no '# screenshot: FRAME' line in $script" >&2; failed=1; continue; fi
  if [[ ! -x $program ]]; then echo "$name: $program is not built" >&2; failed=1; continue; fi
  work=$(mktemp -d)
  for data in "$bin"/*.qva; do
    [[ -e $data ]] && cp "$data" "$work/"
  done
  status=0
  (cd "$work" && QV_PLATFORM=headless QV_EVENTS="$script" QV_FRAMES=frames QV_FRAMES_AT="$frame" \
    timeout 60 "$program" >/dev/null) || status=$?
  png=$work/frames/$(printf '%06d' "$frame").png
  if [[ $status -ne 0 || ! -f $png ]]; then
    echo "$name: the run ended with $status and left no frame $frame" >&2
    failed=1
  else
    cp "$png" "$here/screenshots/$name.png"
    echo "$name: frame $frame -> examples/screenshots/$name.png"
  fi
  rm -rf "$work"
done
exit $failed
