// Events raised from several threads at once, into a real form with the stand-in player:
// the movie hears every event once, each event's two calls side by side, and each thread's
// events in the order that thread raised them.
#include "standin_form.h"

#include "host_fixture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kelvorn {
namespace {

constexpr int kThreads = 4;
constexpr int kEventsPerThread = 150;

struct Raiser {
    Form* form;
    int thread;
    HANDLE startGun;
};

DWORD WINAPI raiseBurst(void* context) {
    const auto& raiser = *static_cast<const Raiser*>(context);
    WaitForSingleObject(raiser.startGun, INFINITE);
    for (int i = 0; i < kEventsPerThread; ++i) raiser.form->raise(bridge::event::timer(raiser.thread, i));
    return 0;
}

// Serves the threads' calls into the player until every thread has ended.
bool pumpUntilEnded(std::vector<HANDLE>& threads) {
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD waited = MsgWaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE,
                                                       1000, QS_ALLINPUT);
        if (waited == WAIT_OBJECT_0) return true;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        if (GetTickCount() - start > 60000) return false;
    }
}

// What the movie heard of the timer events, in order: the timer number, the count, and
// whether it was the event's first (legacy) call.
struct Heard {
    int timer;
    int count;
    bool legacy;
};

std::vector<Heard> heardTimerCalls(const std::wstring& transcript) {
    static const std::regex timerCall(R"((onApp)?Timer(\d+)\D.*?(\d+)\D*$)");
    std::vector<Heard> heard;
    std::istringstream lines(testing::readWholeFile(transcript));
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, timerCall))
            heard.push_back({std::stoi(match[2]), std::stoi(match[3]), match[1].matched});
    }
    return heard;
}

class EventsFromThreads : public ::testing::TestWithParam<bool> {};

TEST_P(EventsFromThreads, ABurstArrivesWholeOnceAndInEachThreadsOrder) {
    auto form = testing::makeStandinForm(GetParam());
    ASSERT_TRUE(form);
    const std::wstring transcript = testing::tempFolder() + L"\\events.txt";
    DeleteFileW(transcript.c_str());
    SetEnvironmentVariableW(L"KELVORN_TRANSCRIPT", transcript.c_str());

    HANDLE startGun = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<Raiser> raisers;
    for (int t = 0; t < kThreads; ++t) raisers.push_back({form.get(), t, startGun});
    std::vector<HANDLE> threads;
    for (auto& raiser : raisers) threads.push_back(CreateThread(nullptr, 0, raiseBurst, &raiser, 0, nullptr));
    SetEvent(startGun);
    const bool ended = pumpUntilEnded(threads);
    for (HANDLE thread : threads) CloseHandle(thread);
    CloseHandle(startGun);
    SetEnvironmentVariableW(L"KELVORN_TRANSCRIPT", nullptr);
    ASSERT_TRUE(ended) << "the raising threads did not end";

    const std::vector<Heard> heard = heardTimerCalls(transcript);
    ASSERT_EQ(heard.size(), static_cast<size_t>(2 * kThreads * kEventsPerThread));
    std::map<int, int> nextCount;
    for (size_t i = 0; i < heard.size(); i += 2) {
        const Heard& first = heard[i];
        const Heard& second = heard[i + 1];
        ASSERT_TRUE(first.legacy && !second.legacy) << "call " << i << ": an event's two calls split";
        ASSERT_EQ(first.timer, second.timer) << "call " << i;
        ASSERT_EQ(first.count, second.count) << "call " << i;
        ASSERT_EQ(first.count, nextCount[first.timer]++) << "thread " << first.timer << " out of order";
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(nextCount[t], kEventsPerThread) << "thread " << t;
}

INSTANTIATE_TEST_SUITE_P(ActionScript, EventsFromThreads, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Version3" : "Version2"; });

}  // namespace
}  // namespace kelvorn
