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
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        }
        return true;
    }
    static std::size_t eventCount(FakeForm& form) { return form.calls().size() / 2; }
    // The events of `form` once a stopped timer's last firing, if one was under way, has
    // been delivered, and whether none came during a quiet spell after that.
    static bool quietAfterStop(FakeForm& form, std::size_t* events = nullptr) {
        Sleep(100);
        const std::size_t settled = form.calls().size();
        Sleep(300);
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
    Sleep(700);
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
    Sleep(300);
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
    Sleep(200);
    EXPECT_EQ(timerCounts(secondForm, 7), std::vector<int>{0});
    EXPECT_TRUE(mainForm.calls().empty());

    // A form gone from the table: the tick only counts.
    dispatcher.removeForm(1);
    call(L"start", &secondForm, {L"8", L"50", L"false"});
    ASSERT_TRUE(waitUntil([&] { return timers.timers().at(8)->count() == 1; }));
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

// Shutdown releases the timers before the forms go: a firing already waiting for the
// user-interface thread is delivered before the release returns, never after.
TEST_F(TimerTest, ReleaseDeliversAFiringUnderWayBeforeReturning) {
    MovieDouble movie;
    movie.handle = [](FakeForm*, int) {};
    HWND player = movieWindow(&movie);
    ASSERT_NE(player, nullptr);
    mainForm.player = player;

    call(L"start", &mainForm, {L"1", L"1", L"true"});
    ASSERT_TRUE(waitUntil([&] { return movie.events >= 2; }));
    // Not serving this thread for a while: the next firing waits for it.
    Sleep(100);
    const std::size_t recorded = mainForm.calls().size();
    ASSERT_GT(recorded, static_cast<std::size_t>(movie.events) * 2) << "no firing under way";
    timers.releaseTimers();
    // Every event begun was delivered whole, and nothing else comes.
    EXPECT_EQ(mainForm.calls().size() % 2, 0u);
    EXPECT_EQ(static_cast<std::size_t>(movie.events), mainForm.calls().size() / 2);
    EXPECT_TRUE(quietAfterStop(mainForm));
    mainForm.player = nullptr;
    DestroyWindow(player);
}

}  // namespace
}  // namespace kelvorn::testing
