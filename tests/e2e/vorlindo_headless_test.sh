#!/usr/bin/env bash
# Runs the game program headless, as a player's session would end:
#   - by itself, with a log that ends in an empty allocation dump;
#   - by a scripted close;
#   - with a bad event script: exit code -1 and the line named on stderr.
set -euo pipefail
game=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export QV_PLATFORM=headless

fail() { echo "FAIL: $*" >&2; exit 1; }

"$game" || fail "plain headless run exited with $?"
log=$(iconv -f CP932 -t UTF-8 Log.txt)
grep -q 'Alloc num:0' <<<"$log" || fail "the log does not end with an empty allocation dump"
# Every line is "<ms>:<tabs><text>" and ends in CR LF.
if LC_ALL=C grep -v -a -E $'^-?[0-9]+:\t*[^\t]*\r$' Log.txt | grep -q -a .; then fail "a log line breaks the format"; fi
tail -c 2 Log.txt | od -An -c | grep -q '\\r  \\n' || fail "the log does not end in CR LF"

printf '0 close\n' > close.txt
QV_EVENTS=close.txt "$game" || fail "a scripted close ended with $?"

printf '0 key Z down\n1 key WHAT down\n' > bad.txt
set +e
QV_EVENTS=bad.txt "$game" 2> err.txt
code=$?
set -e
[[ $code == 255 ]] || fail "a bad event script gave exit code $code"
grep -q 'line 2: unknown key name' err.txt || fail "the error does not name the line: $(cat err.txt)"
echo "vorlindo headless: 3 runs as expected"
