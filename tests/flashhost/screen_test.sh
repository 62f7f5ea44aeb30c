#!/usr/bin/env bash
# Screenshots and real input for the three kinds of control window (see screen_scene.cpp).
# Usage: screen_test.sh WINE_RUN SCENE.exe OUTPUT_FOLDER
set -euo pipefail
wine_run=$1 scene=$2 out=$3
display=${KELVORN_DISPLAY:-:77}
export DISPLAY=$display
rm -rf "$out" && mkdir -p "$out"
# Wine's drive Z: is the Unix root. (No winepath: it would start Wine before wine-run
# has brought up the X server.)
windows_out="Z:${out//\//\\}"

"$wine_run" "$scene" "$windows_out" >"$out/scene.log" 2>&1 &
scene_pid=$!
fail() { echo "screen_test: $*" >&2; cat "$out/scene.log" >&2; kill "$scene_pid" 2>/dev/null || true; exit 1; }
wait_file() { for _ in $(seq 1 300); do [[ -f "$out/$1" ]] && return 0; sleep 0.1; done; fail "no $1 from the scene"; }

# Pixel of a screenshot at x,y as "r,g,b".
pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:; }
expect_pixel() {
  local got; got=$(pixel "$1" "$2" "$3")
  [[ "$got" == "$4" ]] || fail "pixel $2,$3 of $(basename "$1") is $got, expected $4 ($5)"
}

input_round() {
  xdotool key Menu          # to the focused windowless player
  sleep 0.3
  xdotool mousemove 150 120 click 3   # inside the windowed player, outside its stage text
  sleep 0.3
}

wait_file ready
import -window root "$out/screen.png"
expect_pixel "$out/screen.png" 150 120 255,0,0 "windowed player, background"
expect_pixel "$out/screen.png" 60 50 255,0,0 "windowed player, stage"
expect_pixel "$out/screen.png" 350 120 0,255,0 "windowless player, background"
expect_pixel "$out/screen.png" 260 50 0,255,0 "windowless player, stage"
expect_pixel "$out/screen.png" 10 10 128,128,128 "host window"
# The transparent popup is a 32-bit X window; without a compositing manager Xvfb leaves
# it out of the root picture, so it is taken on its own. Its pixels are premultiplied:
# the movie's blue square in its colour, the rest of the stage and everything outside it
# 0 (the alpha itself is checked through FHM_GET_FRAME_BITMAP by the scene).
popup=$(xdotool search --name '^Kelvorn transparent player$' | head -1)
[[ -n "$popup" ]] || fail "no transparent player window on the screen"
import -window "$popup" "$out/transparent.png"
expect_pixel "$out/transparent.png" 50 40 0,0,255 "transparent player, the movie's square"
expect_pixel "$out/transparent.png" 130 60 0,0,0 "transparent player, its stage where nothing is drawn"
expect_pixel "$out/transparent.png" 150 110 0,0,0 "transparent player, outside its stage"
input_round
touch "$out/step1"
wait_file allowed
input_round
touch "$out/step2"
wait "$scene_pid" || fail "the scene reported failures"
cat "$out/scene.log"
