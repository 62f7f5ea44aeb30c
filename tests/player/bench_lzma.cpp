// Decoding an LZMA-compressed ("ZWS") movie body of 8 MiB with the player's own decoder,
// against liblzma decoding the same stream in the same run.
#include <benchmark/benchmark.h>

#include <random>

#include "player/lzma_decoder.h"
#include "tests/player/lzma_reference.h"
#include "tests/player/swf_builder.h"
#include "tests/support/bench_figures.h"
#include "tests/support/bench_reporter.h"

using namespace kelvorn::player;
using namespace kelvorn::player::testing;

namespace {

// Shapes placed over frames, with a lossless-bitmap-like run of noise every so often: what
// a movie's tags look like to a compressor.
std::vector<uint8_t> movieLikeBody() {
    // The fixed seed makes every run build the same body, and so the same compressed stream for
    // both decoders.
    std::mt19937 g(3);
    std::vector<uint8_t> body;
    // Grows until the body reaches 8 MiB (8 << 20 = 8,388,608 bytes), so the last round may
    // overshoot; the id wraps from 60000 back to 1 and never reaches 0.
    for (uint16_t id = 1; body.size() < (8u << 20); id = static_cast<uint16_t>(id % 60000 + 1)) {
        for (const auto& t : {rectangleShape(id, 20 * (g() % 400), 20 * (g() % 300), g()),
                              place2(static_cast<uint16_t>(1 + id % 50), id, static_cast<int32_t>(g() % 8000),
                                     static_cast<int32_t>(g() % 6000)),
                              showFrame()})
            body.insert(body.end(), t.begin(), t.end());
        // Every 64th id adds 2048 random bytes, a stretch the encoder cannot shrink, among the
        // repetitive tag bytes.
        if (id % 64 == 0)
            for (int i = 0; i < 2048; ++i) body.push_back(static_cast<uint8_t>(g()));
    }
    return body;
}

// Built on first call and then shared by the encoder, both benchmarks and main.
const std::vector<uint8_t>& body() {
    static const std::vector<uint8_t> b = movieLikeBody();
    return b;
}

const LzmaEncoded& encoded() {
    static const LzmaEncoded e = lzmaEncode(body(), {.dictionarySize = 8u << 20});
    return e;
}

void BM_LzmaOwn(benchmark::State& state) {
    // The properties are parsed once, outside the timed loop.
    const auto properties = *readLzmaProperties(encoded().properties);
    for (auto _ : state) {
        std::vector<uint8_t> out;
        const LzmaResult r = decodeLzma(properties, encoded().coded, body().size(), out);
        // The comparison with the body runs inside the timed loop, so it counts in this
        // benchmark's time; liblzma's output is only checked for presence.
        if (!r.ok() || out != body()) state.SkipWithError("decoded wrongly");
        benchmark::DoNotOptimize(out);
    }
    // Throughput counts decoded bytes, not compressed ones.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body().size()));
}

void BM_LzmaLiblzma(benchmark::State& state) {
    for (auto _ : state) {
        auto out = lzmaReferenceDecode(encoded().properties, encoded().coded.data(), encoded().coded.size(), body().size());
        if (!out) state.SkipWithError("liblzma refused the stream");
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body().size()));
}

BENCHMARK(BM_LzmaOwn)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LzmaLiblzma)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    encoded();  // the slow encoding stays out of the timings
    kelvorn::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double own = reporter.cpuSecondsPerIteration("BM_LzmaOwn");
    const double reference = reporter.cpuSecondsPerIteration("BM_LzmaLiblzma");
    if (own > 0 && reference > 0) {
        // Decimal megabytes: 8,388,608 bytes give 8.39 MB, so 0.02 s per decode prints 419 MB/s;
        // the last figure is this decoder's time over liblzma's, with a target of at most 2.
        const double mb = static_cast<double>(body().size()) / 1e6;
        kelvorn::bench::printFigure("LZMA movie body decoded, 8 MiB", kelvorn::bench::text("%.0f MB/s", mb / own),
                                    kelvorn::bench::text("%.0f MB/s liblzma", mb / reference), own / reference,
                                    "<= 2");
    }
    benchmark::Shutdown();
    return 0;
}
