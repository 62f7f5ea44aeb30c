// A 64 MiB movie delivered from memory to the stand-in player (FHM_LOAD_MOVIE_FROM_MEMORY,
// which returns once the player has all the bytes), against copying the same bytes into a
// fresh buffer with memcpy. Five runs each; prints the best times and their ratio.
// Run under Wine: tools/wine-run build/<dir>/bin/bench_moviememory.exe
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "flashhost/messages.h"
#include "host_fixture.h"
#include "tests/support/bench_figures.h"

using namespace kelvorn::flash;
using namespace kelvorn::testing;

namespace {

// A valid movie of about size bytes: a small one with one long tag of filler in its frame.
std::string bigMovie(size_t size) {
    std::string movie = makeSwf(9, 100, 100, "");
    const size_t filler = size - movie.size() - 6;
    std::string tag;
    const uint16_t header = static_cast<uint16_t>((77 << 6) | 0x3F);  // Metadata, long form
    tag += static_cast<char>(header & 0xFF);
    tag += static_cast<char>(header >> 8);
    for (int i = 0; i < 4; ++i) tag += static_cast<char>((filler >> (8 * i)) & 0xFF);
    tag.append(filler, '\0');
    for (size_t i = 0; i < filler; i += 4096) tag[6 + i] = static_cast<char>(i >> 12);
    movie.insert(movie.size() - 4, tag);  // before ShowFrame and End
    const uint32_t total = static_cast<uint32_t>(movie.size());
    for (int i = 0; i < 4; ++i) movie[4 + i] = static_cast<char>((total >> (8 * i)) & 0xFF);
    return movie;
}

double seconds(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency) {
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main() {
    SetEnvironmentVariableW(L"KELVORN_TRANSCRIPT", nullptr);
    if (!standinModule()) {
        std::fprintf(stderr, "bench_moviememory: the stand-in player did not load\n");
        return 1;
    }
    constexpr size_t kSize = 64u << 20;
    const std::string movie = bigMovie(kSize);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);

    HostWindow host(0, 0, 200, 200, RGB(0, 0, 0));
    host.recordAll = false;
    // Each run copies, then loads: both sides of a run see the same load of the machine.
    std::vector<double> copies, loads;
    for (int run = 0; run < 5; ++run) {
        LARGE_INTEGER a, b;
        QueryPerformanceCounter(&a);
        std::unique_ptr<char[]> copy(new char[movie.size()]);
        std::memcpy(copy.get(), movie.data(), movie.size());
        QueryPerformanceCounter(&b);
        volatile char sink = copy[movie.size() / 2];
        (void)sink;
        copy.reset();
        copies.push_back(seconds(a, b, frequency));

        HWND control = createControlWindow(standinModule(), 0, L"", WS_CHILD | WS_VISIBLE, 0, 0, 200, 200,
                                           host.handle(), reinterpret_cast<HMENU>(1), nullptr, nullptr);
        MovieFromMemoryBlock block{movie.data(), static_cast<LONG>(movie.size())};
        QueryPerformanceCounter(&a);
        const LRESULT loaded = SendMessageW(control, FHM_LOAD_MOVIE_FROM_MEMORY, 0, reinterpret_cast<LPARAM>(&block));
        QueryPerformanceCounter(&b);
        {
            N1Block percent{0, E_FAIL};
            SendMessageW(control, FHM_PERCENT_LOADED, 0, reinterpret_cast<LPARAM>(&percent));
            if (loaded != 1 || percent.value != 100) {
                std::fprintf(stderr, "bench_moviememory: the movie did not arrive (%ld, %ld%%)\n",
                             static_cast<long>(loaded), static_cast<long>(percent.value));
                return 1;
            }
        }
        loads.push_back(seconds(a, b, frequency));
        DestroyWindow(control);
        pumpFor(50);
    }
    std::sort(copies.begin(), copies.end());
    std::sort(loads.begin(), loads.end());
    std::printf("64 MiB movie from memory: best %.1f ms, median %.1f ms; memcpy into a fresh buffer: best %.1f ms, "
                "median %.1f ms; ratio (best) %.2fx, (median) %.2fx\n",
                loads.front() * 1e3, loads[2] * 1e3, copies.front() * 1e3, copies[2] * 1e3,
                loads.front() / copies.front(), loads[2] / copies[2]);
    kelvorn::bench::printFigure("movie from memory, 64 MiB", kelvorn::bench::text("%.1f ms", loads[2] * 1e3),
                                kelvorn::bench::text("%.1f ms memcpy", copies[2] * 1e3), loads[2] / copies[2],
                                "<= 1.5");
    return 0;
}
