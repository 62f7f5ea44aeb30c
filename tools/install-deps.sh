#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian machine; quick when all of
# it is already there. Run as root (the CI machine and the developers' machines are).
set -euo pipefail

packages=(
  build-essential cmake clang libclang-rt-14-dev python3
  g++-mingw-w64-i686 libz-mingw-w64-dev mingw-w64-tools
  libssl-dev zlib1g-dev liblzma-dev libgtest-dev libgmock-dev libbenchmark-dev googletest nlohmann-json3-dev
  wine wine32:i386 xvfb xdotool x11-utils imagemagick
  # reading projectors back (icons, resources) and signing them
  icoutils osslsigncode
  chromium
  # the reference comparison's third-party movies: Java 2D drawings written as SWF by the
  # FreeHEP SWF driver (and the libraries it needs), their text in a DejaVu font
  default-jdk-headless libfreehep-graphicsio-swf-java libfreehep-graphicsio-java
  libfreehep-graphics2d-java libfreehep-graphicsbase-java libfreehep-io-java libfreehep-util-java
  fonts-dejavu-core
  # the movie-side library (AVM2 SWF and SWC output)
  haxe
  # printing tests: a CUPS queue that writes PDF files, read back with pdftotext; 32-bit
  # Wine reaches CUPS through the i386 libcups (only a recommendation of libwine)
  cups printer-driver-cups-pdf poppler-utils libcups2:i386
  # the size report of make dist and the cold-start benchmark
  python3
  # the size check measures functions by their extents in universal-ctags' tags
  universal-ctags
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Node.js comes with the machine image; Debian's own nodejs conflicts with it.
if ! command -v npm >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -q nodejs npm
fi

root=$(cd "$(dirname "$0")/.." && pwd)

# The SQLite source that modules/sqlite compiles into sqlite.kex: only the package's
# files are wanted, so its install scripts (a Node binding) never run.
sqlite="$root/modules/sqlite"
if [[ -f "$sqlite/package.json" && ( ! -d "$sqlite/node_modules" || "$sqlite/package.json" -nt "$sqlite/node_modules/.package-lock.json" ) ]]; then
  (cd "$sqlite" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error && touch node_modules/.package-lock.json)
fi

# npm packages of the tests in a real AVM1 player (Ruffle in Chromium) and of the picture
# comparison (with small movies other packages carry, drawn by both players); installed again when package.json names something newer than the install.
glue="$root/tests/glue"
if [[ -f "$glue/package.json" && ( ! -d "$glue/node_modules" || "$glue/package.json" -nt "$glue/node_modules/.package-lock.json" ) ]]; then
  (cd "$glue" && npm install --no-audit --no-fund --loglevel=error && touch node_modules/.package-lock.json)
fi
