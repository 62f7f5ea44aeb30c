// The stand-in playing a 550 x 400 animation of 200 shapes with gradients at 24 fps, every
// shape moving every frame: the share of one core the process uses over five seconds of
// playing (target: at most 25 %), and the time to draw a whole frame (target: p99 at most
// 10 ms). Run under Wine: tools/wine-run build/<dir>/bin/bench_player_frames.exe
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "flashhost/messages.h"
#include "host_fixture.h"
#include "tests/player/swf_builder.h"

using namespace kelvorn::flash;
using namespace kelvorn::testing;
using namespace kelvorn::player::testing;

namespace {

constexpr int kShapes = 200, kFrames = 48, kT = 20, kSamples = 10;

std::vector<uint8_t> gradientSquare(uint16_t id, int size, bool radial) {
    SwfWriter body;
    body.u16(id).rect(0, size * kT, 0, size * kT).u8(1);
    body.u8(radial ? 0x12 : 0x10).matrix(size * kT / 2, size * kT / 2, size * kT / 32768.0, size * kT / 32768.0);
    body.u8(3).u8(0).rgba(0xFF000080 | (id * 40u) << 8).u8(128).rgba(0xFFFF00C0).u8(255).rgba(0x0000FFFF).u8(0);
    body.bytes(ShapeRecords(1, 0).moveStyle(0, 0, -1, 1, -1).lineTo(size * kT, 0).lineTo(0, size * kT)
                   .lineTo(-size * kT, 0).lineTo(0, -size * kT).end());
    return tag(32, body.take());
}

std::vector<uint8_t> animation() {
    std::vector<std::vector<uint8_t>> tags;
    for (int i = 0; i < kShapes; ++i) tags.push_back(gradientSquare(static_cast<uint16_t>(i + 1), 30 + i % 40, i % 2));
    for (int frame = 0; frame < kFrames; ++frame) {
        for (int i = 0; i < kShapes; ++i) {
            const double a = (frame + i * 3) * 2 * 3.14159265 / kFrames;
            const int x = static_cast<int>((250 + 200 * std::cos(a + i)) * kT), y = static_cast<int>((180 + 150 * std::sin(a * 2 + i)) * kT);
            tags.push_back(place2(static_cast<uint16_t>(i + 1), frame ? 0 : static_cast<uint16_t>(i + 1), x, y, frame > 0));
        }
        tags.push_back(showFrame());
    }
    MovieOptions o;
    o.width = 550, o.height = 400, o.frameRate = 24;
    return movie(tags, o);
}

// Pumps for a time however busy the queue is: a player that cannot keep up keeps it full.
void playFor(DWORD milliseconds) {
    const DWORD start = GetTickCount();
    MSG msg;
    while (GetTickCount() - start < milliseconds) {
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        } else {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
    }
}

double cpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto value = [](FILETIME t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7; };
    return value(kernel) + value(user);
}

}  // namespace

int main() {
    if (!standinModule()) return 2;
    HostWindow host(0, 0, 600, 460, RGB(128, 128, 128));
    HWND control = createControlWindow(standinModule(), 0, L"", WS_CHILD | WS_VISIBLE, 0, 0, 550, 400, host.handle(),
                                       reinterpret_cast<HMENU>(1), nullptr, nullptr);
    const std::vector<uint8_t> swf = animation();
    const std::wstring path = writeTempFile(L"animation.swf", std::string(swf.begin(), swf.end()));
    S1InBlock put{path.c_str(), E_FAIL};
    SendMessageW(control, FHM_MOVIE_PUT_W, 0, reinterpret_cast<LPARAM>(&put));
    playFor(500);

    const double cpuBefore = cpuSeconds();
    const DWORD wallBefore = GetTickCount();
    playFor(5000);
    const double share = (cpuSeconds() - cpuBefore) / ((GetTickCount() - wallBefore) / 1000.0);

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    std::vector<double> times;
    for (int i = 0; i < kSamples; ++i) {
        LARGE_INTEGER from, to;
        QueryPerformanceCounter(&from);
        FrameBitmapBlock block{nullptr};
        SendMessageW(control, FHM_GET_FRAME_BITMAP, 0, reinterpret_cast<LPARAM>(&block));
        QueryPerformanceCounter(&to);
        if (block.bitmap) DeleteObject(block.bitmap);
        times.push_back(1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart));
        playFor(5);
    }
    std::sort(times.begin(), times.end());
    std::printf("player frames: %d shapes with gradients, 550x400 at 24 fps, %zu bytes\n", kShapes, swf.size());
    std::printf("  cpu while playing: %.1f %% of one core (target <= 25 %%)\n", share * 100);
    std::printf("  whole-frame draw: p50 %.2f ms, p99 %.2f ms (target p99 <= 10 ms)\n", times[kSamples / 2], times[kSamples * 99 / 100]);
    DestroyWindow(control);
    return 0;
}
