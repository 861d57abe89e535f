#!/usr/bin/env bash
# Runs an example headless in a scratch folder with its event script: it must
# end by itself with exit code 0 and a log that ends in an empty allocation
# dump. Files the example reads from its own folder (archives made by the
# build) are copied beside the run.
set -euo pipefail
program=$1
script=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for data in "$(dirname "$program")"/*.qva; do
  [[ -e $data ]] && cp "$data" "$work/"
done
cd "$work"
status=0
QV_PLATFORM=headless QV_EVENTS="$script" timeout 60 "$program" || status=$?
[[ $status -eq 0 ]] || { echo "FAIL: $(basename "$program") ended with $status" >&2; iconv -f CP932 -t UTF-8 Log.txt | tail -n 20 >&2 || true; exit 1; }
iconv -f CP932 -t UTF-8 Log.txt | tr -d '\r' | tail -n 3 | grep -q 'Alloc num:0' ||
  { echo "FAIL: $(basename "$program"): the log does not end with an empty allocation dump" >&2; exit 1; }
echo "$(basename "$program"): ran headless and ended cleanly"
