// One line per figure of a benchmark, which tools/bench.sh gathers into the table that ends
// make bench: what is measured, its value, the baseline measured in the same run, their
// ratio and the goal. The ratio is what a noisy machine leaves comparable between runs.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace kelvorn::bench {

// printf into a string: the value and baseline columns carry their units.
inline std::string text(const char* format, ...) {
    char buffer[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    return buffer;
}

// Tab-separated, behind the word "figure", so that the gathering needs no parsing of the
// benchmarks' own output.
inline void printFigure(const std::string& figure, const std::string& value, const std::string& baseline,
                        double ratio, const std::string& goal) {
    std::printf("figure\t%s\t%s\t%s\t%.2f\t%s\n", figure.c_str(), value.c_str(), baseline.c_str(), ratio,
                goal.c_str());
    std::fflush(stdout);
}

}  // namespace kelvorn::bench
