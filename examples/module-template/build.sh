#!/usr/bin/env bash
# Builds greeter.kex with one command:
#   ./build.sh [OUTPUT_FOLDER]        (default: build/ beside this script)
# Needs cmake and the mingw-w64 i686 compiler (Debian: apt-get install cmake g++-mingw-w64-i686).
# KELVORN_SDK names the SDK folder (Kelvorn's include/) when this folder was moved away.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/build}
sdk=${KELVORN_SDK:-$here/../../include}
for tool in cmake i686-w64-mingw32-g++; do
  command -v "$tool" >/dev/null || { echo "build.sh: $tool is missing (apt-get install cmake g++-mingw-w64-i686)" >&2; exit 1; }
done
[[ -f "$sdk/KelvornSDKConfig.cmake" ]] || { echo "build.sh: no Kelvorn SDK in $sdk (set KELVORN_SDK)" >&2; exit 1; }
cmake -S "$here" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$here/toolchain-mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DKelvornSDK_DIR="$(cd "$sdk" && pwd)" >/dev/null
cmake --build "$out" >/dev/null
echo "$out/greeter.kex"
