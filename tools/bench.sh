#!/usr/bin/env bash
# Runs every benchmark program of a build: bin/bench_* of the build folder given as $1
# (make bench passes the release build, then the win32 build, whose programs run under
# Wine). Areas add benchmarks by naming them bench_*.
set -euo pipefail

build=${1:?usage: tools/bench.sh BUILD_DIR}
shopt -s nullglob
programs=("$build"/bin/bench_*)
if ((${#programs[@]} == 0)); then
  echo "bench: no bench_* programs in $build/bin (configure with -DKELVORN_BENCH=ON)" >&2
  exit 1
fi

status=0
for program in "${programs[@]}"; do
  [[ -x "$program" && ! -d "$program" ]] || continue
  echo "== $(basename "$program")"
  if [[ "$program" == *.exe ]]; then
    "$(dirname "$0")/wine-run" "$program" --benchmark_counters_tabular=true || status=1
  else
    "$program" --benchmark_counters_tabular=true || status=1
  fi
done
exit $status
