#include "bridge/dispatcher.h"
#include "builtins/timer_class.h"
#include "tests/builtins/fake_form.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>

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
    Sleep(1300);
    EXPECT_EQ(timerCounts(mainForm, 3), std::vector<int>{0});
    const auto calls = mainForm.calls();
    ASSERT_FALSE(calls.empty());
    const DWORD delay = calls[0].time - started;
    EXPECT_GE(delay, 450u);
    EXPECT_LE(delay, 1000u);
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
        Sleep(450);
        EXPECT_EQ(call(L"stop", &form, {L"3"}), L"");
        const std::vector<int> counts = timerCounts(form, 3);
        ASSERT_GE(counts.size(), 3u) << repeat;
        for (std::size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(counts[i], static_cast<int>(i)) << repeat;
        Sleep(200);
        EXPECT_EQ(form.calls().size(), counts.size() * 2) << "fired after stop: " << repeat;
        dispatcher.removeForm(0);
    }
}

TEST_F(TimerTest, ArgumentRules) {
    call(L"start", &mainForm, {L"4", L"50"});  // two arguments start nothing
    EXPECT_TRUE(timers.timers().empty());

    call(L"start", &mainForm, {L"abc", L"100", L"false"});  // no digits: id 0
    Sleep(400);
    EXPECT_EQ(timerCounts(mainForm, 0), std::vector<int>{0});
    EXPECT_EQ(timers.timers().count(0), 1u);

    EXPECT_EQ(call(L"stop", &mainForm, {L"99"}), L"");  // unknown id
    EXPECT_EQ(call(L"stop", &mainForm, {}), L"");
    EXPECT_EQ(timers.timers().size(), 1u);
}

TEST_F(TimerTest, StoppingAFiredOneShotLeavesOtherTimersRunning) {
    // The fired one-shot's identifier may already name the next timer the system made.
    call(L"start", &mainForm, {L"1", L"30", L"false"});
    Sleep(200);
    call(L"start", &secondForm, {L"2", L"30", L"true"});
    call(L"stop", &mainForm, {L"1"});
    Sleep(200);
    EXPECT_GE(timerCounts(secondForm, 2).size(), 3u);
}

TEST_F(TimerTest, NotifiesOnlyTheFormThatStartedIt) {
    call(L"start", &secondForm, {L"7", L"50", L"false"});
    Sleep(300);
    EXPECT_EQ(timerCounts(secondForm, 7), std::vector<int>{0});
    EXPECT_TRUE(mainForm.calls().empty());

    // A form gone from the table: the tick only counts.
    dispatcher.removeForm(1);
    call(L"start", &secondForm, {L"8", L"50", L"false"});
    Sleep(300);
    EXPECT_EQ(secondForm.calls().size(), 2u);
    EXPECT_EQ(timers.timers().at(8)->count(), 1);
}

TEST_F(TimerTest, RestartingAnIdRetiresTheRunningTimer) {
    call(L"start", &mainForm, {L"5", L"40", L"true"});
    Sleep(150);
    call(L"start", &mainForm, {L"5", L"5000", L"false"});
    const std::size_t before = mainForm.calls().size();
    EXPECT_GT(before, 0u);
    Sleep(300);
    EXPECT_EQ(mainForm.calls().size(), before);
    EXPECT_EQ(timers.timers().size(), 1u);
}

TEST_F(TimerTest, StopAllAndReleaseStopEveryTimer) {
    call(L"start", &mainForm, {L"1", L"40", L"true"});
    call(L"start", &secondForm, {L"2", L"40", L"true"});
    Sleep(200);
    call(L"stopAll", &mainForm, {});
    const std::size_t first = mainForm.calls().size(), second = secondForm.calls().size();
    EXPECT_GT(first, 0u);
    EXPECT_GT(second, 0u);
    Sleep(200);
    EXPECT_EQ(mainForm.calls().size(), first);
    EXPECT_EQ(secondForm.calls().size(), second);
    EXPECT_EQ(timers.timers().size(), 2u);

    call(L"start", &mainForm, {L"3", L"20", L"true"});
    Sleep(100);
    timers.releaseMethods();
    EXPECT_TRUE(timers.timers().empty());
    EXPECT_TRUE(timers.methods.empty());
    const std::size_t released = mainForm.calls().size();
    Sleep(150);
    EXPECT_EQ(mainForm.calls().size(), released);
}

}  // namespace
}  // namespace kelvorn::testing
