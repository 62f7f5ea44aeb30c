#!/usr/bin/env bash
# The Windows build of kelvorn-pack signs through signtool.exe when one is on the search
# path (here a stand-in that marks the file it signs): the tool signs the projector before
# it takes the output's name, a failure of the tool names it and shows what it printed, and
# neither way leaves the tool's log or a temporary file behind.
#   windows_signing.sh PACK_EXE WINE_RUN FAKE_SIGNTOOL WORK
set -euo pipefail
pack_exe=$1 wine_run=$2 fake_signtool=$3 work=$4

rm -rf "$work"
mkdir -p "$work"
cd "$work"
cp "$fake_signtool" signtool.exe
printf 'MZ the runtime stands here' >runtime.exe
printf 'FWS\x0a\x40\x00\x00\x00movie' >movie.swf
printf 'not a real certificate' >cert.pfx
printf 'pfx password\r\n' >password.txt
cat >project.json <<'JSON'
{ "title": "Signed", "forms": [ { "name": "main", "caption": "Signed", "x": 0, "y": 0, "width": 320,
  "height": 240, "visible": true, "movie": "movie.swf" } ] }
JSON

fail() { echo "FAILED: $*" >&2; exit 1; }
# Only the inputs, the signed projector and what this script wrote may stay. The tool's
# log may outlive the tool for a moment under Wine (its console holds it), so wait.
only_expected_files_left() {
  local expected="cert.pfx err.txt movie.swf password.txt project.json runtime.exe signed.exe signtool.exe"
  local left
  for _ in $(seq 100); do
    left=$(ls | sort | tr '\n' ' ' | sed 's/ $//')
    [[ "$left" == "$expected" ]] && return 0
    sleep 0.1
  done
  fail "left in the folder: $left"
}

"$wine_run" "$pack_exe" build project.json -o signed.exe --runtime runtime.exe --sign cert.pfx \
  --password-file password.txt 2>err.txt || fail "signing failed: $(cat err.txt)"
[[ "$(tail -c 14 signed.exe)" == "FAKE-SIGNATURE" ]] || fail "the projector was not signed"
[[ "$(head -c 26 signed.exe)" == "MZ the runtime stands here" ]] || fail "the runtime does not come first"

if FAKE_SIGNTOOL_FAIL=1 "$wine_run" "$pack_exe" build project.json -o unsigned.exe --runtime runtime.exe \
     --sign cert.pfx --password-file password.txt 2>err.txt; then
  fail "a failing signing tool was taken for success"
fi
grep -q "unsigned.exe: cannot sign the projector: signtool failed: fake signtool: \[sign\] \[/fd\] \[sha256\] \[/f\] \[cert.pfx\] \[/p\] \[pfx password\] \[unsigned.exe.tmp[0-9]*\]" err.txt ||
  fail "the tool's failure: $(cat err.txt)"
grep -q "fake signtool: a line on stderr" err.txt || fail "the tool's stderr is missing: $(cat err.txt)"
only_expected_files_left
echo "windows_signing: ok"
