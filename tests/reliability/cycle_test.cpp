// Start/stop cycles of real projectors under Wine, for `make soak` (not part of make
// test): normal exits, failed start-ups and kills in turn, as a machine that runs a
// projector all day meets them. No cycle may fail to start, and once the last normal run
// has ended no temporary folder of any of them may be left.
//
// KELVORN_SOAK_CYCLES sets the number of cycles (1000 by default).
#include "bridge/system_helpers.h"
#include "damaged_images.h"
#include "tests/support/projector_harness.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <set>
#include <string>

namespace kelvorn {
namespace {

using testing_support::fileText;
using testing_support::newTranscriptPath;
using testing_support::ProjectorProcess;
using testing_support::projectorTempFolders;
using testing_support::treePath;

std::wstring fixture(const std::string& name) { return testing_support::fixturePath("reliability", name); }
std::wstring bin(const std::wstring& name) { return treePath("KELVORN_BINARY_DIR", "/bin/") + name; }

int cycleCount() {
    const char* text = std::getenv("KELVORN_SOAK_CYCLES");
    return text && std::atoi(text) > 0 ? std::atoi(text) : 1000;
}

TEST(StartStopCycles, NormalExitsFailedStartUpsAndKillsInTurn) {
    // The runtime with a player whose import cannot be resolved: its start-up fails.
    const std::wstring scratch =
        SystemHelpers{}.tempPath() + L"kelvorn-cycles-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(scratch.c_str(), nullptr));
    const std::wstring failing = scratch + L"\\kelvorn.exe";
    ASSERT_TRUE(CopyFileW(bin(L"kelvorn.exe").c_str(), failing.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(fixture("idle.exe").c_str(), (scratch + L"\\~~~~,~v3.exe").c_str(), FALSE));
    const std::string dll = fileText(bin(L"kelvorn-fixture-loader.dll"));
    const auto damaged = kelvorn::testing::damagedImages({dll.begin(), dll.end()}, "kelvorn-fixture-ordinal.dll");
    ASSERT_FALSE(damaged.empty());
    ASSERT_TRUE(kelvorn::testing::replaceResource(failing, L"BIN", 135, damaged[1].bytes));

    const std::set<std::wstring> before = projectorTempFolders();
    const int cycles = cycleCount();
    int normal = 0, failed = 0, killed = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        ProjectorProcess projector;
        const std::wstring transcript = newTranscriptPath("cycles");
        switch (cycle % 3) {
            case 0:
                ASSERT_TRUE(projector.start(fixture("idle.exe"), transcript));
                ASSERT_EQ(projector.finish(60000), 0u) << "cycle " << cycle << " did not run to its end";
                ++normal;
                break;
            case 1:
                ASSERT_TRUE(projector.start(failing, transcript, {}, scratch));
                ASSERT_EQ(projector.finish(60000), static_cast<DWORD>(-1)) << "cycle " << cycle;
                ++failed;
                break;
            default: {
                ASSERT_TRUE(projector.start(fixture("linger.exe"), transcript));
                // Killed once its movie has made its first call, its folder then in use.
                for (int tick = 0; tick < 6000 && fileText(transcript).find("reply") == std::string::npos; ++tick) {
                    Sleep(10);
                }
                projector.kill();
                ++killed;
            }
        }
        DeleteFileW(transcript.c_str());
    }
    // A last normal run sweeps what the last kill left.
    ProjectorProcess last;
    const std::wstring transcript = newTranscriptPath("cycles");
    ASSERT_TRUE(last.start(fixture("idle.exe"), transcript));
    ASSERT_EQ(last.finish(60000), 0u);
    ++normal;
    DeleteFileW(transcript.c_str());

    std::set<std::wstring> left;
    for (const auto& folder : projectorTempFolders()) {
        if (!before.count(folder)) left.insert(folder);
    }
    EXPECT_EQ(left, std::set<std::wstring>{});
    std::printf("cycles: %d normal, %d failed start-ups, %d killed; folders left: %zu\n", normal, failed, killed,
                left.size());
    SystemHelpers{}.deletePath(scratch);
}

}  // namespace
}  // namespace kelvorn
