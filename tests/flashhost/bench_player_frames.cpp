// The stand-in playing a 550 x 400 animation of 200 shapes with gradients at 24 fps, every
// shape moving every frame: the share of one core the process uses over five seconds of
// playing (target: at most 25 %), and the time to step and draw a whole frame and put it on
// a window (target: p99 at most 10 ms). Beside them, in the same run, what GDI+ costs for
// the same 200 paths drawn bare, by primitive, against which the player's numbers read.
// Run under Wine: tools/wine-run build/<dir>/bin/bench_player_frames.exe
#include <windows.h>
#include <objidl.h>

#include <gdiplus.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/dib.h"
#include "flashhost/messages.h"
#include "host_fixture.h"
#include "player/stage.h"
#include "standin/player/edge_smoothing.h"
#include "standin/player/renderer.h"
#include "tests/player/swf_builder.h"
#include "tests/support/bench_figures.h"

using namespace kelvorn::flash;
using namespace kelvorn::testing;
using namespace kelvorn::player::testing;
namespace gp = Gdiplus;
namespace player = kelvorn::player;
namespace standin = kelvorn::standin;

namespace {

// kT movie units make one pixel, since playerFrames draws through a matrix that divides by kT.
// kFrames is one loop of the movie, and kSamples is the number of host frame captures taken in
// main.
constexpr int kShapes = 200, kFrames = 48, kT = 20, kSamples = 10, kWidth = 550, kHeight = 400;

// Builds one square shape tag (code 32) filled with a linear or a radial gradient. Its id is both
// its character id and, in animation(), its depth.
std::vector<uint8_t> gradientSquare(uint16_t id, int size, bool radial) {
    SwfWriter body;
    body.u16(id).rect(0, size * kT, 0, size * kT).u8(1);
    // The fill matrix centres the gradient on the square and scales the gradient's 32768-unit
    // square down to the shape's side. For size 30 that is 600 units, so the scale is 600 / 32768.
    body.u8(radial ? 0x12 : 0x10).matrix(size * kT / 2, size * kT / 2, size * kT / 32768.0, size * kT / 32768.0);
    // Three gradient stops at ratios 0, 128 and 255. Only the first stop's colour depends on id,
    // so neighbouring shapes differ.
    body.u8(3).u8(0).rgba(0xFF000080 | (id * 40u) << 8).u8(128).rgba(0xFFFF00C0).u8(255).rgba(0x0000FFFF).u8(0);
    // Four edges of the same length that sum to zero, so the outline closes back at its start. For
    // size 30 each edge is 600 units, which is 30 px.
    body.bytes(ShapeRecords(1, 0).moveStyle(0, 0, -1, 1, -1).lineTo(size * kT, 0).lineTo(0, size * kT)
                   .lineTo(-size * kT, 0).lineTo(0, -size * kT).end());
    return tag(32, body.take());
}

std::vector<uint8_t> animation() {
    std::vector<std::vector<uint8_t>> tags;
    // Sides run from 30 to 69 px, repeating every 40 shapes. Odd indices get radial fills and even
    // ones linear fills.
    for (int i = 0; i < kShapes; ++i) tags.push_back(gradientSquare(static_cast<uint16_t>(i + 1), 30 + i % 40, i % 2));
    for (int frame = 0; frame < kFrames; ++frame) {
        for (int i = 0; i < kShapes; ++i) {
            // The angle advances by 2π over kFrames frames, and so does the doubled angle in y.
            // Frame 48 would therefore land where frame 0 did, and the loop has no jump.
            const double a = (frame + i * 3) * 2 * 3.14159265 / kFrames;
            // x stays within 50..450 px and y within 30..330 px before conversion to movie units,
            // so every shape stays on the 550 x 400 stage.
            const int x = static_cast<int>((250 + 200 * std::cos(a + i)) * kT), y = static_cast<int>((180 + 150 * std::sin(a * 2 + i)) * kT);
            // Frame 0 places each shape with its own character id. Each later frame passes no
            // character and sets the last flag, repositioning the object at the same depth, so
            // every shape moves every frame.
            tags.push_back(place2(static_cast<uint16_t>(i + 1), frame ? 0 : static_cast<uint16_t>(i + 1), x, y, frame > 0));
        }
        tags.push_back(showFrame());
    }
    MovieOptions o;
    // The comma operator sets all three fields. They match kWidth, kHeight and the 24 fps that the
    // figures assume.
    o.width = 550, o.height = 400, o.frameRate = 24;
    return movie(tags, o);
}

// Pumps for a time however busy the queue is: a player that cannot keep up keeps it full.
void playFor(DWORD milliseconds) {
    // The unsigned subtraction below stays correct even if the tick count wraps during the wait.
    const DWORD start = GetTickCount();
    MSG msg;
    while (GetTickCount() - start < milliseconds) {
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        } else {
            // The 5 ms timeout returns control to the loop even when no message arrives, so the
            // deadline is checked at least that often.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
    }
}

double cpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    // FILETIME counts 100 ns intervals, so dividing by 1e7 gives seconds. Kernel and user time
    // together make the process's CPU time.
    const auto value = [](FILETIME t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7; };
    return value(kernel) + value(user);
}

// CPU time of this thread: the first frame's cost read apart from a busy machine's waits.
double threadCpuMilliseconds() {
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    // The same 100 ns units divided by 1e4 give milliseconds. This counts only this thread, unlike
    // cpuSeconds.
    const auto value = [](FILETIME t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e4; };
    return value(kernel) + value(user);
}

double milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

template <class F>
double timed(F&& work) {
    LARGE_INTEGER from, to;
    QueryPerformanceCounter(&from);
    work();
    QueryPerformanceCounter(&to);
    return milliseconds(from, to);
}

// Takes its own copy to sort. The index is size * p / 100, clamped to the last element. With 144
// steady frames, p99 gives index 142 and p100 gives 143, the maximum.
double percentile(std::vector<double> values, int p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * p / 100)];
}

// A premultiplied 32-bit surface of the stage's size, drawn into as the player draws, and
// a window to put it on.
struct Surface {
    uint32_t* bits = nullptr;
    // bits is declared before dib, so it exists when createDib32 fills it in. The negative height
    // asks for a top-down surface with row 0 at the top.
    kelvorn::win::UniqueBitmap dib = kelvorn::win::createDib32(nullptr, kWidth, -kHeight, &bits);
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr, nullptr,
                                  nullptr, nullptr);
    // Only the window needs freeing by hand; the bitmap goes with its UniqueBitmap.
    ~Surface() { DestroyWindow(window); }
    void show() {
        HDC screen = GetDC(window), memory = CreateCompatibleDC(screen);
        // The DIB must be selected into a memory DC to be blitted. The old object is selected back
        // before the DC is deleted.
        const HGDIOBJ old = SelectObject(memory, dib.get());
        BitBlt(screen, 0, 0, kWidth, kHeight, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
        ReleaseDC(window, screen);
    }
};

struct FrameTimes {
    // With 4 * kFrames = 192 frames played, the first 48 go to firstLoop and the remaining 144 to
    // steady and its three parts.
    std::vector<double> firstLoop, steady;  // the first loop makes the shapes' rasters
    std::vector<double> step, draw, show;   // the parts of the steady frames
    double firstFrameCpu = 0;
};

// The player's own frame: the stage steps, is drawn whole into the surface, and shown.
FrameTimes playerFrames(const std::vector<uint8_t>& swf, Surface& surface) {
    // The movie is stepped and drawn here on this thread without the control or its message loop.
    // This isolates the per-frame cost from the window system and the other process traffic.
    auto movie = player::Movie::read(swf);
    player::Stage stage(*movie);
    stage.start();
    standin::MovieRenderer renderer(*movie);
    // Divides movie units by kT: a point at 600 units lands on pixel 30.
    const player::Matrix toDevice{1.0 / kT, 0, 0, 1.0 / kT, 0, 0};
    FrameTimes times;
    for (int frame = 0; frame < 4 * kFrames; ++frame) {
        double step = 0, draw = 0, show = 0;
        const double cpuBefore = threadCpuMilliseconds();
        const double ms = timed([&] {
            step = timed([&] { stage.tick(); });
            const standin::PixelTarget pixels{surface.bits, kWidth, kHeight, RECT{0, 0, kWidth, kHeight}};
            draw = timed([&] { standin::drawStageFrame(renderer, stage, pixels, toDevice, 0xFFFFFFFFu); });
            show = timed([&] {
                // GdiFlush completes any batched GDI work before the surface is put on the window.
                // Its cost is counted in show.
                GdiFlush();
                surface.show();
            });
        });
        // Thread CPU time rather than wall time, so a busy machine's waits do not inflate the
        // first frame, where the rasters are first made.
        if (frame == 0) times.firstFrameCpu = threadCpuMilliseconds() - cpuBefore;
        if (frame < kFrames) {
            times.firstLoop.push_back(ms);
            continue;
        }
        times.steady.push_back(ms);
        times.step.push_back(step), times.draw.push_back(draw), times.show.push_back(show);
    }
    return times;
}

// The same 200 paths (squares of the animation's sizes) filled by GDI+ without the player:
// with a solid brush, a linear gradient brush, a texture brush (how radial gradients are
// drawn), and each copied as a ready raster by the player's blend. Milliseconds per frame.
struct BareCosts {
    double solid = 0, linear = 0, texture = 0, rasterCopy = 0, clear = 0;
};

BareCosts bareFills(Surface& surface) {
    // GDI+ draws straight into the surface's pixels with a stride of kWidth * 4 bytes. The
    // baseline therefore writes the same memory the player's frames did.
    gp::Bitmap target(kWidth, kHeight, kWidth * 4, PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(surface.bits));
    gp::Graphics g(&target);
    g.SetSmoothingMode(gp::SmoothingModeAntiAlias);
    g.SetPixelOffsetMode(gp::PixelOffsetModeHalf);
    // A 128 x 128 single-colour texture. The texture fill stands in for the cost of a texture
    // brush, not for the look of a radial gradient.
    std::vector<uint32_t> texturePixels(128 * 128, 0xFF8040C0u);
    gp::Bitmap texture(128, 128, 128 * 4, PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(texturePixels.data()));
    // Each of the 5 rounds clears the stage and fills all 200 squares. fillAll returns the median
    // of the five round times.
    const auto fillAll = [&](const std::function<void(int, gp::GraphicsPath&)>& fill) {
        std::vector<double> frames;
        for (int round = 0; round < 5; ++round)
            frames.push_back(timed([&] {
                g.Clear(gp::Color(255, 255, 255, 255));
                for (int i = 0; i < kShapes; ++i) {
                    const int size = 30 + i % 40;
                    gp::GraphicsPath path;
                    // The modulo binds to i * 2 and i * 3 only. For i = 199, x is 50 + 398 = 448
                    // and y is 30 + 277 = 307, which keeps the squares on the stage.
                    path.AddRectangle(gp::RectF(static_cast<gp::REAL>(50 + i * 2 % 450), static_cast<gp::REAL>(30 + i * 3 % 320),
                                                static_cast<gp::REAL>(size), static_cast<gp::REAL>(size)));
                    fill(size, path);
                }
            }));
        return percentile(frames, 50);
    };
    BareCosts costs;
    costs.solid = fillAll([&](int, gp::GraphicsPath& path) {
        gp::SolidBrush brush(gp::Color(255, 200, 80, 40));
        g.FillPath(&brush, &path);
    });
    costs.linear = fillAll([&](int size, gp::GraphicsPath& path) {
        // The gradient runs from brush origin 0 across one square's width. Squares placed further
        // right see it clamped or tiled, and the cost of that is what is measured.
        gp::LinearGradientBrush brush(gp::PointF(0, 0), gp::PointF(static_cast<gp::REAL>(size), 0), gp::Color(255, 255, 0, 0),
                                      gp::Color(255, 0, 0, 255));
        g.FillPath(&brush, &path);
    });
    costs.texture = fillAll([&](int, gp::GraphicsPath& path) {
        gp::TextureBrush brush(&texture, gp::WrapModeClamp);
        g.FillPath(&brush, &path);
    });
    std::vector<double> frames;
    // One 50 x 50 raster, blended 200 times at the same positions as the fills, stands for copying
    // ready rasters instead of filling paths.
    standin::Raster raster;
    raster.width = raster.height = 50;
    raster.pixels.assign(50 * 50, 0xC0602010u);
    const standin::PixelTarget all{surface.bits, kWidth, kHeight, RECT{0, 0, kWidth, kHeight}};
    for (int round = 0; round < 5; ++round)
        frames.push_back(timed([&] {
            for (int i = 0; i < kShapes; ++i) standin::blendOver(raster, 50 + i * 2 % 450, 30 + i * 3 % 320, all);
        }));
    costs.rasterCopy = percentile(frames, 50);
    frames.clear();
    // Clearing alone is timed so the reader can subtract it from the fill figures, which include
    // one clear per round.
    for (int round = 0; round < 5; ++round) frames.push_back(timed([&] { g.Clear(gp::Color(255, 255, 255, 255)); }));
    costs.clear = percentile(frames, 50);
    return costs;
}

}  // namespace

int main() {
    if (!standinModule() || !standin::ensureGdiplus()) return 2;
    HostWindow host(0, 0, 600, 460, RGB(128, 128, 128));
    HWND control = createControlWindow(standinModule(), 0, L"", WS_CHILD | WS_VISIBLE, 0, 0, 550, 400, host.handle(),
                                       reinterpret_cast<HMENU>(1), nullptr, nullptr);
    const std::vector<uint8_t> swf = animation();
    const std::wstring path = writeTempFile(L"animation.swf", std::string(swf.begin(), swf.end()));
    S1InBlock put{path.c_str(), E_FAIL};
    SendMessageW(control, FHM_MOVIE_PUT_W, 0, reinterpret_cast<LPARAM>(&put));
    // 2.5 s covers the 2 s loop of 48 frames at 24 fps and more, so the steady measurement does
    // not include raster making.
    playFor(2500);  // a loop and a bit: the player has made its rasters

    const double cpuBefore = cpuSeconds();
    const DWORD wallBefore = GetTickCount();
    playFor(5000);
    // CPU seconds over wall seconds. 1.25 s of CPU over 5 s of wall time gives 0.25, the 25 %
    // target.
    const double share = (cpuSeconds() - cpuBefore) / ((GetTickCount() - wallBefore) / 1000.0);

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    std::vector<double> times;
    for (int i = 0; i < kSamples; ++i) {
        LARGE_INTEGER from, to;
        QueryPerformanceCounter(&from);
        FrameBitmapBlock block{nullptr};
        // The caller owns the returned bitmap and deletes it; a null bitmap is timed all the same.
        SendMessageW(control, FHM_GET_FRAME_BITMAP, 0, reinterpret_cast<LPARAM>(&block));
        QueryPerformanceCounter(&to);
        if (block.bitmap) DeleteObject(block.bitmap);
        times.push_back(1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart));
        playFor(5);
    }
    // The control is destroyed before the direct measurements so its playing does not compete with
    // them.
    DestroyWindow(control);

    Surface surface;
    const FrameTimes frames = playerFrames(swf, surface);
    const BareCosts bare = bareFills(surface);
    std::printf("player frames: %d shapes with gradients, 550x400 at 24 fps, %zu bytes\n", kShapes, swf.size());
    std::printf("  cpu while playing (control, steady): %.1f %% of one core (target <= 25 %%)\n", share * 100);
    std::printf("  frame (step, draw whole stage, show): p50 %.2f ms, p99 %.2f ms (target p99 <= 10 ms)\n",
                percentile(frames.steady, 50), percentile(frames.steady, 99));
    std::printf("  its parts, p50 / p99: step %.2f / %.2f ms, draw %.2f / %.2f ms, show %.2f / %.2f ms\n",
                percentile(frames.step, 50), percentile(frames.step, 99), percentile(frames.draw, 50),
                percentile(frames.draw, 99), percentile(frames.show, 50), percentile(frames.show, 99));
    std::printf("  first loop, rasters being made: p50 %.2f ms, max %.2f ms; first frame %.0f ms of CPU\n",
                percentile(frames.firstLoop, 50), percentile(frames.firstLoop, 100), frames.firstFrameCpu);
    std::printf("  host capture of the control's frame: p50 %.2f ms, p99 %.2f ms\n", percentile(times, 50), percentile(times, 99));
    std::printf("  baseline, the same 200 paths by bare GDI+ (ms a frame / us a path):\n");
    for (const auto& [name, ms] : {std::pair{"solid fill", bare.solid}, std::pair{"linear gradient fill", bare.linear},
                                   std::pair{"texture fill", bare.texture}, std::pair{"ready raster blended", bare.rasterCopy}})
        std::printf("    %-22s %8.2f ms %8.1f us\n", name, ms, 1000 * ms / kShapes);
    std::printf("    %-22s %8.2f ms\n", "clearing the stage", bare.clear);

    using kelvorn::bench::printFigure, kelvorn::bench::text;
    // bareShare is what the solid fills would cost at 24 frames a second as a fraction of one
    // core. With 4 ms a frame, 4 * 24 / 1000 = 0.096, which is 9.6 %.
    const double p99 = percentile(frames.steady, 99), bareShare = bare.solid * 24 / 1000;
    printFigure("player frame p99, 200 gradient shapes at 24 fps (Wine)", text("%.2f ms", p99),
                text("%.2f ms bare GDI+ solid fills", bare.solid), p99 / bare.solid, "<= 10 ms");
    printFigure("player cpu while playing it (Wine)", text("%.1f %%", share * 100),
                text("%.1f %% bare fills at 24 fps", bareShare * 100), share / bareShare, "<= 25 %");
    return 0;
}
