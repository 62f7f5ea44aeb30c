#!/usr/bin/env bash
# make demo: builds the demo project (examples/hello) with the tools in dist/, packs it
# into a projector and runs it under Wine with the stand-in player. The main form's movie
# sets the title, writes the second form's movie out of the payload, opens that form at
# run time and counts with a timer; the second form's movie runs a timer of its own and
# reads a text of the payload. The demo takes a screenshot while the timers count and one
# once the main form's timer has stopped; the movie then ends the projector by itself.
# Everything lands in demo-out/: the projector, its payload as JSON, the screenshots, the
# player's transcript. The main form's movie is written in Haxe on the movie-side library
# (sdk/haxe); the demo then packs and runs examples/hello-as2, the same application in
# ActionScript 2 on the glue movie. It fails unless both projectors ended by themselves
# with exit code 0.
# Without a DISPLAY it runs on tools/wine-run's own Xvfb.
#   KELVORN_DEMO_TIMEOUT   seconds to wait for the movie before giving up (default 120;
#                          the first run on a fresh machine makes the Wine prefix)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
dist=$root/dist
out=$root/demo-out
timeout=${KELVORN_DEMO_TIMEOUT:-120}

say() { echo "demo: $*"; }

# A display of the user's own when there is one, else the runner's Xvfb.
if [[ -n "${DISPLAY:-}" ]] && xdpyinfo -display "$DISPLAY" >/dev/null 2>&1; then
  export KELVORN_DISPLAY=$DISPLAY
fi
display=${KELVORN_DISPLAY:-:77}
export KELVORN_DISPLAY=$display
# The same prefix as the runner's, for closing the projector through it.
export WINEPREFIX=${WINEPREFIX:-$HOME/.cache/kelvorn/wine}

asc=$dist/kelvorn-asc
[[ -x $asc ]] || asc=$root/build/release/bin/kelvorn-asc
for tool in "$asc" "$dist/kelvorn-pack" "$dist/kelvorn.exe"; do
  [[ -f $tool ]] || { echo "demo: $tool is missing: run 'make demo' (or 'make dist' first)" >&2; exit 1; }
done

rm -rf "$out/project" "$out/run"
rm -f "$out/transcript.txt" "$out/hello.png" "$out/hello-early.png" "$out/hello.exe" \
  "$out/transcript-as2.txt" "$out/hello-as2.exe"
mkdir -p "$out/project" "$out/run"

say "building the movies of examples/hello and examples/hello-as2 with haxe and kelvorn-asc"
"$root/examples/hello/build.sh" "$asc" "$out/project"
say "packing the projector"
"$dist/kelvorn-pack" build "$out/project/hello.json" -o "$out/hello.exe" --runtime "$dist/kelvorn.exe"
"$dist/kelvorn-pack" dump "$out/hello.exe" > "$out/hello-payload.json"
"$dist/kelvorn-pack" build "$out/project/hello-as2.json" -o "$out/hello-as2.exe" --runtime "$dist/kelvorn.exe"
say "projectors written to $out/hello.exe (payload shown in $out/hello-payload.json) and $out/hello-as2.exe"
say "hello.exe carries its own icon, version information and manifest (the last keys of its payload file)"

# The stand-in player appends one line per event to this file; Wine's drive Z: is the
# Unix root.
transcript=$out/transcript.txt
export KELVORN_TRANSCRIPT="Z:${transcript//\//\\}"
# The player draws the movies; the stand-in's overlay adds the latest call each movie heard
# and made, so that the screenshots show the timers counting (the player runs no scripts yet).
export KELVORN_STANDIN_OVERLAY=1

# What the movies did, from a transcript: player 1 is the main form's, player 2 the form
# made at run time.
summarise() {
  awk -F'\t' '
    function readable(t) {
      gsub(/!\}\}v\{\}!/, " ", t); gsub(/<\{!v!\}>/, ", ", t); gsub(/<\{v\}>/, "=", t)
      gsub(/&quot;/, "\"", t); sub(/^<string>/, "", t); sub(/<\/string>$/, "", t)
      return t
    }
    $2 == "load" {
      n = split($3, parts, /[\\\/]/); name = parts[n]
      if ($3 ~ /FromMemory/) name = "its movie from memory"
      else if (name ~ /^~swd[0-9]+\.swf$/) name = "the glue movie " name
      else if (name ~ /^~swd[0-9]+\.dat$/) name = "its movie behind the glue movie, " name
      printf "  player %s loaded %s (SWF version %s)\n", $1, name, $4
    }
    $2 == "property" && $3 == "FlashVars" { printf "  player %s was handed the FlashVars %s\n", $1, $4 }
    $2 == "reply" && $3 == "kel.hasEI" { printf "  player %s probed the bridge (kel.hasEI -> %s)\n", $1, readable($4) }
    $2 == "reply" && $3 == "kel.initialise" { printf "  player %s read the API manifest (kel.initialise)\n", $1 }
    $2 == "reply" && $3 !~ /^kel\.(hasEI|initialise|initforms|initppsv)$/ { printf "  player %s called %s -> %s\n", $1, $3, readable($4) }
    $2 == "variable" && $4 ~ /^kel\.__dispatchEvent/ { printf "  player %s heard %s\n", $1, readable(substr($4, 20)) }
    $2 == "timeout" { printf "  player %s waited in vain for %s\n", $1, $3 }
  ' "$1"
}

say "running it on display $display, in $out/run"
cd "$out/run"
"$root/tools/wine-run" "$out/hello.exe" &
runner=$!

# Screenshots at two moments of the main form's movie (player 1): soon after its timer's
# first events, and at the stop of that timer, after which the movie waits a little and ends
# the projector.
seen() { [[ -f $transcript ]] && grep -qF "$1" "$transcript"; }
deadline=$((SECONDS + timeout))
wait_for() {
  while ! seen "$1" && kill -0 "$runner" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.1; done
  seen "$1"
}
screenshot() {
  sleep 0.3  # the event's repaint
  if import -display "$display" -window root "$out/$1" 2>/dev/null; then say "screenshot saved to $out/$1 ($2)"; fi
}
if wait_for $'1\tvariable\tkel.__callFunction\tkel.__dispatchEvent!}}v{}!Timer1!}}v{}!Application.Timer!}}v{}!!}}v{}!count<{v}>1'; then
  screenshot hello-early.png "early, while the timers count"
fi
if wait_for $'1\treply\tkel.Application.Timer.stop'; then
  screenshot hello.png "the timer stopped"
  titles=$( (DISPLAY=$display xdotool search --onlyvisible --name '.' getwindowname %@ 2>/dev/null || true) | sort -u | paste -sd '|' -)
  say "windows on screen: ${titles//|/, }"
else
  say "the movie did not get as far as stopping its timer"
fi

# The movie ends the projector by itself; a demo that hangs is closed as a user would
# (WM_CLOSE to its windows) and then ended.
ended_by=itself
for _ in $(seq 1 150); do
  kill -0 "$runner" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$runner" 2>/dev/null; then
  ended_by="being closed"
  WINEDEBUG=-all DISPLAY=$display wine taskkill /im hello.exe >/dev/null 2>&1 || true
  for _ in $(seq 1 100); do
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.1
  done
fi
if kill -0 "$runner" 2>/dev/null; then
  kill "$runner" 2>/dev/null || true
  wait "$runner" 2>/dev/null || true
  code=killed
  say "the projector did not end and was killed"
else
  set +e
  wait "$runner"
  code=$?
  set -e
  say "the projector ended by $ended_by with exit code $code"
fi

if [[ -f $transcript ]]; then
  say "what the movies did (full transcript in $transcript):"
  summarise "$transcript"
fi
if [[ -f $out/run/second.swf ]]; then
  say "second.swf was extracted from the payload into $out/run ($(stat -c %s "$out/run/second.swf") bytes)"
fi

# The same application in ActionScript 2: it too ends the projector by itself.
transcript_as2=$out/transcript-as2.txt
export KELVORN_TRANSCRIPT="Z:${transcript_as2//\//\\}"
say "running hello-as2.exe, the same application in ActionScript 2"
rm -f "$out/run/second.swf"
"$root/tools/wine-run" "$out/hello-as2.exe" &
runner=$!
as2_deadline=$((SECONDS + timeout))
while kill -0 "$runner" 2>/dev/null && ((SECONDS < as2_deadline)); do sleep 0.1; done
if kill -0 "$runner" 2>/dev/null; then
  WINEDEBUG=-all DISPLAY=$display wine taskkill /im hello-as2.exe >/dev/null 2>&1 || true
  sleep 2
  kill "$runner" 2>/dev/null || true
  wait "$runner" 2>/dev/null || true
  code_as2=killed
  say "hello-as2.exe did not end by itself"
else
  set +e
  wait "$runner"
  code_as2=$?
  set -e
  say "hello-as2.exe ended by itself with exit code $code_as2"
fi
if [[ -f $transcript_as2 ]]; then
  say "what its movies did (full transcript in $transcript_as2):"
  summarise "$transcript_as2"
fi

[[ $code == 0 && $ended_by == itself && -f $out/hello.png && $code_as2 == 0 ]]
