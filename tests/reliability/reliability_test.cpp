// Real projectors under Wine meeting the faults of the field: killed by another program,
// a runtime module that crashes, a runtime module whose method and tick throw. Nothing
// may be left in the temporary path, and whatever can go on must go on.
#include "bridge/system_helpers.h"
#include "app/crash_filter.h"
#include "damaged_images.h"
#include "tests/support/projector_harness.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace kelvorn {
namespace {

using testing_support::fileExists;
using testing_support::fileText;
using testing_support::newTranscriptPath;
using testing_support::ProjectorProcess;
using testing_support::projectorTempFolders;
using testing_support::transcriptLines;
using testing_support::treePath;

std::wstring fixture(const std::string& name) { return testing_support::fixturePath("reliability", name); }

std::set<std::wstring> newFolders(const std::set<std::wstring>& before) {
    std::set<std::wstring> added;
    for (const auto& folder : projectorTempFolders()) {
        if (!before.count(folder)) added.insert(folder);
    }
    return added;
}

// Waits for the projector to have a temporary folder of its own with its module in it.
std::wstring waitForModuleFolder(const ProjectorProcess& projector, const std::set<std::wstring>& before) {
    for (int tick = 0; tick < 3000 && projector.waitForExit(0) == STILL_ACTIVE; ++tick) {
        for (const auto& folder : newFolders(before)) {
            if (fileExists(folder + L"\\0.kex")) return folder;
        }
        Sleep(10);
    }
    return {};
}

std::set<std::wstring> crashDumps() {
    std::set<std::wstring> dumps;
    const std::wstring folder = crash::crashDumpFolder();
    WIN32_FIND_DATAW entry;
    win::UniqueFind search(FindFirstFileW((folder + L"\\*.dmp").c_str(), &entry));
    if (search) {
        do dumps.insert(folder + L"\\" + entry.cFileName);
        while (FindNextFileW(search.get(), &entry));
    }
    return dumps;
}

// The dumps a projector's crash wrote: their names end with its process id.
std::vector<std::wstring> crashDumpsOf(const ProjectorProcess& projector) {
    const std::wstring ending = L"-" + std::to_wstring(projector.id()) + L".dmp";
    std::vector<std::wstring> written;
    for (const auto& dump : crashDumps()) {
        if (dump.size() > ending.size() && dump.compare(dump.size() - ending.size(), ending.size(), ending) == 0) {
            written.push_back(dump);
        }
    }
    return written;
}

TEST(KilledProjector, ItsFolderIsSweptByTheNextAndTwentyInARowAllStart) {
    const std::set<std::wstring> before = projectorTempFolders();
    std::wstring killedFolder;
    {
        ProjectorProcess victim;
        ASSERT_TRUE(victim.start(fixture("linger.exe"), newTranscriptPath("reliability")));
        killedFolder = waitForModuleFolder(victim, before);
        ASSERT_FALSE(killedFolder.empty());
        ASSERT_TRUE(TerminateProcess(victim.handle(), 1));
        ASSERT_EQ(victim.waitForExit(10000), 1u);
    }
    ASSERT_TRUE(fileExists(killedFolder + L"\\0.kex")) << "a killed projector cleaned up after itself";

    for (int run = 0; run < 20; ++run) {
        ProjectorProcess projector;
        const std::wstring transcript = newTranscriptPath("reliability");
        ASSERT_TRUE(projector.start(fixture("idle.exe"), transcript));
        EXPECT_EQ(projector.finish(30000), 0u) << "run " << run;
        EXPECT_EQ(transcriptLines(fileText(transcript), "reply"),
                  (std::vector<std::string>{"kel.flash9ready\t<string></string>", "kel.FaultProbe.ping\t<string>&quot;pong&quot;</string>",
                                            "kel.Application.exitWithCode\t<string></string>"}))
            << "run " << run;
        if (run == 0) {
            EXPECT_FALSE(fileExists(killedFolder)) << "the first projector after the kill kept its folder";
        }
        DeleteFileW(transcript.c_str());
    }
    EXPECT_EQ(newFolders(before), std::set<std::wstring>{});
}

TEST(CrashingModule, EndsTheProjectorWithoutItsFolderAndWithOneDump) {
    const std::set<std::wstring> before = projectorTempFolders();
    const std::set<std::wstring> dumpsBefore = crashDumps();
    ProjectorProcess projector;
    const std::wstring transcript = newTranscriptPath("reliability");
    ASSERT_TRUE(projector.start(fixture("crash.exe"), transcript));
    EXPECT_EQ(projector.finish(60000), static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    EXPECT_EQ(transcriptLines(fileText(transcript), "reply").size(), 2u) << "the crash came before its reply";
    EXPECT_EQ(newFolders(before), std::set<std::wstring>{});

    const std::vector<std::wstring> written = crashDumpsOf(projector);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(fileText(written[0]).substr(0, 4), "MDMP");
    EXPECT_LE(crashDumps().size(), static_cast<std::size_t>(crash::kCrashDumpsKept));
    // Left as the user would find it; dumps that were there before stay.
    if (!dumpsBefore.count(written[0])) DeleteFileW(written[0].c_str());
    DeleteFileW(transcript.c_str());
}

// The dump writer itself faults (a module broke it before crashing): only the thread that
// writes the dump ends; the crashing thread drops the unfinished dump and still removes
// the folder, and the process ends with the first crash's code, not the writer's.
TEST(CrashingModule, ADumpWriterThatFaultsCostsTheDumpNotTheFolder) {
    const std::set<std::wstring> before = projectorTempFolders();
    ProjectorProcess projector;
    const std::wstring transcript = newTranscriptPath("reliability");
    ASSERT_TRUE(projector.start(fixture("crash_in_dump.exe"), transcript));
    EXPECT_EQ(projector.finish(60000), static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    EXPECT_EQ(transcriptLines(fileText(transcript), "reply").size(), 2u) << "the crash came before its reply";
    EXPECT_EQ(newFolders(before), std::set<std::wstring>{});
    EXPECT_EQ(crashDumpsOf(projector), std::vector<std::wstring>{}) << "an unfinished dump was left";
    DeleteFileW(transcript.c_str());
}

// A ".kex" carries its own C++ runtime: an exception it lets out of a method cannot pass
// the host's frames and ends in that runtime's terminate and abort. The projector cannot
// go on, but it ends as a crash does: no folder left, a dump written.
TEST(ThrowingModule, EndsTheProjectorAsACrashDoes) {
    const std::set<std::wstring> before = projectorTempFolders();
    const std::set<std::wstring> dumpsBefore = crashDumps();
    ProjectorProcess projector;
    const std::wstring transcript = newTranscriptPath("reliability");
    ASSERT_TRUE(projector.start(fixture("throwing.exe"), transcript));
    EXPECT_EQ(projector.finish(30000), crash::kUncaughtExceptionCode);
    EXPECT_EQ(transcriptLines(fileText(transcript), "reply").size(), 1u) << "only kel.flash9ready was answered";
    EXPECT_EQ(newFolders(before), std::set<std::wstring>{});
    for (const auto& dump : crashDumps()) {
        if (!dumpsBefore.count(dump)) DeleteFileW(dump.c_str());
    }
    DeleteFileW(transcript.c_str());
}

// A runaway movie in a real projector: each command far beyond what the host takes gets
// the empty reply, the command after it is served, and the process holds about as much
// memory afterwards as before.
TEST(RunawayMovie, ItsOversizedCommandsGetEmptyRepliesAndTheNextIsServed) {
    ProjectorProcess projector;
    const std::wstring transcript = newTranscriptPath("reliability");
    ASSERT_TRUE(projector.start(fixture("hostile.exe"), transcript));
    EXPECT_EQ(projector.finish(120000), 0u);
    const std::vector<std::string> replies = transcriptLines(fileText(transcript), "reply");
    ASSERT_EQ(replies.size(), 12u) << fileText(transcript).substr(0, 4000);
    const std::string served = "kel.SoakProbe.arguments\t<string>1</string>";
    const struct {
        std::size_t reply;
        std::string expected;
    } cases[] = {
        {2, "kel.SoakProbe.arguments\t<string></string>"},  // 100,000 arguments
        {3, served},
        {4, "kel.SoakProbe.arguments\t<string></string>"},  // 64 Mi characters
        {5, served},
        {6, served},  // a value nested 10,000 deep is one argument like any other
        {7, served},
        {8, "kel.SoakProbe.arguments\t<string>0</string>"},  // XML nested 10,000 deep: no parameter text
        {9, served},
    };
    for (const auto& c : cases) EXPECT_EQ(replies[c.reply], c.expected) << "reply " << c.reply;

    const auto bytes = [&](std::size_t reply) {
        const std::string& line = replies[reply];
        return std::atof(line.c_str() + line.find("<string>") + 8);
    };
    ASSERT_GT(bytes(1), 0);
    std::printf("private bytes before the runaway commands: %.0f, after: %.0f\n", bytes(1), bytes(10));
    EXPECT_LT(bytes(10) - bytes(1), 8.0 * 1024 * 1024) << "private bytes before " << bytes(1) << ", after "
                                                        << bytes(10);
    DeleteFileW(transcript.c_str());
}

std::vector<uint8_t> bytesOf(const std::wstring& path) {
    const std::string text = fileText(path);
    return {text.begin(), text.end()};
}

// The runtime in a folder of its own, carrying a given player, with a projector payload
// beside it in the file the runtime plays when it has none of its own.
class RuntimeWithPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = SystemHelpers{}.tempPath() + L"kelvorn-player-" + std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(scratch_.c_str(), nullptr));
        ASSERT_TRUE(CopyFileW(fixture("idle.exe").c_str(), (scratch_ + L"\\~~~~,~v3.exe").c_str(), FALSE));
        // The fixture DLL's own dependency, so that only the damage can fail it.
        ASSERT_TRUE(CopyFileW(bin(L"kelvorn-fixture-ordinal.dll").c_str(),
                              (scratch_ + L"\\kelvorn-fixture-ordinal.dll").c_str(), FALSE));
    }
    void TearDown() override { SystemHelpers{}.deletePath(scratch_); }

    static std::wstring bin(const std::wstring& name) { return treePath("KELVORN_BINARY_DIR", "/bin/") + name; }

    // The exit code of the runtime carrying `player`; no temporary folder may stay.
    DWORD runWithPlayer(const std::vector<uint8_t>& player) {
        const std::wstring runtime = scratch_ + L"\\kelvorn.exe";
        EXPECT_TRUE(CopyFileW(bin(L"kelvorn.exe").c_str(), runtime.c_str(), FALSE));
        EXPECT_TRUE(kelvorn::testing::replaceResource(runtime, L"BIN", 135, player));
        const std::set<std::wstring> before = projectorTempFolders();
        ProjectorProcess projector;
        EXPECT_TRUE(projector.start(runtime, newTranscriptPath("reliability"), {}, scratch_));
        const DWORD code = projector.finish(30000);
        EXPECT_EQ(newFolders(before), std::set<std::wstring>{});
        return code;
    }

    std::wstring scratch_;
};

TEST_F(RuntimeWithPlayer, ADamagedPlayerFailsTheStartUpCleanly) {
    // The same way with the real stand-in plays the payload to its end.
    ASSERT_EQ(runWithPlayer(bytesOf(bin(L"kelvorn-standin-player.dll"))), 0u);
    const auto images = kelvorn::testing::damagedImages(bytesOf(bin(L"kelvorn-fixture-loader.dll")),
                                                        "kelvorn-fixture-ordinal.dll");
    for (const auto& image : images) {
        const std::string fault = image.fault;
        if (fault.find("relocation") == std::string::npos && fault.find("missing function") == std::string::npos &&
            fault.find("resource") == std::string::npos) {
            continue;  // the loader's own tests cover the rest
        }
        EXPECT_EQ(runWithPlayer(image.bytes), static_cast<DWORD>(-1)) << fault;
    }
}

}  // namespace
}  // namespace kelvorn
