// FlashCall round trips: the stand-in raises an ExternalInterface call, the control site
// turns it into FHN_FLASH_CALL_W, the parent answers with FHM_SET_RETURN_VALUE_W, and the
// player gets the value back. 10,000 sequential calls per run; prints microseconds per
// round trip, against its baseline from the same runs: the same two messages with nothing
// done in them (a notification sent to a parent window, whose handler sends one message back
// to its child). Run under Wine: tools/wine-run build/<dir>/bin/bench_flashcall.exe
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "flashhost/messages.h"
#include "host_fixture.h"
#include "tests/support/bench_figures.h"

using namespace kelvorn::flash;
using namespace kelvorn::testing;

namespace {

constexpr UINT kNotify = WM_APP + 1;
constexpr UINT kAnswer = WM_APP + 2;

LRESULT CALLBACK bareProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kNotify) return SendMessageW(reinterpret_cast<HWND>(lParam), kAnswer, 0, 0);
    if (message == kAnswer) return 1;
    return DefWindowProcW(window, message, wParam, lParam);
}

// Microseconds per bare notification and answer, over `calls` of them.
double bareRoundTrip(int calls) {
    static const ATOM registered = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = bareProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"KelvornBenchBare";
        return RegisterClassW(&windowClass);
    }();
    (void)registered;
    HWND parent = CreateWindowW(L"KelvornBenchBare", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND child = CreateWindowW(L"KelvornBenchBare", L"", WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (int i = 0; i < calls; ++i) SendMessageW(parent, kNotify, 0, reinterpret_cast<LPARAM>(child));
    QueryPerformanceCounter(&end);
    DestroyWindow(parent);
    return 1e6 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart) / calls;
}

}  // namespace

int main() {
    SetEnvironmentVariableW(L"KELVORN_TRANSCRIPT", nullptr);  // measure the calls, not the log
    if (!standinModule()) {
        std::fprintf(stderr, "bench_flashcall: the stand-in player did not load\n");
        return 1;
    }
    constexpr int kCalls = 10000;
    const std::wstring movie = writeTempFile(
        L"bench.swf", makeSwf(9, 100, 100, "repeat " + std::to_string(kCalls) + " call bench.ping 1 \"two\"\n"));
    std::vector<double> perCall, bare;
    for (int run = 0; run < 5; ++run) {
        bare.push_back(bareRoundTrip(kCalls));
        HostWindow host(0, 0, 200, 200, RGB(0, 0, 0));
        host.recordAll = false;
        LARGE_INTEGER frequency, first{}, last{};
        QueryPerformanceFrequency(&frequency);
        host.answer = [&](const std::wstring&) {
            LARGE_INTEGER now;
            QueryPerformanceCounter(&now);
            if (host.flashCalls == 1) first = now;
            last = now;
            return std::wstring(L"<string>&quot;ok&quot;</string>");
        };
        HWND control = createControlWindow(standinModule(), 0, L"", WS_CHILD | WS_VISIBLE, 0, 0, 200, 200, host.handle(),
                                           reinterpret_cast<HMENU>(1), nullptr, nullptr);
        S1InBlock put{movie.c_str(), E_FAIL};
        SendMessageW(control, FHM_MOVIE_PUT_W, 0, reinterpret_cast<LPARAM>(&put));
        if (!pumpUntil([&] { return host.flashCalls >= static_cast<size_t>(kCalls); }, 60000)) {
            std::fprintf(stderr, "bench_flashcall: only %zu calls arrived\n", host.flashCalls);
            return 1;
        }
        // From the first answer to the last: kCalls - 1 complete round trips.
        const double us = 1e6 * static_cast<double>(last.QuadPart - first.QuadPart) /
                          static_cast<double>(frequency.QuadPart) / (kCalls - 1);
        perCall.push_back(us);
        DestroyWindow(control);
    }
    std::sort(perCall.begin(), perCall.end());
    std::printf("FlashCall round trip, %d sequential calls x %zu runs: best %.2f us, median %.2f us, worst %.2f us\n",
                kCalls, perCall.size(), perCall.front(), perCall[perCall.size() / 2], perCall.back());
    std::sort(bare.begin(), bare.end());
    const double median = perCall[perCall.size() / 2], bareMedian = bare[bare.size() / 2];
    kelvorn::bench::printFigure("FlashCall round trip, Wine", kelvorn::bench::text("%.2f us", median),
                                kelvorn::bench::text("%.2f us bare messages", bareMedian), median / bareMedian,
                                "<= 5 us");
    return 0;
}
