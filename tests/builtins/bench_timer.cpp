// Interval error of a 10 ms periodic Application.Timer over 10 s: median and 99th
// percentile of |interval - 10 ms|, idle and while the user-interface thread answers
// 1,000 commands a second. Each firing is delivered the way a form delivers it: a
// message sent to a window of the user-interface thread.
// Run under Wine: tools/wine-run build/<dir>/bin/bench_timer.exe
#include "bridge/dispatcher.h"
#include "builtins/application_class.h"
#include "builtins/timer_class.h"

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
    bool callMovieFunction(const wchar_t* function, const wchar_t*, const wchar_t*) override {
        if (function[0] == L'o') firings.push_back(nowMs());  // the legacy call comes first
        if (deliver) SendMessageW(window_, kDeliver, 0, 0);
        return true;
    }
    std::vector<double> firings;  // written by the timer thread only
    bool deliver = true;

private:
    HWND window_;
};

struct Figures {
    double median;
    double p99;
    std::size_t firings;
};

Figures measure(bool loaded, Dispatcher& dispatcher, BenchForm& form) {
    form.firings.clear();
    form.firings.reserve(2000);
    // Parameter texts as the player hands them over: quotes XML-escaped.
    dispatcher.dispatch(L"kel.Application.Timer.start", L"000000", L"<{vorn}>&quot;1&quot;,&quot;10&quot;,&quot;true&quot;");
    const double start = nowMs();
    double nextCommand = start;
    MSG message;
    while (nowMs() - start < 10000.0) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        if (loaded && nowMs() >= nextCommand) {
            dispatcher.dispatch(L"kel.Application.getEnvVar", L"000000", L"<{vorn}>&quot;PATH&quot;");
            nextCommand += 1.0;
        } else {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, loaded ? 0 : 1, QS_ALLINPUT);
        }
    }
    dispatcher.dispatch(L"kel.Application.Timer.stop", L"000000", L"<{vorn}>&quot;1&quot;");
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);

    std::vector<double> errors;
    for (std::size_t i = 1; i < form.firings.size(); ++i) {
        errors.push_back(std::fabs(form.firings[i] - form.firings[i - 1] - 10.0));
    }
    std::sort(errors.begin(), errors.end());
    if (errors.empty()) return {0, 0, 0};
    return {errors[errors.size() / 2], errors[std::min(errors.size() - 1, errors.size() * 99 / 100)],
            form.firings.size()};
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
    builtins::ApplicationClass application(settings, dispatcher);
    timers.initialise();
    application.initialise();
    dispatcher.registerModule(timers.name, &timers);
    dispatcher.registerModule(application.name, &application);
    dispatcher.addForm(0, &form);

    const struct {
        const char* label;
        bool deliver;
        bool loaded;
    } runs[] = {{"no delivery, idle:", false, false},
                {"delivered, idle:", true, false},
                {"delivered, 1,000 commands/s:", true, true}};
    for (const auto& run : runs) {
        form.deliver = run.deliver;
        const auto figures = measure(run.loaded, dispatcher, form);
        std::printf("10 ms timer, %-30s firings %5zu  interval error median %.3f ms  p99 %.3f ms\n", run.label,
                    figures.firings, figures.median, figures.p99);
    }
    timers.releaseMethods();
    DestroyWindow(window);
    return 0;
}
