// Events per second into a movie: a real form with the stand-in player, raising FormResize
// (two calls into the movie per event, as every form event makes) again and again.
// ActionScript 2 delivery is two SetVariable calls; ActionScript 3 delivery is one
// CallFunction to the event callback and one SetVariable. Raised on the user-interface
// thread, and from a second thread, whose calls reach the player through SendMessage while
// the user-interface thread pumps. Run under Wine: tools/wine-run build/<dir>/bin/bench_events.exe
#include "host_fixture.h"
#include "standin_form.h"
#include "tests/support/bench_figures.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace kelvorn;

namespace {

// Many short rounds, each event run next to its baseline: the load of a shared machine
// changes from second to second, and each round's ratio sees the same load on both sides.
constexpr int kEvents = 1000;
constexpr int kRuns = 15;

void raiseEvents(Form& form) {
    for (int i = 0; i < kEvents; ++i) {
        form.raise(bridge::event::formResize(form.name, 400, 300, 408, 334));
    }
}

double secondsSince(const LARGE_INTEGER& start) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Events per second of one run.
double onUserInterfaceThread(Form& form) {
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    raiseEvents(form);
    return kEvents / secondsSince(start);
}

DWORD WINAPI raiseOnThread(void* form) {
    raiseEvents(*static_cast<Form*>(form));
    return 0;
}

double fromAnotherThread(Form& form) {
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    HANDLE thread = CreateThread(nullptr, 0, raiseOnThread, &form, 0, nullptr);
    if (!thread) return 0;
    // The thread's SendMessage calls are carried out here, between the waits.
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE | QS_ALLINPUT) != WAIT_OBJECT_0) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    const double seconds = secondsSince(start);
    CloseHandle(thread);
    return kEvents / seconds;
}

// The baseline of cross-thread delivery: bare SendMessage round trips from another thread
// to the form's window, which does nothing with them.
DWORD WINAPI sendOnThread(void* window) {
    for (int i = 0; i < kEvents; ++i) SendMessageW(static_cast<HWND>(window), WM_NULL, 0, 0);
    return 0;
}

double roundTripsFromAnotherThread(HWND window) {
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    HANDLE thread = CreateThread(nullptr, 0, sendOnThread, window, 0, nullptr);
    if (!thread) return 0;
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE | QS_ALLINPUT) != WAIT_OBJECT_0) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    const double seconds = secondsSince(start);
    CloseHandle(thread);
    return kEvents / seconds;
}

double median(std::vector<double> rates) {
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
}

void report(const char* what, std::vector<double> rates) {
    std::sort(rates.begin(), rates.end());
    std::printf("%-44s %9.0f events/s median (worst %.0f, best %.0f; %d events x %d runs)\n", what,
                rates[rates.size() / 2], rates.front(), rates.back(), kEvents, kRuns);
}

}  // namespace

int main() {
    SetEnvironmentVariableW(L"KELVORN_TRANSCRIPT", nullptr);  // measure the delivery, not the log
    for (const bool actionScript3 : {false, true}) {
        const auto form = testing::makeStandinForm(actionScript3);
        if (!form) return 1;
        testing::pumpFor(300);
        std::vector<double> local, remote, bare, ratios;
        for (int run = 0; run < kRuns; ++run) {
            local.push_back(onUserInterfaceThread(*form));
            remote.push_back(fromAnotherThread(*form));
            bare.push_back(roundTripsFromAnotherThread(form->window()));
            ratios.push_back(remote.back() / bare.back());
        }
        const std::string language = actionScript3 ? "ActionScript 3" : "ActionScript 2";
        report((language + ", user-interface thread").c_str(), local);
        report((language + ", another thread (SendMessage)").c_str(), remote);
        report("  bare SendMessage round trips, same rounds", bare);
        // Goal: 10,000 events/s from another thread, or one event costing at most two
        // bare round trips (ratio >= 0.5).
        bench::printFigure("events from another thread, " + language, bench::text("%.0f/s", median(remote)),
                           bench::text("%.0f/s bare round trips", median(bare)), median(ratios),
                           ">= 10000/s, or ratio >= 0.5");
    }
    return 0;
}
