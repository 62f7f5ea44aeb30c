// Reading a projector whose payload holds 256 MiB of embedded files, against reading
// the same file raw. Goal: the payload reading within 1.1 times the raw reading.
#include "payload/payload.h"
#include "payload/payload_writer.h"

#include "tests/support/bench_figures.h"
#include "tests/support/bench_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFileSize = 4u << 20;
constexpr std::size_t kFiles = 64;  // 256 MiB

// Made once per run and removed at exit.
const fs::path& projector() {
    struct File {
        fs::path path = fs::temp_directory_path() / ("kelvorn-bench-" + std::to_string(::getpid()) + ".exe");
        File() {
            kelvorn::ProjectorSettings settings;
            kelvorn::FormDefinition form;
            form.movie = kelvorn::ScrambledBlob::fromPlain({'F', 'W', 'S', 9}, kelvorn::BlobKind::Movie);
            settings.forms.push_back(form);
            for (std::size_t i = 0; i < kFiles; ++i) {
                std::vector<std::uint8_t> bytes(kFileSize);
                for (std::size_t j = 0; j < bytes.size(); ++j) bytes[j] = static_cast<std::uint8_t>(j * 31 + i);
                settings.embeddedFileTable[L"file" + std::to_wstring(i) + L".bin"] =
                    kelvorn::ScrambledBlob::fromPlain(std::move(bytes), kelvorn::BlobKind::File);
            }
            std::FILE* f = std::fopen(path.c_str(), "wb");
            std::vector<char> runtime(1 << 20, 'R');  // a runtime-sized prefix to search through
            runtime[0] = 'M';
            runtime[1] = 'Z';
            std::fwrite(runtime.data(), 1, runtime.size(), f);
            kelvorn::writePayload(settings, [&](std::span<const std::uint8_t> b) {
                return std::fwrite(b.data(), 1, b.size(), f) == b.size();
            });
            std::fclose(f);
        }
        ~File() { fs::remove(path); }
    };
    static File file;
    return file.path;
}

void BM_ReadRaw(benchmark::State& state) {
    const fs::path& path = projector();
    const auto size = fs::file_size(path);
    for (auto _ : state) {
        // Fresh, uninitialised memory, as the payload reading gets for its blocks, and
        // starting on a page as the file does: the raw read at its fastest. (Memory from
        // plain new starts a few bytes past a page, and reading into it takes about a
        // tenth longer.)
        struct AlignedDelete {
            void operator()(std::uint8_t* p) const { ::operator delete(p, std::align_val_t{4096}); }
        };
        std::unique_ptr<std::uint8_t, AlignedDelete> bytes(
            static_cast<std::uint8_t*>(::operator new(size, std::align_val_t{4096})));
        std::FILE* f = std::fopen(path.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(bytes.get(), 1, size, f));
        std::fclose(f);
        benchmark::DoNotOptimize(bytes.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_ReadPayload(benchmark::State& state) {
    const fs::path& path = projector();
    const auto size = fs::file_size(path);
    for (auto _ : state) {
        kelvorn::ProjectorSettings settings;
        if (!kelvorn::readPayload(path, settings)) state.SkipWithError("payload not read");
        benchmark::DoNotOptimize(settings.embeddedFileTable.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

BENCHMARK(BM_ReadRaw)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadPayload)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    kelvorn::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double payload = reporter.cpuSecondsPerIteration("BM_ReadPayload");
    const double raw = reporter.cpuSecondsPerIteration("BM_ReadRaw");
    if (payload > 0 && raw > 0) {
        kelvorn::bench::printFigure("payload read, 256 MiB of files", kelvorn::bench::text("%.0f ms", payload * 1e3),
                                    kelvorn::bench::text("%.0f ms raw read", raw * 1e3), payload / raw, "<= 1.1");
    }
    benchmark::Shutdown();
    return 0;
}
