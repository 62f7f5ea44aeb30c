# Kelvorn: the two commands of the README and what they stand on.
#   make demo   builds everything, builds and packs examples/hello and runs it under Wine
#   make test   builds everything and runs every test suite
# Each target installs what is missing on a fresh Debian machine first.

JOBS     ?= $(shell nproc)
ROOT     := $(CURDIR)
RELEASE  := build/release
SANITIZE := build/native
WIN32    := build/win32
DIST     := dist

.PHONY: all deps release native win32 dist test test-native test-win32 demo bench fuzz soak clean

all: dist

deps:
	@tools/install-deps.sh

# Native, optimised: the authoring tool and the build-time tools, and the benchmarks.
release: deps
	@cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -Wno-dev >/dev/null
	@cmake --build $(RELEASE) -j $(JOBS)

# Native with AddressSanitizer, UBSan and the libFuzzer targets (clang).
native: deps
	@CC=clang CXX=clang++ cmake -S . -B $(SANITIZE) -DCMAKE_BUILD_TYPE=Debug \
	  -DKELVORN_SANITIZE=ON -DKELVORN_FUZZ=ON -DKELVORN_BENCH=OFF -Wno-dev >/dev/null
	@cmake --build $(SANITIZE) -j $(JOBS)

# 32-bit Windows: the runtime, the stand-in player and the Windows tests.
win32: release
	@cmake -S . -B $(WIN32) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DKELVORN_NATIVE_TOOLS_DIR=$(ROOT)/$(RELEASE)/bin -Wno-dev --no-warn-unused-cli >/dev/null
	@cmake --build $(WIN32) -j $(JOBS)

dist: release win32
	@mkdir -p $(DIST)
	@for f in $(WIN32)/bin/kelvorn.exe $(WIN32)/bin/kelvorn-pack.exe $(RELEASE)/bin/kelvorn-pack $(RELEASE)/bin/kelvorn-asc; do \
	  if [ -f $$f ]; then cp $$f $(DIST)/; fi; done
	@# The movie-side library: the SWC and the Haxe library folder.
	@if [ -f $(RELEASE)/sdk/kelvorn.swc ]; then \
	  rm -rf $(DIST)/sdk && mkdir -p $(DIST)/sdk && cp $(RELEASE)/sdk/kelvorn.swc $(DIST)/sdk/ && \
	  cp -r sdk/haxe $(DIST)/sdk/haxe; fi
	@mkdir -p $(DIST)/modules && cp $(WIN32)/modules/*.kex $(DIST)/modules/
	@if [ -f $(WIN32)/bin/kelvorn.exe.debug ]; then cp $(WIN32)/bin/kelvorn.exe.debug $(DIST)/; fi
	@echo "dist: $$(ls $(DIST) | tr '\n' ' ')"
	@tools/size-report.py $(DIST)/kelvorn.exe $(WIN32)/bin/kelvorn-standin-player.dll

test-native: native
	@cd $(SANITIZE) && ctest --output-on-failure -j $(JOBS)

test-win32: dist
	@cd $(WIN32) && ctest --output-on-failure -LE soak

test: test-native test-win32

demo: dist
	@tools/demo.sh

# Native benchmarks, then the Windows ones (timers, events, the player host, the cold
# start of a projector against bare programs) under Wine.
# Every figure ends in one table, against its baseline from the same run.
bench: release win32
	@figures=$$(mktemp) && status=0 && \
	  { KELVORN_BENCH_FIGURES=$$figures tools/bench.sh $(RELEASE) || status=1; } && \
	  { KELVORN_BENCH_FIGURES=$$figures tools/bench.sh $(WIN32) || status=1; } && \
	  tools/bench.sh --table $$figures; rm -f $$figures; exit $$status

# Long runs under Wine, left out of make test: CYCLES start/stop cycles of projectors, and
# SOAK_MINUTES of timers and commands on a projector of ten forms.
CYCLES ?= 1000
SOAK_MINUTES ?= 10
soak: dist
	@cd $(WIN32) && KELVORN_SOAK_CYCLES=$(CYCLES) KELVORN_SOAK_SECONDS=$$(( $(SOAK_MINUTES) * 60 )) \
	  ctest --output-on-failure -V -L soak

# Fuzz campaigns of MINUTES minutes per fuzzer (tools/fuzz.sh); make test runs each briefly.
MINUTES ?= 30
fuzz: native
	@MINUTES=$(MINUTES) tools/fuzz.sh $(SANITIZE)

clean:
	rm -rf build $(DIST)
