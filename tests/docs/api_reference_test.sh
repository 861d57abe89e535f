#!/bin/sh
# Runs Doxygen over QvLib.h as the "docs" target does, warning of every
# undocumented member, and fails when a public function has no contract,
# belongs to no section of the reference, or when Doxygen had anything else
# to complain about. Exits 77 (skipped) without Doxygen.
#   api_reference_test.sh DOXYFILE QvLib.h WORK_FOLDER
set -eu
doxyfile=$1
header=$2
work=$3
here=$(dirname "$0")

command -v doxygen >/dev/null || { echo "doxygen is not installed"; exit 77; }

rm -rf "$work"
mkdir -p "$work"
{
    cat "$doxyfile"
    echo "OUTPUT_DIRECTORY = $work"
    echo "GENERATE_HTML = NO"
    echo "GENERATE_XML = YES"
    echo "WARN_IF_UNDOCUMENTED = YES"
    echo "WARN_LOGFILE = $work/warnings.log"
} | doxygen - >"$work/doxygen.out" 2>&1 || { cat "$work/doxygen.out"; exit 1; }

awk -f "$here/declared_names.awk" "$header" | awk -F '\t' '$2 == "function" { print $3 }' | sort >"$work/declared"
if [ ! -s "$work/declared" ]; then
    echo "no function declarations found in $header" >&2
    exit 1
fi

# The functions Doxygen placed in a section (a group) of the reference.
awk '/<compound / { group = /kind="group"/ }
     group && /<member .*kind="function"/ { sub(/.*<name>/, ""); sub(/<\/name>.*/, ""); print }' \
    "$work/xml/index.xml" | sort -u >"$work/grouped"

status=0
sed -n 's/^\(.*:[0-9]*\): warning: Member \([A-Za-z_0-9]*\)(.*(function) .* is not documented\.$/\1 \2/p' \
    "$work/warnings.log" | awk '!seen[$0]++' >"$work/undocumented"
if [ -s "$work/undocumented" ]; then
    echo "Public functions of QvLib.h without a contract (no comment beside them or heading their paragraph):"
    sed 's/^/  /' "$work/undocumented"
    status=1
fi

sed 's/.* //' "$work/undocumented" | sort >"$work/undocumented_names"
comm -23 "$work/declared" "$work/grouped" | comm -23 - "$work/undocumented_names" >"$work/ungrouped"
if [ -s "$work/ungrouped" ]; then
    echo "Declared in QvLib.h, yet in no section of the reference:"
    sed 's/^/  /' "$work/ungrouped"
    status=1
fi

# Anything else Doxygen warns of is a comment it misread (undocumented struct
# fields and compounds are left to the header's discretion).
grep 'warning:' "$work/warnings.log" | grep -v ' is not documented\.$' >"$work/other_warnings" || true
if [ -s "$work/other_warnings" ]; then
    echo "Doxygen warnings:"
    cat "$work/other_warnings"
    status=1
fi

# The comments reach the members they belong to: a comment after a declaration,
# a block heading a run, a section's opening comment, and texts with characters
# Doxygen treats specially.
description() {
    awk -v name="$1" '
        /<compoundname>/ { compound = $0; sub(/.*<compoundname>/, "", compound); sub(/<.*/, "", compound) }
        /<memberdef |<compounddef |<\/sectiondef>/ { text = "" }
        { text = text " " $0 }
        /<\/memberdef>/ && text ~ ("<name>" name "</name>") { print text }
        /<\/compounddef>/ && compound == name { print text }' "$work"/xml/group__*.xml |
        sed -e 's/<[^>]*>//g' -e "s/&apos;/'/g" -e 's/&quot;/"/g' -e 's/&lt;/</g' -e 's/&gt;/>/g' -e 's/&amp;/\&/g' |
        tr -s ' \n' '  '
}
while IFS='|' read -r name phrase; do
    if ! description "$name" | grep -qF -- "$phrase"; then
        echo "the reference of $name lacks \"$phrase\""
        status=1
    fi
done <<'CASES'
InitEngine|0 on success (also when already started), -1 on failure
AddLogFormat|-1
GetTransparentColor|Colour values are pixel values of the screen's format
GetTransparentColor|-1 on an 8-bit screen
DrawFormattedExtendVText|The same with the default font.
OpenMovie|Ogg Theora files play through the engine's own player
file_access_data_files_streams_file_lists|Paths are code page 932 texts with '\' or '/' between names
http_requests_and_downloads|(space '+', other bytes %XX)
CASES
exit $status
