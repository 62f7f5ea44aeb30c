// A console reporter for Google Benchmark programs that also keeps each benchmark's CPU
// time per iteration, so that main can set a benchmark against its baseline from the same
// run (see bench_figures.h). CPU time, not wall time: on a shared machine the wall time of
// a single-threaded benchmark mostly measures the other processes.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace kelvorn::bench {

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    RecordingReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
                seconds_[run.benchmark_name()] = run.cpu_accumulated_time / static_cast<double>(run.iterations);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // CPU seconds per iteration of the named benchmark, whatever options its full name
    // carries after a "/"; 0 when it did not run.
    double cpuSecondsPerIteration(const std::string& name) const {
        for (const auto& [full, seconds] : seconds_) {
            if (full == name || full.rfind(name + "/", 0) == 0) return seconds;
        }
        return 0;
    }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace kelvorn::bench
