#!/usr/bin/env bash
# make demo: packs examples/hello with the authoring tool, runs the projector under Wine
# for a few seconds, takes a screenshot, closes it the way a user would (WM_CLOSE to its
# windows) and reports how it ended. Without a DISPLAY it runs on tools/wine-run's own
# Xvfb; the screenshot and the packed projector land in demo-out/.
#   KELVORN_DEMO_SECONDS   how long the projector runs before it is closed (default 6)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
dist=$root/dist
out=$root/demo-out
seconds=${KELVORN_DEMO_SECONDS:-6}
mkdir -p "$out"

# A display of the user's own when there is one, else the runner's Xvfb.
if [[ -n "${DISPLAY:-}" ]] && xdpyinfo -display "$DISPLAY" >/dev/null 2>&1; then
  export KELVORN_DISPLAY=$DISPLAY
fi
display=${KELVORN_DISPLAY:-:77}
export KELVORN_DISPLAY=$display
# The same prefix as the runner's, for closing the projector through it.
export WINEPREFIX=${WINEPREFIX:-$HOME/.cache/kelvorn/wine}

echo "demo: packing examples/hello"
"$dist/kelvorn-pack" build "$root/examples/hello/hello.json" -o "$out/hello.exe" --runtime "$dist/kelvorn.exe"
"$dist/kelvorn-pack" dump "$out/hello.exe" > "$out/hello-payload.json"
echo "demo: payload written to $out/hello.exe (shown in $out/hello-payload.json)"

echo "demo: running the projector on display $display for ${seconds}s"
cd "$out"
"$root/tools/wine-run" "$out/hello.exe" &
runner=$!
sleep "$seconds"

if import -display "$display" -window root "$out/hello.png" 2>/dev/null; then
  echo "demo: screenshot saved to $out/hello.png"
fi

status=running
if kill -0 "$runner" 2>/dev/null; then
  # Like clicking the close box: WM_CLOSE to the projector's windows.
  WINEDEBUG=-all DISPLAY=$display wine taskkill /im hello.exe >/dev/null 2>&1 || true
  for _ in $(seq 1 100); do
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.1
  done
fi
if kill -0 "$runner" 2>/dev/null; then
  kill "$runner" 2>/dev/null || true
  wait "$runner" 2>/dev/null || true
  status="did not close within 10 s and was ended"
else
  set +e
  wait "$runner"
  code=$?
  set -e
  status="exited with code $code"
fi
echo "demo: the projector $status"
