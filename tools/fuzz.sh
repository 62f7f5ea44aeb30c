#!/bin/sh
# Fuzz campaigns: every fuzzer of the native build (the CTest tests labelled "fuzz") for
# MINUTES minutes each, from its seed corpus, one after the other.
#
#   make fuzz MINUTES=30        # or: MINUTES=5 tools/fuzz.sh build/native
#   FUZZERS=payload tools/fuzz.sh  # only the fuzzers whose names match
#
# Prints one line per fuzzer with its runs and ends non-zero when any fuzzer found
# something. A finding (crash-*, leak-*, timeout-*, oom-* input) is kept in
# <build>/fuzz-findings/<fuzzer>/: add it to that fuzzer's seeds as a regression case once
# the fault is mended. The report is also written to <build>/fuzz-report.txt.
set -eu
build=${1:-build/native}
minutes=${MINUTES:-30}
cd "$build"
ctest -L fuzz -R "${FUZZERS:-.}" --show-only=json-v1 > fuzz-tests.json
exec python3 - "$minutes" <<'PY'
import json, os, re, subprocess, sys, time
minutes = int(sys.argv[1])
tests = json.load(open("fuzz-tests.json"))["tests"]
report, failed = [], False
for test in tests:
    name = test["name"]
    environment = dict(os.environ, KELVORN_FUZZ_SECONDS=str(minutes * 60))
    for prop in test.get("properties", []):
        if prop["name"] == "ENVIRONMENT":
            for entry in prop["value"]:
                key, _, value = entry.partition("=")
                environment[key] = value
    findings = os.path.abspath(os.path.join("fuzz-findings", name))
    os.makedirs(findings, exist_ok=True)
    started = time.time()
    run = subprocess.run(test["command"], cwd=findings, env=environment,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
    runs = re.findall(r"stat::number_of_executed_units:\s*(\d+)", run.stdout)
    kept = sorted(f for f in os.listdir(findings) if re.match(r"(crash|leak|timeout|oom|slow-unit)-", f))
    outcome = "ok" if run.returncode == 0 and not kept else "FINDING"
    if outcome == "ok" and not os.listdir(findings):
        os.rmdir(findings)
    failed = failed or outcome != "ok"
    line = "%-20s %8.1f min %12s runs  %s%s" % (name, (time.time() - started) / 60, runs[-1] if runs else "?",
                                                 outcome, (" " + ", ".join(kept)) if kept else "")
    print(line, flush=True)
    if outcome != "ok":
        with open(os.path.join(findings, "output.txt"), "w") as out:
            out.write(run.stdout)
    report.append(line)
with open("fuzz-report.txt", "w") as out:
    out.write("fuzz campaigns of %d minutes each\n" % minutes)
    out.write("\n".join(report) + "\n")
sys.exit(1 if failed else 0)
PY
