#!/usr/bin/env bash
# Runs every benchmark program of a build: bin/bench_* of the build folder given as $1
# (make bench passes the release build, then the win32 build, whose programs run under
# Wine). Areas add benchmarks by naming them bench_*.
#
# A benchmark prints its figures as lines "figure<TAB>what<TAB>value<TAB>baseline<TAB>
# ratio<TAB>goal" (tests/support/bench_figures.h), the baseline measured in the same run.
# Those lines are left out of its own output and printed together at the end as one table;
# with KELVORN_BENCH_FIGURES=FILE they are appended to FILE instead, so that make bench can
# print one table for both builds (tools/bench.sh --table FILE).
set -euo pipefail

print_table() {
  local file=$1
  [[ -s "$file" ]] || return 0
  echo
  echo "== figures against their baselines measured in the same run"
  { printf 'figure\tfigure\tvalue\tbaseline\tratio\tgoal\n'; cat "$file"; } | awk -F '\t' '
    { rows[NR] = $0; for (i = 2; i <= NF; ++i) if (length($i) > width[i]) width[i] = length($i) }
    END { for (r = 1; r <= NR; ++r) {
            n = split(rows[r], field, "\t"); line = ""
            for (i = 2; i <= n; ++i) line = line sprintf(i < n ? "%-" width[i] "s  " : "%s", field[i])
            print line } }'
}

if [[ "${1:-}" == "--table" ]]; then
  print_table "${2:?usage: tools/bench.sh --table FILE}"
  exit 0
fi

build=${1:?usage: tools/bench.sh BUILD_DIR}
shopt -s nullglob
programs=("$build"/bin/bench_*)
if ((${#programs[@]} == 0)); then
  echo "bench: no bench_* programs in $build/bin (configure with -DKELVORN_BENCH=ON)" >&2
  exit 1
fi

output=$(mktemp)
own_table=
figures=${KELVORN_BENCH_FIGURES:-}
if [[ -z "$figures" ]]; then
  figures=$(mktemp)
  own_table=1
fi
trap 'rm -f "$output"; [[ -z "$own_table" ]] || rm -f "$figures"' EXIT

# The runtime's size without the player it carries, against a bare window program built
# with the same compiler and flags.
runtime=$build/bin/kelvorn.exe player=$build/bin/kelvorn-standin-player.dll bare=$build/bin/coldstart_bare_window.exe
if [[ -f "$runtime" && -f "$player" && -f "$bare" ]]; then
  own=$(($(stat -c %s "$runtime") - $(stat -c %s "$player")))
  bare_size=$(stat -c %s "$bare")
  awk -v own="$own" -v bare="$bare_size" 'BEGIN {
    printf "figure\truntime size without the player\t%.2f MiB\t%.2f MiB bare window\t%.2f\t<= 1 MiB\n",
           own / 1048576, bare / 1048576, own / bare }' >>"$figures"
fi

status=0
for program in "${programs[@]}"; do
  [[ -x "$program" && ! -d "$program" ]] || continue
  echo "== $(basename "$program")"
  # Into a file, not a pipe: a Wine program can hold a pipe open after it ends.
  if [[ "$program" == *.exe ]]; then
    "$(dirname "$0")/wine-run" "$program" --benchmark_counters_tabular=true >"$output" || status=1
  else
    "$program" --benchmark_counters_tabular=true >"$output" || status=1
  fi
  grep -v $'^figure\t' "$output" || true
  grep $'^figure\t' "$output" >>"$figures" || true
done
[[ -z "$own_table" ]] || print_table "$figures"
exit $status
