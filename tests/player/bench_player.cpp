// Reading a 10 MB movie: 20,000 shapes with gradients and strokes, each placed and moved
// over the frames, as a large animation would be. Target: 50 ms.
#include <benchmark/benchmark.h>

#include "player/stage.h"
#include "tests/player/swf_builder.h"

using namespace kelvorn::player;
using namespace kelvorn::player::testing;

namespace {

std::vector<uint8_t> gradientShape(uint16_t id, int size) {
    SwfWriter body;
    body.u16(id).rect(0, size, 0, size).u8(1);
    body.u8(0x10).matrix(size / 2, size / 2, 0.01, 0.01).u8(3).u8(0).rgba(0xFF0000FF).u8(128).rgba(0x00FF00FF)
        .u8(255).rgba(0x0000FFFF);
    body.u8(1).u16(40).rgba(0x000000FF);
    ShapeRecords records(1, 1);
    records.moveStyle(0, 0, -1, 1, 1);
    for (int i = 0; i < 40; ++i) records.curveTo(size / 80, size / 40, size / 80, -size / 40);
    records.lineTo(0, size).lineTo(-size, 0).lineTo(0, -size);
    body.bytes(records.end());
    return tag(32, body.take());
}

std::vector<uint8_t> largeMovie() {
    std::vector<std::vector<uint8_t>> tags;
    size_t total = 0;
    uint16_t id = 1;
    while (total < (10u << 20) && id < 60000) {
        tags.push_back(gradientShape(id, 80 * (25 + id % 7)));  // closed: a multiple of the curves' step
        total += tags.back().size();
        if (id % 100 == 0) {
            for (uint16_t d = 1; d <= 20; ++d) tags.push_back(place2(d, static_cast<uint16_t>(id - d), d * 100, d * 50, false));
            tags.push_back(showFrame());
        }
        ++id;
    }
    return movie(tags);
}

void BM_ReadTenMegabyteMovie(benchmark::State& state) {
    const std::vector<uint8_t> bytes = largeMovie();
    for (auto _ : state) {
        auto m = Movie::read(bytes);
        benchmark::DoNotOptimize(m);
    }
    state.counters["MB"] = static_cast<double>(bytes.size()) / (1 << 20);
}
BENCHMARK(BM_ReadTenMegabyteMovie)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
