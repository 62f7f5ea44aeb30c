// Interval error of a 10 ms periodic Application.Timer: median and 99th percentile of
// |interval - 10 ms|, idle and while the user-interface thread answers 1,000 commands a
// second, against the same timer delivering nowhere (the system's own precision, the
// baseline). Each firing is delivered the way a form delivers it: one message sent to a
// window of the user-interface thread. The three kinds take turns in rounds of two seconds,
// so that the load of a shared machine falls on each alike.
// Run under Wine: tools/wine-run build/<dir>/bin/bench_timer.exe
#include "app/app.h"
#include "bridge/dispatcher.h"
#include "builtins/application_class.h"
#include "builtins/timer_class.h"
#include "tests/support/bench_figures.h"

#include <windows.h>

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

class BenchForm final : public FormInterface {
public:
    explicit BenchForm(HWND window) : window_(window) {}
    std::int32_t formIndex() override { return 0; }
    // A form carries both calls of an event to its window in one round trip: the first
    // (legacy) call stands for the pair.
    bool callMovieFunction(const wchar_t* function, const wchar_t*, const wchar_t*) override {
        if (function[0] != L'o') return true;
        firings.push_back(nowMs());
        if (deliver) SendMessageW(window_, kDeliver, 0, 0);
        return true;
    }
    std::vector<double> firings;  // written by the timer thread only
    bool deliver = true;

private:
    HWND window_;
};

constexpr double kRoundMs = 2000.0;
constexpr int kRounds = 5;

// The interval errors of one round, in milliseconds.
std::vector<double> measureRound(bool loaded, Dispatcher& dispatcher, BenchForm& form) {
    form.firings.clear();
    form.firings.reserve(400);
    // Parameter texts as the player hands them over: quotes XML-escaped.
    dispatcher.dispatch(L"kel.Application.Timer.start", L"000000", L"<{vorn}>&quot;1&quot;,&quot;10&quot;,&quot;true&quot;");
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
    dispatcher.dispatch(L"kel.Application.Timer.stop", L"000000", L"<{vorn}>&quot;1&quot;");
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);

    std::vector<double> errors;
    for (std::size_t i = 1; i < form.firings.size(); ++i) {
        errors.push_back(std::fabs(form.firings[i] - form.firings[i - 1] - 10.0));
    }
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

}  // namespace
}  // namespace kelvorn

int main() {
    using namespace kelvorn;
    QueryPerformanceFrequency(&frequency);
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    BenchForm form(window);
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
        bool deliver;
        bool loaded;
    } kinds[] = {{"no delivery, idle:", false, false},
                 {"delivered, idle:", true, false},
                 {"delivered, 1,000 commands/s:", true, true}};
    std::vector<double> errors[3];
    for (int round = 0; round < kRounds; ++round) {
        for (int kind = 0; kind < 3; ++kind) {
            form.deliver = kinds[kind].deliver;
            const std::vector<double> more = measureRound(kinds[kind].loaded, dispatcher, form);
            errors[kind].insert(errors[kind].end(), more.begin(), more.end());
        }
    }
    Figures measured[3];
    for (int kind = 0; kind < 3; ++kind) {
        measured[kind] = figures(errors[kind]);
        std::printf("10 ms timer, %-30s intervals %5zu  error median %.3f ms  p99 %.3f ms\n", kinds[kind].label,
                    measured[kind].intervals, measured[kind].median, measured[kind].p99);
    }
    const Figures& bare = measured[0];
    const Figures& loaded = measured[2];
    bench::printFigure("timer p99 error, 1,000 commands/s", bench::text("%.2f ms", loaded.p99),
                       bench::text("%.2f ms timer alone", bare.p99), bare.p99 > 0 ? loaded.p99 / bare.p99 : 0,
                       "<= 2 ms");
    timers.releaseMethods();
    DestroyWindow(window);
    return 0;
}
