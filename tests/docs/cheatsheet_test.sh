#!/bin/sh
# The cheatsheet follows QvLib.h: its "## " headings are the header's section
# titles in the header's order, every name it writes in backticks is declared
# in the section it is listed under, and every public function is listed.
#   cheatsheet_test.sh cheatsheet.md QvLib.h
set -eu
cheatsheet=$1
header=$2
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

awk -f "$here/declared_names.awk" "$header" >"$work/declared"
if [ ! -s "$work/declared" ]; then
    echo "no declarations found in $header" >&2
    exit 1
fi
status=0

awk -F '\t' '$1 != last { print $1; last = $1 }' "$work/declared" >"$work/sections"
sed -n 's/^## //p' "$cheatsheet" >"$work/headings"
if ! diff -u "$work/sections" "$work/headings" >"$work/heading_diff"; then
    echo "The cheatsheet's headings are not the header's sections in order (- header, + cheatsheet):"
    tail -n +3 "$work/heading_diff"
    status=1
fi

# Every backticked identifier: those an item lists before its ": " with the
# heading they stand under, those in its words (and outside items) with none,
# since words may refer to any section.
awk 'function names(text, section) {
         while (match(text, /`[A-Za-z_][A-Za-z0-9_]*`/)) {
             print section "\t" substr(text, RSTART + 1, RLENGTH - 2)
             text = substr(text, RSTART + RLENGTH)
         }
     }
     /^## / { section = substr($0, 4); next }
     /^- / && index($0, ": ") > 0 {
         names(substr($0, 1, index($0, ": ")), section)
         names(substr($0, index($0, ": ")), "")
         next
     }
     { names($0, "") }' "$cheatsheet" >"$work/listed"

awk -F '\t' 'NR == FNR { declared[$1 "\t" $3] = 1; anywhere[$3] = 1; next }
             $1 == "" && !($2 in anywhere) { print "  " $2 " (not declared in QvLib.h)" }
             $1 != "" && !(($1 "\t" $2) in declared) { print "  " $2 " under \"" $1 "\"" }' \
    "$work/declared" "$work/listed" >"$work/unknown"
if [ -s "$work/unknown" ]; then
    echo "The cheatsheet names what its section of QvLib.h does not declare:"
    cat "$work/unknown"
    status=1
fi

awk -F '\t' 'NR == FNR { if ($1 != "") listed[$2] = 1; next }
             $2 == "function" && !($3 in listed) { print "  " $3 " (" $1 ")" }' \
    "$work/listed" "$work/declared" >"$work/unlisted"
if [ -s "$work/unlisted" ]; then
    echo "Public functions missing from the cheatsheet:"
    cat "$work/unlisted"
    status=1
fi
exit $status
