#!/usr/bin/env bash
# The game's pictures: assetgen paints every file the game loads, at the size
# the game cuts and draws it, with the same bytes on every run, and data.twa
# holds each of them.
# Usage: assets_test.sh ASSETGEN QVARC DATA_TWA
set -uo pipefail
assetgen=$1 qvarc=$2 archive=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# name, width, height
expected=(
  "title.png 640 480"     "name.png 640 480"      "name2.png 240 43"
  "towa.png 250 235"      "doukutu.jpg 640 480"   "waku1.PNG 340 330"
  "waku2.PNG 414 124"     "ber.PNG 250 100"       "背景0.PNG 320 300"
  "背景1.PNG 320 300"     "背景2.PNG 320 300"     "背景3.PNG 320 300"
  "takara1.PNG 180 180"   "takara2.PNG 180 180"   "jita.png 320 300"
  "teki.png 320 300"      "tekisibou.png 320 300"
)

"$assetgen" "$work/a" || fail "assetgen exited with $?"
"$assetgen" "$work/b" || fail "assetgen exited with $? on the second run"
diff -r "$work/a" "$work/b" >/dev/null || fail "two runs gave different files"
[[ $(ls "$work/a" | wc -l) -eq ${#expected[@]} ]] || fail "assetgen wrote $(ls "$work/a" | wc -l) files, not ${#expected[@]}"

# Big-endian 16- and 32-bit numbers at a byte offset.
be() { od -An -tu1 -j "$2" -N "$3" "$1" | awk '{ v = 0; for (i = 1; i <= NF; i++) v = v * 256 + $i; print v }'; }

size_of() {  # prints "width height" of a PNG or a baseline JPEG
  local file=$1
  case "$file" in
    *.png|*.PNG)
      [[ $(be "$file" 1 3) -eq $((0x504E47)) ]] || { echo "not-png"; return; }
      echo "$(be "$file" 16 4) $(be "$file" 20 4)" ;;
    *.jpg)
      local at
      at=$(LC_ALL=C grep -obUaP '\xFF\xC0' "$file" | head -1 | cut -d: -f1)
      [[ -n "$at" ]] || { echo "not-baseline-jpeg"; return; }
      echo "$(be "$file" $((at + 7)) 2) $(be "$file" $((at + 5)) 2)" ;;
  esac
}

listing=$("$qvarc" list "$archive") || fail "qvarc cannot list $archive"
"$qvarc" check "$archive" >/dev/null || fail "qvarc check fails on $archive"
for entry in "${expected[@]}"; do
  read -r name width height <<<"$entry"
  file="$work/a/$name"
  if [[ ! -f "$file" ]]; then fail "$name was not painted"; continue; fi
  got=$(size_of "$file")
  [[ "$got" == "$width $height" ]] || fail "$name is $got, not $width $height"
  bytes=$(stat -c %s "$file")
  awk -v n="$name" -v b="$bytes" '$NF == n && $1 == b { found = 1 } END { exit !found }' <<<"$listing" \
    || fail "$archive has no $name of $bytes bytes"
done

((failures == 0)) && echo "all ${#expected[@]} pictures checked"
exit $((failures > 0))
