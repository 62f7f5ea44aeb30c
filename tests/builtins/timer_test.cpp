#include "bridge/dispatcher.h"
#include "builtins/timer_class.h"
#include "tests/builtins/fake_form.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kelvorn::testing {
namespace {

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dispatcher.addForm(0, &mainForm);
        dispatcher.addForm(1, &secondForm);
        timers.initialise();
    }
    void TearDown() override { timers.releaseMethods(); }

    std::wstring call(const std::wstring& method, FormInterface* form, const ArgumentList& args) {
        return invoke(timers, method, form, args);
    }

    // Timer threads run at the machine's pace (a fresh Wine prefix keeps it busy for a
    // while): tests wait for what must happen with a generous deadline, serving this
    // thread's messages, and check what must not happen over a quiet spell.
    static bool waitUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000) {
        const DWORD start = GetTickCount();
        while (!done()) {
            if (GetTickCount() - start > timeoutMs) return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            // A bounded number a turn: a queue that never runs dry must not hold the
            // deadline back.
            MSG message;
            for (int n = 0; n < 64 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++n) DispatchMessageW(&message);
        }
        return true;
    }
    // Serves this thread's messages, as its message loop would, for `ms` milliseconds.
    static void pumpFor(DWORD ms) {
        const DWORD start = GetTickCount();
        waitUntil([&] { return GetTickCount() - start >= ms; }, ms + 1000);
    }
    static std::size_t eventCount(FakeForm& form) { return form.calls().size() / 2; }
    // The events of `form` once a stopped timer's last firing, if one was under way, has
    // been delivered, and whether none came during a quiet spell after that.
    static bool quietAfterStop(FakeForm& form, std::size_t* events = nullptr) {
        pumpFor(100);
        const std::size_t settled = form.calls().size();
        pumpFor(300);
        if (events) *events = settled / 2;
        return form.calls().size() == settled;
    }

    // The counts of the "Timer<id>" events `form` received, checking that each one came
    // as the legacy call followed by the event text.
    static std::vector<int> timerCounts(FakeForm& form, int id) {
        std::vector<int> counts;
        const std::vector<MovieCall> calls = form.calls();
        EXPECT_EQ(calls.size() % 2, 0u);
        for (std::size_t i = 0; i + 1 < calls.size(); i += 2) {
            const std::wstring count = calls[i].arguments;
            EXPECT_EQ(calls[i].function, L"onAppTimer" + std::to_wstring(id));
            EXPECT_EQ(calls[i].separator, L"@~~@}{~@~@}{~");
            EXPECT_EQ(calls[i + 1].function, L"kel.__dispatchEvent");
            EXPECT_EQ(calls[i + 1].arguments,
                      L"Timer" + std::to_wstring(id) + L"{}Application.Timer{}{}count<{v}>" + count);
            EXPECT_EQ(calls[i + 1].separator, L"{}");
            counts.push_back(std::stoi(count));
        }
        return counts;
    }

    FakeApplicationServices services;
    Dispatcher dispatcher;
    FakeForm mainForm{0, L"main"};
    FakeForm secondForm{1, L"second"};
    builtins::TimerClass timers{dispatcher};
};

TEST_F(TimerTest, OneShotFiresOnceWithCountZero) {
    const DWORD started = timeGetTime();
    EXPECT_EQ(call(L"start", &mainForm, {L"3", L"500", L"false"}), L"");
    ASSERT_TRUE(waitUntil([&] { return eventCount(mainForm) > 0; }));
    const DWORD delay = mainForm.calls()[0].time - started;
    EXPECT_GE(delay, 450u);
    EXPECT_LT(delay, 5000u);
    pumpFor(700);
    EXPECT_EQ(timerCounts(mainForm, 3), std::vector<int>{0});
    // The entry stays in the map, stopped in effect.
    EXPECT_EQ(timers.timers().count(3), 1u);
}

TEST_F(TimerTest, PeriodicCountsUpUntilStopped) {
    // Anything but exactly "false" repeats.
    for (const wchar_t* repeat : {L"true", L"no", L""}) {
        FakeForm form{0, L"main"};
        dispatcher.removeForm(0);
        dispatcher.addForm(0, &form);
        call(L"start", &form, {L"3", L"60", repeat});
        EXPECT_TRUE(waitUntil([&] { return eventCount(form) >= 3; })) << repeat;
        EXPECT_EQ(call(L"stop", &form, {L"3"}), L"");
        EXPECT_TRUE(quietAfterStop(form)) << "fired after stop: " << repeat;
        const std::vector<int> counts = timerCounts(form, 3);
        ASSERT_GE(counts.size(), 3u) << repeat;
        for (std::size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(counts[i], static_cast<int>(i)) << repeat;
        dispatcher.removeForm(0);
    }
}

TEST_F(TimerTest, AFormThatThrowsOnEveryEventStillGetsTheNextOnes) {
    mainForm.throwOnMovieCall = true;
    call(L"start", &mainForm, {L"3", L"30", L"true"});
    // Each throw cut its firing short after the first of its two calls: the legacy handlers
    // alone arrive, one per firing, counting on.
    ASSERT_TRUE(waitUntil([&] { return mainForm.calls().size() >= 4; }));
    call(L"stop", &mainForm, {L"3"});
    const std::vector<MovieCall> calls = mainForm.calls();
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(calls[i].function, L"onAppTimer3");
        EXPECT_EQ(calls[i].arguments, std::to_wstring(i));
    }
}

// Wine gives a process sixteen multimedia timers; a movie may run more, and each of them
// counts on in order.
TEST_F(TimerTest, TimersBeyondWhatTheSystemGivesFireInOrderToo) {
    constexpr std::size_t kTimers = 24;
    for (std::size_t id = 1; id <= kTimers; ++id) call(L"start", &mainForm, {std::to_wstring(id), L"20", L"true"});
    const auto countsByTimer = [&] {
        std::map<std::wstring, std::vector<int>> counts;
        for (const MovieCall& c : mainForm.calls()) {
            if (c.function.rfind(L"onAppTimer", 0) == 0) counts[c.function].push_back(std::stoi(c.arguments));
        }
        return counts;
    };
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto counts = countsByTimer();
            if (counts.size() < kTimers) return false;
            for (const auto& timer : counts) {
                if (timer.second.size() < 3) return false;
            }
            return true;
        },
        20000));
    call(L"stopAll", &mainForm, {});
    quietAfterStop(mainForm);
    const auto counts = countsByTimer();
    EXPECT_EQ(counts.size(), kTimers);
    for (const auto& timer : counts) {
        for (std::size_t i = 0; i < timer.second.size(); ++i) {
            EXPECT_EQ(timer.second[i], static_cast<int>(i)) << timer.first;
        }
    }
}

TEST_F(TimerTest, ArgumentRules) {
    call(L"start", &mainForm, {L"4", L"50"});  // two arguments start nothing
    EXPECT_TRUE(timers.timers().empty());

    call(L"start", &mainForm, {L"abc", L"100", L"false"});  // no digits: id 0
    ASSERT_TRUE(waitUntil([&] { return eventCount(mainForm) > 0; }));
    pumpFor(300);
    EXPECT_EQ(timerCounts(mainForm, 0), std::vector<int>{0});
    EXPECT_EQ(timers.timers().count(0), 1u);

    EXPECT_EQ(call(L"stop", &mainForm, {L"99"}), L"");  // unknown id
    EXPECT_EQ(call(L"stop", &mainForm, {}), L"");
    EXPECT_EQ(timers.timers().size(), 1u);
}

TEST_F(TimerTest, StoppingAFiredOneShotLeavesOtherTimersRunning) {
    // The fired one-shot's identifier may already name the next timer the system made.
    call(L"start", &mainForm, {L"1", L"30", L"false"});
    ASSERT_TRUE(waitUntil([&] { return eventCount(mainForm) > 0; }));
    call(L"start", &secondForm, {L"2", L"30", L"true"});
    call(L"stop", &mainForm, {L"1"});
    EXPECT_TRUE(waitUntil([&] { return eventCount(secondForm) >= 3; }));
}

TEST_F(TimerTest, NotifiesOnlyTheFormThatStartedIt) {
    call(L"start", &secondForm, {L"7", L"50", L"false"});
    ASSERT_TRUE(waitUntil([&] { return eventCount(secondForm) > 0; }));
    pumpFor(200);
    EXPECT_EQ(timerCounts(secondForm, 7), std::vector<int>{0});
    EXPECT_TRUE(mainForm.calls().empty());

    // A form gone from the table: the tick only counts.
    dispatcher.removeForm(1);
    call(L"start", &secondForm, {L"8", L"50", L"false"});
    ASSERT_TRUE(waitUntil([&] { return timers.timers().at(8)->count() == 1; }));
    pumpFor(200);
    EXPECT_EQ(secondForm.calls().size(), 2u);
}

TEST_F(TimerTest, RestartingAnIdRetiresTheRunningTimer) {
    call(L"start", &mainForm, {L"5", L"40", L"true"});
    ASSERT_TRUE(waitUntil([&] { return eventCount(mainForm) > 0; }));
    call(L"start", &mainForm, {L"5", L"5000", L"false"});
    EXPECT_TRUE(quietAfterStop(mainForm));
    EXPECT_EQ(timers.timers().size(), 1u);
}

TEST_F(TimerTest, StopAllAndReleaseStopEveryTimer) {
    call(L"start", &mainForm, {L"1", L"40", L"true"});
    call(L"start", &secondForm, {L"2", L"40", L"true"});
    ASSERT_TRUE(waitUntil([&] { return eventCount(mainForm) > 0 && eventCount(secondForm) > 0; }));
    call(L"stopAll", &mainForm, {});
    EXPECT_TRUE(quietAfterStop(mainForm));
    EXPECT_TRUE(quietAfterStop(secondForm));
    EXPECT_EQ(timers.timers().size(), 2u);

    const std::size_t before = eventCount(mainForm);
    call(L"start", &mainForm, {L"3", L"20", L"true"});
    ASSERT_TRUE(waitUntil([&] { return eventCount(mainForm) > before; }));
    timers.releaseMethods();
    EXPECT_TRUE(timers.timers().empty());
    EXPECT_TRUE(timers.methods.empty());
    EXPECT_TRUE(quietAfterStop(mainForm));
}

// A window of the user-interface thread standing for a form's movie: each event the form
// delivers is handed to `handle` with its number.
struct MovieDouble {
    std::function<void(FakeForm*, int)> handle;
    int events = 0;
};

LRESULT CALLBACK movieProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_APP) return DefWindowProcW(window, message, wParam, lParam);
    auto* movie = reinterpret_cast<MovieDouble*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    auto* form = reinterpret_cast<FakeForm*>(lParam);
    if (form->calls().back().function == L"kel.__dispatchEvent") movie->handle(form, ++movie->events);
    return 0;
}

HWND movieWindow(MovieDouble* movie) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = movieProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"KelvornTimerTestMovie";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  windowClass.hInstance, nullptr);
    if (window) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(movie));
    return window;
}

// The movie handles a timer's event on the user-interface thread while the firing waits
// for it, and may stop or restart that very timer from its handler.
TEST_F(TimerTest, TheMovieMayRestartAndStopATimerFromItsOwnEvent) {
    MovieDouble movie;
    // The first event restarts the timer under its id, the second stops it.
    movie.handle = [this](FakeForm* form, int event) {
        if (event == 1) {
            call(L"start", form, {L"5", L"30", L"true"});
        } else {
            call(L"stop", form, {L"5"});
        }
    };
    HWND player = movieWindow(&movie);
    ASSERT_NE(player, nullptr);
    mainForm.player = player;

    call(L"start", &mainForm, {L"5", L"30", L"true"});
    EXPECT_TRUE(waitUntil([&] { return movie.events >= 2; }));
    EXPECT_TRUE(quietAfterStop(mainForm));
    // Count 0 from the first timer, count 0 again from its replacement.
    EXPECT_EQ(timerCounts(mainForm, 5), (std::vector<int>{0, 0}));
    EXPECT_EQ(timers.timers().size(), 1u);
    mainForm.player = nullptr;
    DestroyWindow(player);
}

// A movie slower than its timer: the thread's other messages (here a timer of the
// thread's own, as a player's frames are) still get their turn while the events go on.
int threadTimerTicks = 0;
void CALLBACK countThreadTimer(HWND, UINT, UINT_PTR, DWORD) { ++threadTimerTicks; }

TEST_F(TimerTest, AMovieBehindItsTimerLeavesTheThreadsOtherMessagesTheirTurn) {
    MovieDouble movie;
    movie.handle = [](FakeForm*, int) { Sleep(4); };  // each event takes the movie longer than the interval
    HWND player = movieWindow(&movie);
    ASSERT_NE(player, nullptr);
    mainForm.player = player;
    call(L"start", &mainForm, {L"1", L"1", L"true"});
    ASSERT_TRUE(waitUntil([&] { return movie.events >= 5; }));

    threadTimerTicks = 0;
    const UINT_PTR threadTimer = SetTimer(nullptr, 0, 20, countThreadTimer);
    ASSERT_NE(threadTimer, 0u);
    const int eventsBefore = movie.events;
    EXPECT_TRUE(waitUntil([&] { return threadTimerTicks >= 5; }, 10000)) << "the thread's own timer starved";
    KillTimer(nullptr, threadTimer);
    EXPECT_GT(movie.events, eventsBefore + 5) << "the timer's events stopped";
    call(L"stop", &mainForm, {L"1"});
    mainForm.player = nullptr;
    DestroyWindow(player);
}

// Firings are queued for the user-interface thread, which is not served here until the
// timer is stopped: whichever way it stops, what it had queued never reaches the movie.
TEST_F(TimerTest, AStoppedTimersQueuedFiringsAreDropped) {
    const std::vector<std::pair<const char*, std::function<void()>>> stops = {
        {"stop", [&] { call(L"stop", &mainForm, {L"1"}); }},
        {"stopAll", [&] { call(L"stopAll", &mainForm, {}); }},
        {"a restart under its id", [&] { call(L"start", &mainForm, {L"1", L"600000", L"true"}); }},
        {"the release at shutdown", [&] { timers.releaseTimers(); }},
    };
    for (const auto& [how, stopIt] : stops) {
        call(L"start", &mainForm, {L"1", L"1", L"true"});
        const builtins::TimerEntry* entry = timers.timers().at(1).get();
        // Not serving messages: the system's thread queues firings and never waits.
        const DWORD start = GetTickCount();
        while (entry->count() < 3 && GetTickCount() - start < 10000) Sleep(1);
        ASSERT_GE(entry->count(), 3) << how << ": the timer did not fire";
        stopIt();
        EXPECT_TRUE(quietAfterStop(mainForm)) << how;
        EXPECT_TRUE(mainForm.calls().empty()) << how << ": a queued firing reached the movie";
        timers.releaseTimers();
    }
}

// The class goes with firings queued and their wake-up posted: nothing is delivered, and
// the wake-up finds no window.
TEST_F(TimerTest, AClassDestroyedWithFiringsQueuedDeliversNothing) {
    {
        builtins::TimerClass doomed{dispatcher};
        doomed.initialise();
        invoke(doomed, L"start", &mainForm, {L"1", L"600000", L"true"});
        for (int i = 0; i < 3; ++i) doomed.timers().at(1)->tick();
    }
    pumpFor(200);
    EXPECT_TRUE(mainForm.calls().empty());
}

// The timer thread fires in bursts the movie cannot follow at once (a system thread late
// after a busy spell): the movie hears the events in the order the timers fired, each
// whole, once the user-interface thread comes back.
DWORD WINAPI fireBurst(void* context) {
    const auto& order = *static_cast<const std::vector<builtins::TimerEntry*>*>(context);
    for (builtins::TimerEntry* entry : order) entry->tick();
    return 0;
}

TEST_F(TimerTest, ABurstOfFiringsReachesTheMovieInFiringOrder) {
    for (const wchar_t* id : {L"1", L"2", L"3"}) call(L"start", &mainForm, {id, L"600000", L"true"});
    const int fired[] = {1, 2, 1, 3, 3, 2, 1, 2, 3, 1, 2, 3};
    std::vector<builtins::TimerEntry*> order;
    for (int id : fired) order.push_back(timers.timers().at(id).get());
    HANDLE thread = CreateThread(nullptr, 0, fireBurst, &order, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // Not serving messages while the burst fires: it must end without this thread.
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_TRUE(mainForm.calls().empty());

    ASSERT_TRUE(waitUntil([&] { return eventCount(mainForm) >= std::size(fired); }));
    EXPECT_TRUE(quietAfterStop(mainForm));
    const std::vector<MovieCall> calls = mainForm.calls();
    ASSERT_EQ(calls.size(), 2 * std::size(fired));
    std::map<int, int> nextCount;
    for (std::size_t i = 0; i < std::size(fired); ++i) {
        const std::wstring id = std::to_wstring(fired[i]);
        const std::wstring count = std::to_wstring(nextCount[fired[i]]++);
        EXPECT_EQ(calls[2 * i].function, L"onAppTimer" + id) << "event " << i;
        EXPECT_EQ(calls[2 * i].arguments, count) << "event " << i;
        EXPECT_EQ(calls[2 * i + 1].arguments, L"Timer" + id + L"{}Application.Timer{}{}count<{v}>" + count)
            << "event " << i;
    }
}

// A movie far behind its timer is not buried under its backlog: a few firings wait, later
// ones fold into them, and the counts it hears still run on without a gap.
TEST_F(TimerTest, FiringsBeyondTheQueuedFewFoldWithoutSkippingACount) {
    call(L"start", &mainForm, {L"1", L"600000", L"true"});
    builtins::TimerEntry& entry = *timers.timers().at(1);
    for (int i = 0; i < 10; ++i) entry.tick();
    constexpr int kQueued = builtins::TimerFirings::kMostQueued;
    ASSERT_TRUE(waitUntil([&] { return eventCount(mainForm) >= kQueued; }));
    for (int i = 0; i < 2; ++i) entry.tick();
    ASSERT_TRUE(waitUntil([&] { return eventCount(mainForm) >= kQueued + 2; }));
    EXPECT_TRUE(quietAfterStop(mainForm));
    std::vector<int> expected(kQueued + 2);
    for (int i = 0; i < kQueued + 2; ++i) expected[i] = i;
    EXPECT_EQ(timerCounts(mainForm, 1), expected);
}

}  // namespace
}  // namespace kelvorn::testing
