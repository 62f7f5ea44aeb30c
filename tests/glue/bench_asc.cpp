// Compiling the glue movie's source, which every build does: parse, scope analysis, both
// code-generation passes and the SWF container.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "tools/asc/compiler.h"

namespace {

std::string glueSource() {
    // KELVORN_SOURCE_DIR is a compile-time macro; if the file cannot be opened, the source is
    // simply empty.
    std::ifstream in(std::string(KELVORN_SOURCE_DIR) + "/resources/glue/glue.as", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void CompileGlueMovie(benchmark::State& state) {
    const std::string source = glueSource();
    size_t bytes = 0;
    // Each iteration compiles and writes the movie from scratch; a failed compile stops the
    // benchmark with an error rather than timing a partial run.
    for (auto _ : state) {
        std::vector<uint8_t> actions;
        std::vector<kelvorn::asc::Diagnostic> errors;
        if (!kelvorn::asc::compileActions({"glue.as", source}, actions, errors)) {
            state.SkipWithError("the glue movie does not compile");
            return;
        }
        auto movie = kelvorn::asc::writeMovie({}, {actions});
        bytes = movie.size();
        benchmark::DoNotOptimize(movie.data());
    }
    // Throughput counts the source bytes of each iteration; movie_bytes gives the size of the last
    // movie written.
    state.SetBytesProcessed(int64_t(state.iterations() * source.size()));
    state.counters["movie_bytes"] = double(bytes);
}
BENCHMARK(CompileGlueMovie)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
