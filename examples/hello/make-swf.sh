#!/usr/bin/env bash
# Writes hello.swf: the smallest movie a player accepts with a stage of 550 x 400 pixels,
# 12 frames per second, a background colour and one frame. Kept as a script so that the
# bytes can be read and changed without a Flash authoring tool.
#   header   "FWS", version 9, file length (4 bytes, little-endian)
#   stage    RECT of 15-bit fields: 0, 11000, 0, 8000 twips (9 bytes)
#   rate     12.0 (8.8 fixed point), frame count 1
#   tags     FileAttributes (none set), SetBackgroundColor #3366CC, ShowFrame, End
set -euo pipefail
out=${1:-$(dirname "$0")/hello.swf}
body='\x78\x00\x05\x5f\x00\x00\x0f\xa0\x00\x00\x0c\x01\x00'
tags='\x44\x11\x00\x00\x00\x00\x43\x02\x33\x66\xcc\x40\x00\x00\x00'
length=$(( 8 + 13 + 15 ))
printf "FWS\x09$(printf '\\x%02x\\x00\\x00\\x00' "$length")${body}${tags}" > "$out"
