// Interval error of a 10 ms periodic Application.Timer as the movie sees it: median and
// 99th percentile of |interval - 10 ms| between the events reaching the movie on the
// user-interface thread, idle and while that thread answers 1,000 commands a second,
// against a bare 10 ms multimedia timer timed in its own callback (the system's own
// precision, the baseline). The three kinds take turns in rounds of two seconds, so that
// the load of a shared machine falls on each alike.
// Run under Wine: tools/wine-run build/<dir>/bin/bench_timer.exe
#include "app/app.h"
#include "base/unique_handle.h"
#include "bridge/dispatcher.h"
#include "builtins/application_class.h"
#include "builtins/timer_class.h"
#include "tests/support/bench_figures.h"

#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace kelvorn {
namespace {

constexpr UINT kDeliver = WM_APP + 1;

LARGE_INTEGER frequency;

double nowMs() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// When the movie heard each event: written on the user-interface thread, or by the bare
// timer's callback while nothing else writes.
std::vector<double> heard;

LRESULT CALLBACK movieProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kDeliver) return DefWindowProcW(window, message, wParam, lParam);
    heard.push_back(nowMs());
    return 0;
}

// The movie of form 0. A firing that arrives on another thread is carried to the
// user-interface thread in one round trip, as a form carries it; the movie hears it there.
class BenchForm final : public FormInterface {
public:
    BenchForm(HWND movie, DWORD userInterfaceThread) : movie_(movie), userInterfaceThread_(userInterfaceThread) {}
    std::int32_t formIndex() override { return 0; }
    // An event is two calls; the first (legacy) one stands for the pair.
    bool callMovieFunction(const wchar_t* function, const wchar_t*, const wchar_t*) override {
        if (function[0] != L'o') return true;
        if (GetCurrentThreadId() == userInterfaceThread_) {
            heard.push_back(nowMs());
        } else {
            SendMessageW(movie_, kDeliver, 0, 0);
        }
        return true;
    }

private:
    HWND movie_;
    DWORD userInterfaceThread_;
};

void CALLBACK bareTimerCallback(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) { heard.push_back(nowMs()); }

enum class Kind { bareTimer, idle, loaded };

constexpr double kRoundMs = 2000.0;
// About 2,000 intervals of each kind. Under Wine on a virtual machine the timer thread or
// the user-interface thread now and then stalls for 50-100 ms (the bare timer's rounds
// show it too); the firings it held back then arrive together, and one such stall gave
// some ten intervals that were each 10 ms off. Over 1,000 intervals those alone decided the
// 99th percentile; over 2,000 it takes two.
constexpr int kRounds = 10;

void serveFor(bool loaded, Dispatcher& dispatcher) {
    const double start = nowMs();
    double nextCommand = start;
    MSG message;
    for (double now = start; now - start < kRoundMs; now = nowMs()) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        // The commands due by now, then a wait for the next one (or a message): a thread
        // spinning between commands would measure its own load on the machine's cores.
        for (; loaded && nextCommand <= now; nextCommand += 1.0) {
            dispatcher.dispatch(L"kel.Application.getEnvVar", L"000000", L"<{vorn}>&quot;PATH&quot;");
        }
        const double untilNext = loaded ? nextCommand - nowMs() : 1.0;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, untilNext > 0 ? static_cast<DWORD>(std::ceil(untilNext)) : 0,
                                  QS_ALLINPUT);
    }
}

// The interval errors of one round, in milliseconds.
std::vector<double> measureRound(Kind kind, Dispatcher& dispatcher) {
    heard.clear();
    heard.reserve(400);
    if (kind == Kind::bareTimer) {
        const win::FinestTimerResolution resolution;
        const UINT timer = timeSetEvent(10, resolution.period(), bareTimerCallback, 0,
                                        TIME_PERIODIC | TIME_CALLBACK_FUNCTION);
        serveFor(false, dispatcher);
        timeKillEvent(timer);
        // A callback may still be running: let it end before the figures are read.
        Sleep(50);
    } else {
        // Parameter texts as the player hands them over: quotes XML-escaped.
        dispatcher.dispatch(L"kel.Application.Timer.start", L"000000",
                            L"<{vorn}>&quot;1&quot;,&quot;10&quot;,&quot;true&quot;");
        serveFor(kind == Kind::loaded, dispatcher);
        dispatcher.dispatch(L"kel.Application.Timer.stop", L"000000", L"<{vorn}>&quot;1&quot;");
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    std::vector<double> errors;
    for (std::size_t i = 1; i < heard.size(); ++i) errors.push_back(std::fabs(heard[i] - heard[i - 1] - 10.0));
    return errors;
}

struct Figures {
    double median;
    double p99;
    std::size_t intervals;
};

Figures figures(std::vector<double> errors) {
    if (errors.empty()) return {0, 0, 0};
    std::sort(errors.begin(), errors.end());
    return {errors[errors.size() / 2], errors[std::min(errors.size() - 1, errors.size() * 99 / 100)], errors.size()};
}

HWND movieWindow() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = movieProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"KelvornBenchTimerMovie";
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           windowClass.hInstance, nullptr);
}

}  // namespace
}  // namespace kelvorn

int main() {
    using namespace kelvorn;
    QueryPerformanceFrequency(&frequency);
    HWND window = movieWindow();
    BenchForm form(window, GetCurrentThreadId());
    Dispatcher dispatcher;
    ProjectorSettings settings;
    builtins::TimerClass timers(dispatcher);
    ProjectorApp app;
    builtins::ApplicationClass application(settings, dispatcher, app);
    timers.initialise();
    application.initialise();
    dispatcher.registerModule(timers.name, &timers);
    dispatcher.registerModule(application.name, &application);
    dispatcher.addForm(0, &form);

    const struct {
        const char* label;
        Kind kind;
    } kinds[] = {{"bare system timer:", Kind::bareTimer},
                 {"to the movie, idle:", Kind::idle},
                 {"to the movie, 1,000 commands/s:", Kind::loaded}};
    std::vector<double> errors[3];
    for (int round = 0; round < kRounds; ++round) {
        for (int kind = 0; kind < 3; ++kind) {
            const std::vector<double> more = measureRound(kinds[kind].kind, dispatcher);
            errors[kind].insert(errors[kind].end(), more.begin(), more.end());
        }
    }
    Figures measured[3];
    for (int kind = 0; kind < 3; ++kind) {
        measured[kind] = figures(errors[kind]);
        std::printf("10 ms timer, %-32s intervals %5zu  error median %.3f ms  p99 %.3f ms\n", kinds[kind].label,
                    measured[kind].intervals, measured[kind].median, measured[kind].p99);
    }
    const Figures& bare = measured[0];
    const Figures& loaded = measured[2];
    bench::printFigure("timer p99 error, 1,000 commands/s", bench::text("%.2f ms", loaded.p99),
                       bench::text("%.2f ms bare system timer", bare.p99), bare.p99 > 0 ? loaded.p99 / bare.p99 : 0,
                       "<= 2 ms");
    timers.releaseMethods();
    DestroyWindow(window);
    return 0;
}
