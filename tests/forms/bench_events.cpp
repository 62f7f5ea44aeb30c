// Events per second into a movie: a real form with the stand-in player, raising FormResize
// (two calls into the movie per event, as every form event makes) again and again.
// ActionScript 2 delivery is two SetVariable calls; ActionScript 3 delivery is one
// CallFunction to the event callback and one SetVariable. Raised on the user-interface
// thread, and from a second thread, whose calls reach the player through SendMessage while
// the user-interface thread pumps; and timer events fired on a thread of their own, as
// the system's timer thread fires them, through Application.Timer.
// Run under Wine: tools/wine-run build/<dir>/bin/bench_events.exe
#include "bridge/dispatcher.h"
#include "bridge/hosted_form.h"
#include "bridge/text_format.h"
#include "builtins/timer_class.h"
#include "host_fixture.h"
#include "standin_form.h"
#include "tests/support/bench_figures.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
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

// The form as the timer class finds it in the dispatcher's table: the real form, counting
// the events its movie hears.
class CountingForm final : public FormInterface, public bridge::HostedForm {
public:
    explicit CountingForm(Form& form) : form_(form) {}
    std::int32_t formIndex() override { return form_.formIndex(); }
    void raise(const bridge::EventCall& event) override {
        form_.raise(event);
        heard.fetch_add(1);
    }
    void setModalResult(std::wstring) override {}
    std::atomic<long> heard{0};

private:
    Form& form_;
};

// Timers that never fire by themselves, fired round after round by a thread standing for
// the system's timer thread.
class FiredTimers {
public:
    static constexpr int kTimers = 50;

    explicit FiredTimers(Form& form) : form_(form), timers_(dispatcher_) {
        dispatcher_.addForm(form.formIndex(), &form_);
        timers_.initialise();
        dispatcher_.registerModule(timers_.name, &timers_);
        const std::wstring formId = bridge::formIdText(form.formIndex());
        for (int id = 1; id <= kTimers; ++id) {
            dispatcher_.dispatch(L"kel.Application.Timer.start", formId,
                                 L"<{vorn}>&quot;" + std::to_wstring(id) + L"&quot;,&quot;600000&quot;,&quot;true&quot;");
            entries_.push_back(timers_.timers().at(id).get());
        }
    }
    ~FiredTimers() { timers_.releaseMethods(); }

    // Events per second the movie heard of kEvents firings.
    double run() {
        form_.heard = 0;
        const long countsBefore = counts();
        LARGE_INTEGER start;
        QueryPerformanceCounter(&start);
        HANDLE thread = CreateThread(nullptr, 0, fire, this, 0, nullptr);
        if (!thread) return 0;
        // Until the thread has ended and the movie heard every firing it queued (a movie
        // behind its timer hears fewer: the rest fold into those queued).
        for (bool ended = false; !ended || form_.heard.load() < counts() - countsBefore;) {
            if (!ended) ended = MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0;
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
            if (ended) MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
        }
        const double seconds = secondsSince(start);
        CloseHandle(thread);
        return static_cast<double>(form_.heard.load()) / seconds;
    }

private:
    static DWORD WINAPI fire(void* self) {
        auto& timers = *static_cast<FiredTimers*>(self);
        for (int round = 0; round < kEvents / kTimers; ++round) {
            for (builtins::TimerEntry* entry : timers.entries_) entry->tick();
        }
        return 0;
    }
    long counts() const {
        long sum = 0;
        for (const builtins::TimerEntry* entry : entries_) sum += entry->count();
        return sum;
    }

    CountingForm form_;
    Dispatcher dispatcher_;
    builtins::TimerClass timers_;
    std::vector<builtins::TimerEntry*> entries_;
};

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
        FiredTimers timers(*form);
        std::vector<double> local, remote, bare, ratios, fired, firedRatios;
        for (int run = 0; run < kRuns; ++run) {
            local.push_back(onUserInterfaceThread(*form));
            remote.push_back(fromAnotherThread(*form));
            bare.push_back(roundTripsFromAnotherThread(form->window()));
            fired.push_back(timers.run());
            ratios.push_back(remote.back() / bare.back());
            firedRatios.push_back(fired.back() / bare.back());
        }
        const std::string language = actionScript3 ? "ActionScript 3" : "ActionScript 2";
        report((language + ", user-interface thread").c_str(), local);
        report((language + ", another thread (SendMessage)").c_str(), remote);
        report("  bare SendMessage round trips, same rounds", bare);
        report((language + ", timer events from their thread").c_str(), fired);
        // Goal: 10,000 events/s from another thread, or one event costing at most two
        // bare round trips (ratio >= 0.5).
        bench::printFigure("events from another thread, " + language, bench::text("%.0f/s", median(remote)),
                           bench::text("%.0f/s bare round trips", median(bare)), median(ratios),
                           ">= 10000/s, or ratio >= 0.5");
        bench::printFigure("timer events from the timer thread, " + language, bench::text("%.0f/s", median(fired)),
                           bench::text("%.0f/s bare round trips", median(bare)), median(firedRatios),
                           ">= 10000/s, or ratio >= 0.5");
    }
    return 0;
}
