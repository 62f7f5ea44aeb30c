// Reading a 10 MB movie: 20,000 shapes with gradients and strokes, each placed and moved
// over the frames, as a large animation would be. Target: 50 ms. Beside it, in the same
// run: one pass copying and checksumming the same bytes (what no reader can beat), and
// building every shape's paths, the work a reader leaves to the shapes' first drawing.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>

#include "player/stage.h"
#include "tests/player/swf_builder.h"
#include "tests/support/bench_figures.h"
#include "tests/support/bench_reporter.h"

using namespace kelvorn::player;
using namespace kelvorn::player::testing;

namespace {

// Builds tag 32 for one square shape of side size: bounds 0..size, one gradient fill and one
// 40-wide black line style, outlined by curves and lines.
std::vector<uint8_t> gradientShape(uint16_t id, int size) {
    SwfWriter body;
    body.u16(id).rect(0, size, 0, size).u8(1);
    // Fill type 0x10 with a 0.01-scale matrix centred on the square and three stops at ratios 0,
    // 128 and 255.
    body.u8(0x10).matrix(size / 2, size / 2, 0.01, 0.01).u8(3).u8(0).rgba(0xFF0000FF).u8(128).rgba(0x00FF00FF)
        .u8(255).rgba(0x0000FFFF);
    body.u8(1).u16(40).rgba(0x000000FF);
    ShapeRecords records(1, 1);
    records.moveStyle(0, 0, -1, 1, 1);
    // Each curve moves x by size/80 twice while y goes up and back down, so 40 curves cover x =
    // size, and the three lines go down, left and up to the start; for size 2000, 40 × (25 + 25) =
    // 2000.
    for (int i = 0; i < 40; ++i) records.curveTo(size / 80, size / 40, size / 80, -size / 40);
    records.lineTo(0, size).lineTo(-size, 0).lineTo(0, -size);
    body.bytes(records.end());
    return tag(32, body.take());
}

std::vector<uint8_t> largeMovie() {
    std::vector<std::vector<uint8_t>> tags;
    size_t total = 0;
    uint16_t id = 1;
    // Only shape tags count toward the 10 MiB; ids stop before 60000 if that comes first.
    while (total < (10u << 20) && id < 60000) {
        // Sizes run from 80 × 25 = 2000 to 80 × 31 = 2480.
        tags.push_back(gradientShape(id, 80 * (25 + id % 7)));  // closed: a multiple of the curves' step
        total += tags.back().size();
        // After every 100th shape, depths 1 to 20 take the 20 shapes before it (id − 1 down to id
        // − 20), then a frame ends.
        if (id % 100 == 0) {
            for (uint16_t d = 1; d <= 20; ++d) tags.push_back(place2(d, static_cast<uint16_t>(id - d), d * 100, d * 50, false));
            tags.push_back(showFrame());
        }
        ++id;
    }
    return movie(tags);
}

const std::vector<uint8_t>& tenMegabyteMovie() {
    static const std::vector<uint8_t> bytes = largeMovie();
    return bytes;
}

void BM_BaselineCopyAndCrc(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = tenMegabyteMovie();
    // The target buffer is allocated once, so each iteration times only the copy and the zlib
    // CRC-32 over it.
    std::vector<uint8_t> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(crc32(0, copy.data(), static_cast<uInt>(copy.size())));
    }
}
BENCHMARK(BM_BaselineCopyAndCrc)->Unit(benchmark::kMillisecond);

void BM_ReadTenMegabyteMovie(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = tenMegabyteMovie();
    for (auto _ : state) {
        auto m = Movie::read(bytes);
        benchmark::DoNotOptimize(m);
    }
    state.counters["MB"] = static_cast<double>(bytes.size()) / (1 << 20);
}
BENCHMARK(BM_ReadTenMegabyteMovie)->Unit(benchmark::kMillisecond);

void BM_BuildEveryShapeOfTheMovie(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = tenMegabyteMovie();
    for (auto _ : state) {
        // Reading and freeing the movie are kept out of the timing, so only path building is
        // timed, each iteration on a freshly read movie.
        state.PauseTiming();
        auto m = Movie::read(bytes);
        state.ResumeTiming();
        size_t paths = 0;
        // Non-shape characters are skipped; summing path counts keeps the building from being
        // optimized away.
        for (const auto& [id, character] : m->characters)
            if (const Shape* shape = std::get_if<Shape>(&character)) paths += shape->paths().size();
        benchmark::DoNotOptimize(paths);
        state.PauseTiming();
        m.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildEveryShapeOfTheMovie)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    kelvorn::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double read = reporter.cpuSecondsPerIteration("BM_ReadTenMegabyteMovie");
    const double build = reporter.cpuSecondsPerIteration("BM_BuildEveryShapeOfTheMovie");
    const double copy = reporter.cpuSecondsPerIteration("BM_BaselineCopyAndCrc");
    using kelvorn::bench::printFigure, kelvorn::bench::text;
    // The ratio printed is read time over the copy-and-CRC time, how many baseline passes one read
    // costs.
    if (read > 0 && copy > 0) {
        printFigure("player: read a 10 MB movie of 22,000 shapes", text("%.1f ms", read * 1e3),
                    text("%.1f ms copy + CRC", copy * 1e3), read / copy, "<= 50 ms");
    }
    if (build > 0 && copy > 0) {
        printFigure("player: build every shape of it (first drawing)", text("%.0f ms", build * 1e3),
                    text("%.1f ms copy + CRC", copy * 1e3), build / copy, "-");
    }
    benchmark::Shutdown();
    return 0;
}
