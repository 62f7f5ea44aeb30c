// FlashCall round trips: the stand-in raises an ExternalInterface call, the control site
// turns it into FHN_FLASH_CALL_W, the parent answers with FHM_SET_RETURN_VALUE_W, and the
// player gets the value back. 10,000 sequential calls per run; prints microseconds per
// round trip. Run under Wine: tools/wine-run build/<dir>/bin/bench_flashcall.exe
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "flashhost/messages.h"
#include "host_fixture.h"

using namespace kelvorn::flash;
using namespace kelvorn::testing;

int main() {
    SetEnvironmentVariableW(L"KELVORN_TRANSCRIPT", nullptr);  // measure the calls, not the log
    if (!standinModule()) {
        std::fprintf(stderr, "bench_flashcall: the stand-in player did not load\n");
        return 1;
    }
    constexpr int kCalls = 10000;
    const std::wstring movie = writeTempFile(
        L"bench.swf", makeSwf(9, 100, 100, "repeat " + std::to_string(kCalls) + " call bench.ping 1 \"two\"\n"));
    std::vector<double> perCall;
    for (int run = 0; run < 5; ++run) {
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
    return 0;
}
