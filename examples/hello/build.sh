#!/usr/bin/env bash
# Builds the demo projects into a folder: the movies beside copies of the project files,
# the demo's icon and the embedded text.
#   build.sh KELVORN_ASC OUTPUT_FOLDER
# Then: kelvorn-pack build OUTPUT_FOLDER/hello.json -o hello.exe --runtime kelvorn.exe
#       kelvorn-pack build OUTPUT_FOLDER/hello-as2.json -o hello-as2.exe --runtime kelvorn.exe
#
# hello.swf is written in Haxe on the movie-side library (sdk/haxe) and compiled by haxe;
# hello-as2.swf (examples/hello-as2) is the same application in ActionScript 2 and
# second.swf the ActionScript 2 movie both open at run time, compiled by kelvorn-asc. Each
# movie carries a script for the stand-in player (tag 1000) that makes the calls its
# ActionScript makes, since the stand-in runs no ActionScript.
set -euo pipefail
asc=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
sdk=$here/../../sdk/haxe
mkdir -p "$out"

# The stand-in's script tag (code 1000, long form) put in front of the End tag of an
# uncompressed movie, and the file length in the header made right.
add_standin_script() {  # MOVIE SCRIPT
  local movie=$1 script=$2
  local size body total
  size=$(stat -c %s "$movie")
  body=$(stat -c %s "$script")
  total=$((size + 6 + body))
  [[ $(head -c 3 "$movie") == FWS && $(tail -c 2 "$movie" | od -An -tx1 | tr -d ' \n') == 0000 ]] ||
    { echo "build.sh: $movie is not an uncompressed movie ending in an End tag" >&2; return 1; }
  le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }
  { head -c 4 "$movie"; printf "$(le32 "$total")"; tail -c +9 "$movie" | head -c $((size - 10))
    printf '\x3f\xfa'; printf "$(le32 "$body")"; cat "$script"; printf '\x00\x00'; } > "$movie.tmp"
  mv "$movie.tmp" "$movie"
}

# The main form's stage: 480 x 360 on #3366CC; the second form's: 470 x 200 on #FFCC33.
haxe --class-path "$sdk/src" --class-path "$here" -main Hello -swf "$out/hello.swf" -swf-version 10 \
  -swf-header 480:360:30:3366CC -D no-swf-compress
add_standin_script "$out/hello.swf" "$here/hello-script.txt"
"$asc" -o "$out/hello-as2.swf" --swf-version 8 --size 480x360 --background 336699 \
  --test-script "$here/../hello-as2/hello-as2-script.txt" "$here/../hello-as2/hello-as2.as"
"$asc" -o "$out/second.swf" --swf-version 6 --size 470x200 --background FFCC33 \
  --test-script "$here/second-script.txt" "$here/second.as"
cp "$here/hello.json" "$here/hello.ico" "$here/readme.txt" "$here/../hello-as2/hello-as2.json" "$out/"
