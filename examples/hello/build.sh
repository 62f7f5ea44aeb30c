#!/usr/bin/env bash
# Builds the demo project into a folder: the two movies, compiled by kelvorn-asc with
# their stand-in scripts, beside copies of the project file and the embedded text.
#   build.sh KELVORN_ASC OUTPUT_FOLDER
# Then: kelvorn-pack build OUTPUT_FOLDER/hello.json -o hello.exe --runtime kelvorn.exe
set -euo pipefail
asc=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
# The main form's stage: 480 x 360 on #3366CC; the second form's: 470 x 200 on #FFCC33.
"$asc" -o "$out/hello.swf" --swf-version 10 --size 480x360 --background 3366CC --no-shape \
  --test-script "$here/hello-script.txt"
"$asc" -o "$out/second.swf" --swf-version 6 --size 470x200 --background FFCC33 \
  --test-script "$here/second-script.txt" "$here/second.as"
cp "$here/hello.json" "$here/readme.txt" "$out/"
