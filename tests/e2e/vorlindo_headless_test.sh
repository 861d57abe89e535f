#!/usr/bin/env bash
# Runs the game program headless, as players' sessions would end. Every run
# carries an event script that ends it: a scene runs until the program must
# end, so a run without one would never stop.
#   - the player closes the window at once: exit code 0, a well-formed log
#     that ends in an empty allocation dump, the close being the player's;
#   - the player quits from the title (a close scripted much later is a
#     guard): exit code 0, the game ended itself at the click;
#   - a bad event script: exit code -1 and the line named on stderr.
set -euo pipefail
game=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export QV_PLATFORM=headless

fail() { echo "FAIL: $*" >&2; exit 1; }

# The log as UTF-8, one line per line.
log_text() { iconv -f CP932 -t UTF-8 Log.txt | tr -d '\r'; }
# The number of the first log line holding the text, or 0.
line_of() { log_text | grep -n -m1 -F "$1" | cut -d: -f1 || true; }
count_of() { log_text | grep -c -F "$1" || true; }

check_log_form() {
  # Every line is "<ms>:<tabs><text>" and ends in CR LF, the last one too.
  if LC_ALL=C grep -v -a -E $'^-?[0-9]+:\t*[^\t]*\r$' Log.txt | grep -q -a .; then fail "$1: a log line breaks the format"; fi
  tail -c 2 Log.txt | od -An -c | grep -q '\\r  \\n' || fail "$1: the log does not end in CR LF"
  log_text | tail -n 3 | grep -q 'Alloc num:0' || fail "$1: the log does not end with an empty allocation dump"
}

# Engine end closes the window after it has ended input; a close before that
# came from the player.
closed_by_player() {
  local close input
  close=$(line_of 'ウインドウを閉じようとしています')
  input=$(line_of 'DirectInput 関連の終了処理')
  [[ -n $close && -n $input && $close -lt $input ]]
}

printf '0 close\n' > close.txt
QV_EVENTS=close.txt "$game" || fail "a session the player closed at once exited with $?"
check_log_form "closed at once"
closed_by_player || fail "closed at once: the log does not show the player's close before engine end"
[[ $(count_of 'data\towa.png') == 0 ]] || fail "closed at once: a scene ran after the window had closed"

rm -f Log.txt
printf '0 mouse 100 325\n2 button left down\n600 close\n' > quit.txt
QV_EVENTS=quit.txt "$game" || fail "quitting from the title exited with $?"
check_log_form "quit from the title"
closed_by_player && fail "quit from the title: the scripted close came; the game did not end itself"
# The title draws its picture every frame: frames 0, 1 and the click's. The
# run's folder has no pictures, so each draw names the missing file in the log.
title=$(count_of 'data\title.png')
[[ $title == 3 ]] || fail "quit from the title: the title picture was drawn $title times"
[[ $(count_of 'data\towa.png') == 1 ]] || fail "quit from the title: the hero's picture was not loaded once"
[[ $(count_of 'data\name.png') == 0 ]] || fail "quit from the title: name entry began after the game had ended"

printf '0 key Z down\n1 key WHAT down\n' > bad.txt
set +e
QV_EVENTS=bad.txt "$game" 2> err.txt
code=$?
set -e
[[ $code == 255 ]] || fail "a bad event script gave exit code $code"
grep -q 'line 2: unknown key name' err.txt || fail "the error does not name the line: $(cat err.txt)"
echo "vorlindo headless: 3 runs as expected"
