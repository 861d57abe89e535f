#!/bin/sh
# The engine's folders depend one way. Fails when a source under FOLDER
# includes a header from the folder NAME (as "NAME/..." or "../NAME/...").
#   forbidden_includes.sh FOLDER NAME
set -eu
folder=$1
name=$2

# A wrong folder must not pass as a clean one.
if [ -z "$(find "$folder" -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | head -n 1)" ]; then
    echo "no sources under $folder" >&2
    exit 1
fi

status=0
grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]([^\">]*/)?$name/" "$folder" || status=$?
case $status in
0)
    echo "$folder must not include headers of $name/: the dependency runs the other way" >&2
    exit 1
    ;;
1) exit 0 ;;
*) exit 1 ;;
esac
