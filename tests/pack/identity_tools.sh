#!/usr/bin/env bash
# A project's identity on the real runtime, checked with the tools that read executables:
# both builds of kelvorn-pack give the same projector (but for the payload's random IVs),
# binutils reads it, icoutils finds the project's icon and player in it, osslsigncode signs
# and verifies it and the signed projector still runs; bad players and a version text
# holding the payload marker are refused by both builds, naming the field.
#   identity_tools.sh PACK PACK_EXE WINE_RUN RUNTIME FIXTURES SOURCE WORK
set -euo pipefail
pack=$1 pack_exe=$2 wine_run=$3 runtime=$4 fixtures=$5 source=$6 work=$7

rm -rf "$work"
mkdir -p "$work"
cd "$work"
cp "$runtime" runtime.exe
cp "$source/identity.json" "$source/identity.ico" "$source/amd64.dll" "$source/not-a-player.txt" .
cp "$fixtures/identity.swf" "$fixtures/dpi_probe.kex" "$fixtures/fixture-player.dll" .

fail() { echo "FAILED: $*" >&2; exit 1; }
# Runs a projector, whose movie asks the probe module and ends it, and checks that it played.
plays() {
  local transcript="$work/$1.txt"
  KELVORN_TRANSCRIPT="Z:${transcript//\//\\}" timeout 60 "$wine_run" "./$1" || fail "$1 exit code $?"
  grep -q "awareness" "$transcript" || fail "$1 did not play: $(cat "$transcript" 2>/dev/null)"
}
marker_at() { grep -obUaP '\x14\x09\x13\x49\x49\x13\x09\x14' "$1" | head -n1 | cut -d: -f1; }

"$pack" build identity.json -o linux.exe --runtime runtime.exe
"$wine_run" "$pack_exe" build identity.json -o windows.exe --runtime runtime.exe

# The same runtime part, byte for byte; the payloads read the same.
marker=$(marker_at linux.exe)
[[ -n "$marker" && "$marker" == "$(marker_at windows.exe)" ]] || fail "payload marker at ${marker:-none} and $(marker_at windows.exe)"
cmp -n "$marker" linux.exe windows.exe || fail "runtime parts differ"
"$pack" dump linux.exe --show-secrets >linux.json
"$pack" dump windows.exe --show-secrets >windows.json
"$wine_run" "$pack_exe" dump windows.exe --show-secrets >windows-by-windows.json
cmp linux.json windows.json || fail "dumps of both tools' projectors differ"
cmp linux.json windows-by-windows.json || fail "the Windows tool's dump differs"
grep -q '"commonControls": true' linux.json || fail "no manifest in the dump: $(cat linux.json)"
plays windows.exe

# binutils reads the edited file without complaint, and the runtime part alone (all before
# the first marker) is the whole edited runtime: the marker is nowhere inside it.
i686-w64-mingw32-objdump -x linux.exe >/dev/null 2>objdump.err
[[ ! -s objdump.err ]] || fail "objdump: $(cat objdump.err)"
head -c "$marker" linux.exe >runtime-part.exe
i686-w64-mingw32-objdump -x runtime-part.exe >runtime-part.txt 2>objdump.err
[[ ! -s objdump.err ]] || fail "objdump on the runtime part: $(cat objdump.err)"
image_end=0
while read -r _ _ size _ _ offset _; do
  if ((0x$offset + 0x$size > image_end)); then image_end=$((0x$offset + 0x$size)); fi
done < <(grep -E '^ *[0-9]+ \.' runtime-part.txt)
((image_end > 0 && image_end <= marker)) || fail "sections end at $image_end, the payload marker is at $marker"

# icoutils: the icon group is the project's icon file, every size; BIN 135 the player.
wrestool -x --type=14 --name=107 linux.exe >icon.ico
[[ "$(icotool -l icon.ico)" == "$(icotool -l identity.ico)" ]] || fail "icon sizes: $(icotool -l icon.ico)"
mkdir from-file from-projector
icotool -x -o from-file identity.ico
icotool -x -o from-projector icon.ico
[[ $(ls from-file | wc -l) == 4 ]] || fail "icotool extracted $(ls from-file)"
for image in from-file/*; do
  cmp "$image" "from-projector/$(basename "$image" | sed 's/^identity/icon/')" || fail "icon image $image differs"
done
wrestool -x --raw --type=BIN --name=135 linux.exe >player.dll
cmp player.dll fixture-player.dll || fail "BIN 135 is not the project's player"

# Signed with a certificate of our own: verified, the payload intact, and it still runs.
openssl req -x509 -newkey rsa:2048 -keyout key.pem -out cert.pem -days 2 -nodes -subj "/CN=Kelvorn test" 2>/dev/null
echo "pfx password" >password.txt
openssl pkcs12 -export -inkey key.pem -in cert.pem -out cert.pfx -passout file:password.txt
"$pack" build identity.json -o signed.exe --runtime runtime.exe --sign cert.pfx --password-file password.txt
osslsigncode verify -CAfile cert.pem -in signed.exe >verify.txt 2>&1 || fail "osslsigncode verify: $(cat verify.txt)"
"$pack" dump signed.exe --show-secrets >signed.json
cmp linux.json signed.json || fail "the signed projector's dump differs"
plays signed.exe

# A wrong password leaves no projector behind.
echo "wrong" >wrong.txt
if "$pack" build identity.json -o unsigned.exe --runtime runtime.exe --sign cert.pfx --password-file wrong.txt 2>err.txt; then
  fail "signing with a wrong password succeeded"
fi
grep -q "cannot sign" err.txt || fail "wrong password: $(cat err.txt)"
[[ -z "$(ls unsigned.exe* 2>/dev/null)" ]] || fail "left behind: $(ls unsigned.exe*)"

# Refused by both builds, naming the file and field.
refused() {  # refused NAME JSON-SED EXPECTED
  sed "$2" identity.json >"$1.json"
  for tool in native windows; do
    if [[ $tool == native ]]; then run=("$pack"); else run=("$wine_run" "$pack_exe"); fi
    if "${run[@]}" build "$1.json" -o "$1.exe" --runtime runtime.exe 2>"$1.err"; then fail "$1 accepted by the $tool tool"; fi
    grep -qF "$3" "$1.err" || fail "$1 ($tool): $(cat "$1.err")"
    [[ -z "$(ls "$1".exe* 2>/dev/null)" ]] || fail "$1 ($tool) left an output behind"
  done
}
refused text 's/"fixture-player.dll"/"not-a-player.txt"/' '.json: player: "'
refused amd64 's/"fixture-player.dll"/"amd64.dll"/' 'player: "amd64.dll": not a 32-bit DLL'
refused marker 's/"Ωmega"/"\\u0914\\u4913\\u1349\\u1409"/' 'versionInfo: holds the payload marker'
echo "identity tools: all checks passed"
rm -rf "$work"
