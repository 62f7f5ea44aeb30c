#!/usr/bin/env bash
# The module template as a new author uses it: its one command builds greeter.kex, a
# projector carries it, and the projector's movie gets the answers of its methods.
#   template_test.sh SOURCE_DIR KELVORN_PACK RUNTIME MOVIE WORK_DIR
set -euo pipefail
source=$1 pack=$2 runtime=$3 movie=$4 work=$5
rm -rf "$work"
mkdir -p "$work"
"$source/examples/module-template/build.sh" "$work/build"
cp "$movie" "$work/template.swf"
cat > "$work/template.json" <<JSON
{ "runtimeModules": ["build/greeter.kex"],
  "forms": [{ "name": "main", "width": 200, "height": 150, "visible": true, "movie": "template.swf" }] }
JSON
"$pack" build "$work/template.json" -o "$work/template.exe" --runtime "$runtime"
"$pack" dump "$work/template.exe" | grep -q '"name": "greeter.kex"'

transcript="Z:$(printf '%s' "$work/transcript.txt" | tr / '\\')"
code=0
KELVORN_TRANSCRIPT=$transcript timeout 120 "$source/tools/wine-run" "$work/template.exe" || code=$?
fail() { echo "template_test: $1" >&2; cat "$work/transcript.txt" >&2 || true; exit 1; }
[[ $code == 7 ]] || fail "the projector ended with $code, not the movie's 7"
tab=$'\t'
grep -qF "reply${tab}kel.Greeter.hello${tab}<string>&quot;Hello, you!&quot;</string>" "$work/transcript.txt" || fail "hello"
grep -qF "reply${tab}kel.Greeter.add${tab}<string>42</string>" "$work/transcript.txt" || fail "add"
grep -qF "reply${tab}kel.Greeter.hello${tab}<string>{@q@error@q@:@q@badArgument@q@,@q@message@q@:@q@argument 1: missing@q@}</string>" \
  "$work/transcript.txt" || fail "hello without a name"
echo "template_test: greeter.kex built, packed and answering"
