// A projector under steady load for a long while, as one left running on a desk all day:
// ten forms with two 20 ms timers each, and a movie sending a command every millisecond.
// It must end by itself (no deadlock), every timer's events must arrive in order with
// none lost or repeated, every command must be served once, and the process's handles,
// GDI and USER objects and private bytes must stay flat once it has settled.
//
// KELVORN_SOAK_SECONDS sets the length (600 when unset; make test runs 60). The probe
// module samples the counters every ten seconds from inside the projector.
#include "bridge/system_helpers.h"
#include "tests/support/projector_harness.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kelvorn {
namespace {

using testing_support::fixturePath;
using testing_support::newTranscriptPath;
using testing_support::ProjectorProcess;
using testing_support::widen;

constexpr int kForms = 10;
constexpr int kTimersPerForm = 2;

int soakSeconds() {
    const char* text = std::getenv("KELVORN_SOAK_SECONDS");
    return text && std::atoi(text) > 0 ? std::atoi(text) : 600;
}

// One sample of the probe module: the process's counters at a moment of the run.
struct Sample {
    unsigned long seconds = 0, handles = 0, gdiObjects = 0, userObjects = 0, windows = 0, privateBytes = 0,
                  workingSet = 0;
    long commands = 0;
};

std::vector<Sample> readSamples(const std::wstring& path) {
    std::vector<Sample> samples;
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    Sample s;
    while (in >> s.seconds >> s.handles >> s.gdiObjects >> s.userObjects >> s.windows >> s.privateBytes >>
           s.workingSet >> s.commands) {
        samples.push_back(s);
    }
    return samples;
}

// What the transcript shows of the run: every timer's event counts as delivered, in the
// two styles an ActionScript 3 movie gets them, and the replies to the stream of commands.
// Only the first faults of each kind are kept, with their line.
class RunLedger {
public:
    void read(const std::wstring& path) {
        std::ifstream in(std::filesystem::path(path), std::ios::binary);
        std::string line;
        for (long number = 1; std::getline(in, line); ++number) take(line, number);
    }

    // Events delivered per timer id, in each style; a timer id missing from a map got none.
    std::map<int, long> callbackEvents, dispatchedEvents;
    long commands = 0;
    std::vector<std::string> faults;

private:
    void take(const std::string& line, long number) {
        static const std::string callback = "onAppTimer", dispatched = "!}}v{}!Application.Timer!}}v{}!!}}v{}!count<{v}>";
        static const std::string beat = "\treply\tkel.SoakProbe.beat\t<string>";
        const int player = std::atoi(line.c_str());
        if (line.find(beat) != std::string::npos) {
            const long served = std::atol(line.c_str() + line.find(beat) + beat.size());
            expect(served == commands + 1, "command " + std::to_string(commands + 1) + " answered " +
                                               std::to_string(served), number);
            commands = served;
        } else if (line.find("\tfunction\t") != std::string::npos && line.find(callback) != std::string::npos) {
            const std::size_t at = line.find(callback) + callback.size();
            const int id = std::atoi(line.c_str() + at);
            const std::size_t separator = line.find("!}}v{}!", at);
            if (separator == std::string::npos) return fault("no count", number);
            count(callbackEvents, player, id, std::atol(line.c_str() + separator + 7), number);
        } else if (line.find("\tvariable\t") != std::string::npos && line.find(dispatched) != std::string::npos) {
            const std::size_t at = line.find(dispatched);
            const std::size_t name = line.rfind("!Timer", at);
            if (name == std::string::npos) return fault("no timer id", number);
            count(dispatchedEvents, player, std::atoi(line.c_str() + name + 6), std::atol(line.c_str() + at + dispatched.size()),
                  number);
        }
    }

    // Timer ids 2i+1 and 2i+2 belong to form i, whose player is the (i+1)-th; each timer's
    // counts run 0, 1, 2, ...
    void count(std::map<int, long>& events, int player, int id, long value, long number) {
        const int owner = (id - 1) / kTimersPerForm + 1;
        expect(owner == player, "timer " + std::to_string(id) + " reached player " + std::to_string(player), number);
        long& delivered = events[id];
        expect(value == delivered, "timer " + std::to_string(id) + " delivered count " + std::to_string(value) +
                                       " where " + std::to_string(delivered) + " was due", number);
        delivered = value + 1;
    }

    void expect(bool holds, const std::string& what, long number) {
        if (!holds) fault(what, number);
    }
    void fault(const std::string& what, long number) {
        if (faults.size() < 20) faults.push_back("line " + std::to_string(number) + ": " + what);
    }
};

std::string sampleTable(const std::vector<Sample>& samples) {
    std::ostringstream out;
    out << "seconds  handles  GDI  USER  windows  private bytes  working set  commands\n";
    for (const Sample& s : samples) {
        char row[160];
        std::snprintf(row, sizeof row, "%7lu  %7lu  %3lu  %4lu  %7lu  %13lu  %11lu  %8ld\n", s.seconds, s.handles,
                      s.gdiObjects, s.userObjects, s.windows, s.privateBytes, s.workingSet, s.commands);
        out << row;
    }
    return out.str();
}

// The sample taken once the projector has settled: at one minute, or at a third of a
// shorter run.
const Sample* settledSample(const std::vector<Sample>& samples, int seconds) {
    const unsigned long settled = seconds >= 180 ? 60 : static_cast<unsigned long>(seconds / 3);
    for (const Sample& s : samples) {
        if (s.seconds >= settled) return &s;
    }
    return nullptr;
}

// The last sample taken while the movie still ran, ten seconds or more before its end:
// one taken later may catch the projector closing its forms.
const Sample* lastSampleOfTheRun(const std::vector<Sample>& samples, int seconds) {
    const Sample* last = nullptr;
    for (const Sample& s : samples) {
        if (s.seconds + 10 <= static_cast<unsigned long>(seconds)) last = &s;
    }
    return last;
}

TEST(Soak, TimersAndCommandsRunTheWholeTimeWithoutLossOrGrowth) {
    const int seconds = soakSeconds();
    const std::wstring samplesPath = SystemHelpers{}.tempPath() + L"kelvorn-soak-samples-" +
                                     std::to_wstring(GetCurrentProcessId()) + L".txt";
    DeleteFileW(samplesPath.c_str());
    const std::wstring transcript = newTranscriptPath("soak");
    SetEnvironmentVariableW(L"KELVORN_SOAK_MS", std::to_wstring(seconds * 1000).c_str());
    SetEnvironmentVariableW(L"KELVORN_SOAK_SAMPLES", samplesPath.c_str());

    ProjectorProcess projector;
    ASSERT_TRUE(projector.start(fixturePath("reliability", "soak.exe"), transcript));
    // Generous: a projector still running two minutes after its movie's end is stuck.
    const DWORD code = projector.finish(static_cast<DWORD>(seconds + 120) * 1000);
    EXPECT_EQ(code, 0u) << "the projector did not end by itself (99: killed after the deadline)";

    RunLedger ledger;
    ledger.read(transcript);
    const std::vector<Sample> samples = readSamples(samplesPath);
    std::printf("%d s: %ld commands served\n%s", seconds, ledger.commands, sampleTable(samples).c_str());
    for (const auto& timer : ledger.callbackEvents) std::printf("timer %2d: %ld events\n", timer.first, timer.second);

    EXPECT_EQ(ledger.faults, std::vector<std::string>{});
    EXPECT_GE(ledger.commands, static_cast<long>(seconds)) << "the stream of commands stalled";
    for (int id = 1; id <= kForms * kTimersPerForm; ++id) {
        // A timer that stalled for good shows as far too few events (at 20 ms: 50 a second).
        EXPECT_GE(ledger.callbackEvents[id], static_cast<long>(seconds)) << "timer " << id;
        EXPECT_NEAR(ledger.dispatchedEvents[id], ledger.callbackEvents[id], 1) << "timer " << id;
    }

    ASSERT_GE(samples.size(), static_cast<std::size_t>(seconds / 10)) << "the probe module stopped sampling";
    const Sample* settled = settledSample(samples, seconds);
    const Sample* last = lastSampleOfTheRun(samples, seconds);
    ASSERT_TRUE(settled && last);
    // Flat: what the projector holds at its last sample is what it held once settled, give
    // or take the system's own noise.
    EXPECT_LE(static_cast<long>(last->handles) - static_cast<long>(settled->handles), 8) << "handles";
    EXPECT_LE(static_cast<long>(last->gdiObjects) - static_cast<long>(settled->gdiObjects), 8) << "GDI objects";
    EXPECT_LE(static_cast<long>(last->userObjects) - static_cast<long>(settled->userObjects), 8) << "USER objects";
    EXPECT_EQ(last->windows, settled->windows) << "windows";
    EXPECT_LE(static_cast<long>(last->privateBytes - settled->privateBytes), 2l * 1024 * 1024) << "private bytes";

    if (!HasFailure()) {
        DeleteFileW(transcript.c_str());
        DeleteFileW(samplesPath.c_str());
    }
}

}  // namespace
}  // namespace kelvorn
