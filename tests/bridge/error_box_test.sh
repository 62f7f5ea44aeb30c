#!/usr/bin/env bash
# The dispatcher's runtime errors as a person meets them: the probe sends a command for
# an unknown class or method, a "RUNTIME ERROR" box appears on the test display, and this
# script presses its OK button with the mouse. The probe reports what the box showed and
# the reply the movie got afterwards.
# Usage: error_box_test.sh WINE_RUN PROBE.exe
set -uo pipefail

wine_run=$1
probe=$2
export DISPLAY=${KELVORN_DISPLAY:-:77}
failures=0
passed=0
output=$(mktemp)
trap 'rm -f "$output"' EXIT

# Waits for the box, then clicks the middle of its only button: the box is centred on
# the screen and its OK button sits in the middle of its bottom row.
answer_box() {
    local window="" geometry x y width height
    for _ in $(seq 1 200); do
        window=$(xdotool search --onlyvisible --name '^RUNTIME ERROR$' 2>/dev/null | head -n 1)
        [[ -n "$window" ]] && break
        sleep 0.1
    done
    if [[ -z "$window" ]]; then
        echo "no RUNTIME ERROR window appeared"
        return 1
    fi
    sleep 0.3  # let the box finish drawing, as a person would
    eval "$(xdotool getwindowgeometry --shell "$window")"
    local button
    button=$(xdotool search --onlyvisible --name '^OK$' 2>/dev/null | head -n 1)
    if [[ -n "$button" ]]; then
        # The button is a window of its own under Wine: click its centre.
        eval "$(xdotool getwindowgeometry --shell "$button" | sed 's/^/B_/')"
        xdotool mousemove --sync $((B_X + B_WIDTH / 2)) $((B_Y + B_HEIGHT / 2)) click 1
    else
        xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT - 22)) click 1
    fi
}

run_case() {
    local command=$1 expected_text=$2
    "$wine_run" "$probe" "$command" >"$output" 2>&1 &
    local pid=$!
    answer_box
    local answered=$?
    local finished=1
    for _ in $(seq 1 100); do
        if ! kill -0 "$pid" 2>/dev/null; then finished=0; break; fi
        sleep 0.1
    done
    if ((finished != 0)); then
        echo "FAIL $command: the probe did not return after the box was answered"
        kill "$pid" 2>/dev/null
        failures=$((failures + 1))
        return
    fi
    wait "$pid"
    local status=$?
    sed -i 's/\r$//' "$output"
    local ok=1
    grep -qxF "box: $expected_text" "$output" || ok=0
    grep -qx "buttons: 1 OK" "$output" || ok=0
    grep -qx "icon: yes" "$output" || ok=0
    grep -qx "owner: desktop" "$output" || ok=0
    grep -qx "reply: \[\]" "$output" || ok=0
    if ((answered == 0 && status == 0 && ok == 1)); then
        echo "ok   $command"
        passed=$((passed + 1))
    else
        echo "FAIL $command (exit $status); the probe said:"
        sed 's/^/    /' "$output"
        failures=$((failures + 1))
    fi
}

run_case "kel.Nope.run" "Error: couldn't locate runtime module: kel.Nope"
run_case "kel.Probe.nope" "Error: couldn't locate method 'nope' in runtime module: kel.Probe"

# A known method answers without any box.
"$wine_run" "$probe" "kel.Probe.known" nobox >"$output" 2>&1
sed -i 's/\r$//' "$output"
if grep -qx "reply: \[&quot;known&quot;\]" "$output"; then
    echo "ok   kel.Probe.known"
    passed=$((passed + 1))
else
    echo "FAIL kel.Probe.known; the probe said:"
    sed 's/^/    /' "$output"
    failures=$((failures + 1))
fi

echo "$passed passed, $failures failed"
((failures == 0))
