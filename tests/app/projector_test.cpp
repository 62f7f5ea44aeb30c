// Real projector executables, built by the authoring tool from fixture projects, started
// as separate processes: payload from the executable or from "~~~~,~v3.exe", runtime
// modules in the temporary folder, exit codes, and nothing left behind.
#include "bridge/system_helpers.h"
#include "base/unique_handle.h"
#include "tests/support/projector_harness.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kelvorn {
namespace {

using testing_support::fileExists;
using testing_support::fileText;
using testing_support::projectorTempFolders;
using testing_support::treePath;
using testing_support::waitUntil;
using testing_support::widen;

// Resolves a file among the "app" fixtures; SetUp passes an empty name only to check that the base
// folder is known.
std::wstring fixture(const std::string& name) { return testing_support::fixturePath("app", name); }

// Returns the first projector temporary folder absent from the snapshot, or an empty string when
// none has appeared yet.
std::wstring newFolder(const std::set<std::wstring>& before) {
    for (const auto& folder : projectorTempFolders()) {
        if (!before.count(folder)) return folder;
    }
    return {};
}

// Returning FALSE once a visible window of the process is found stops EnumWindows early.
template <typename Search>
BOOL CALLBACK visibleWindowOf(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && IsWindowVisible(window)) search->found = true;
    return !search->found;
}

class Projector {
public:
    bool start(const std::wstring& executable, const std::wstring& workingFolder, bool captureOutput = false) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        // writeEnd is closed when start returns. After that only the child holds the pipe's write
        // end, so readOutput's reads end once the child has exited.
        win::UniqueHandle writeEnd;
        if (captureOutput) {
            HANDLE read = nullptr, write = nullptr;
            if (!CreatePipe(&read, &write, &inherit, 0)) return false;
            output_.reset(read);
            writeEnd.reset(write);
            // The read end stays in this process; only the write end is passed to the child.
            SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdOutput = write;
            startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
            startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        }
        // CreateProcessW may write into the command-line buffer, so it gets the string's mutable
        // data.
        std::wstring commandLine = L"\"" + executable + L"\"";
        PROCESS_INFORMATION info{};
        // Handles are inherited only when output is captured.
        if (!CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, captureOutput, 0, nullptr,
                            workingFolder.c_str(), &startup, &info)) {
            return false;
        }
        process_.reset(info.hProcess);
        // Only the thread's id is needed, for quit(), so its handle is closed right away.
        CloseHandle(info.hThread);
        processId_ = info.dwProcessId;
        threadId_ = info.dwThreadId;
        return true;
    }

    bool running() const { return WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

    // Ends the message loop as WM_QUIT does; the thread may not have a queue yet.
    void quit() const {
        // PostThreadMessageW fails until the thread has a queue, so this retries every 10 ms for
        // about 5 s.
        for (int attempt = 0; attempt < 500 && !PostThreadMessageW(threadId_, WM_QUIT, 0, 0); ++attempt) Sleep(10);
    }

    // The exit code, or STILL_ACTIVE after `milliseconds`.
    DWORD waitForExit(DWORD milliseconds) const {
        // The wait's result is ignored, and GetExitCodeProcess reports STILL_ACTIVE for a process
        // that is still running.
        WaitForSingleObject(process_.get(), milliseconds);
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(process_.get(), &code);
        return code;
    }

    void kill() const {
        // Exit code 99 marks a process this test ended by force.
        if (running()) TerminateProcess(process_.get(), 99);
    }

    bool hasVisibleWindow() const {
        struct Search {
            DWORD processId;
            bool found;
        } search{processId_, false};
        EnumWindows(visibleWindowOf<Search>, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    std::string readOutput() const {
        std::string text;
        char buffer[512];
        DWORD read = 0;
        while (ReadFile(output_.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
        return text;
    }

private:
    win::UniqueHandle process_;
    win::UniqueHandle output_;
    DWORD processId_ = 0;
    DWORD threadId_ = 0;
};

// One scratch folder per test under the temporary path, removed afterwards.
class ProjectorRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(fixture("").empty()) << "KELVORN_BINARY_DIR is not set";
        // The counter keeps folders apart within one process and the process id keeps them apart
        // across processes, for example kelvorn-run-1234-2.
        static int counter = 0;
        scratch_ = SystemHelpers{}.tempPath() + L"kelvorn-run-" + std::to_wstring(GetCurrentProcessId()) +
                   L"-" + std::to_wstring(++counter);
        ASSERT_TRUE(CreateDirectoryW(scratch_.c_str(), nullptr));
        // The snapshot is taken before any projector starts, so newFolder can only find this
        // test's folder.
        before_ = projectorTempFolders();
    }
    void TearDown() override {
        // Killing first means that a hung projector neither delays the test past 5 s nor keeps
        // files in the scratch folder open.
        projector_.kill();
        projector_.waitForExit(5000);
        SystemHelpers{}.deletePath(scratch_);
    }

    std::wstring place(const std::wstring& source, const std::wstring& name) {
        const std::wstring target = scratch_ + L"\\" + name;
        EXPECT_TRUE(CopyFileW(source.c_str(), target.c_str(), FALSE)) << "cannot copy " << std::string(source.begin(), source.end());
        return target;
    }

    // Waits for the projector's own temporary folder to hold every listed file.
    std::wstring waitForFolder(const std::vector<std::wstring>& files) {
        // Polls every 10 ms for about 15 s, giving up early once the projector has exited.
        for (int tick = 0; tick < 1500; ++tick) {
            const std::wstring folder = newFolder(before_);
            bool complete = !folder.empty();
            for (const auto& file : files) complete = complete && fileExists(folder + L"\\" + file);
            if (complete) return folder;
            if (!projector_.running()) break;
            Sleep(10);
        }
        return {};
    }

    // Runs a projector that carries three modules until its modules are out, ends it and
    // checks that its folder went with it.
    void expectModulesThenCleanExit() {
        const std::wstring folder = waitForFolder({L"0.kex", L"1.kex", L"2.kex"});
        ASSERT_FALSE(folder.empty()) << "no temporary folder with three modules appeared";
        const std::wstring modules = treePath("KELVORN_SOURCE_DIR", "/tests/app/fixtures/modules/");
        const std::pair<const wchar_t*, const wchar_t*> written[] = {
            {L"0.kex", L"first.kex"}, {L"1.kex", L"second.kex"}, {L"2.kex", L"third.kex"}};
        // A module file exists from the moment the projector opens it; its bytes follow.
        const auto allWritten = [&] {
            for (const auto& [name, source] : written)
                if (fileText(folder + L"\\" + name) != fileText(modules + source)) return false;
            return true;
        };
        // waitUntil's result is ignored here; the comparisons below report any module whose bytes
        // still differ.
        waitUntil(allWritten, 10000);
        for (const auto& [name, source] : written)
            EXPECT_EQ(fileText(folder + L"\\" + name), fileText(modules + source)) << name;
        // Exactly three modules: a fourth would mean extra payload was written out.
        EXPECT_FALSE(fileExists(folder + L"\\3.kex"));

        projector_.quit();
        // Exit code 0 after WM_QUIT is the clean end; the folder check follows it because the
        // folder is removed on the way out.
        EXPECT_EQ(projector_.waitForExit(20000), 0u);
        EXPECT_FALSE(fileExists(folder)) << "the temporary folder outlived the projector";
    }

    std::wstring scratch_;
    std::set<std::wstring> before_;
    Projector projector_;
};

TEST_F(ProjectorRun, WithoutAnyPayloadExitsMinusOneShowingNothing) {
    const std::wstring runtime = place(treePath("KELVORN_BINARY_DIR", "/bin/kelvorn.exe"), L"kelvorn.exe");
    ASSERT_TRUE(projector_.start(runtime, scratch_));
    bool windowSeen = false;
    // Polls every 2 ms for the whole life of the process, so a window shown only briefly is still
    // seen.
    while (projector_.running()) {
        windowSeen = windowSeen || projector_.hasVisibleWindow();
        Sleep(2);
    }
    // An exit code of -1 reads back as 0xFFFFFFFF.
    EXPECT_EQ(projector_.waitForExit(20000), static_cast<DWORD>(-1));
    EXPECT_FALSE(windowSeen);
    EXPECT_EQ(projectorTempFolders(), before_);
}

TEST_F(ProjectorRun, ModulesOfItsOwnPayloadAreWrittenAndRemoved) {
    const std::wstring projector = place(fixture("three_modules.exe"), L"three_modules.exe");
    ASSERT_TRUE(projector_.start(projector, scratch_));
    expectModulesThenCleanExit();
}

TEST_F(ProjectorRun, WithoutPayloadItRunsTheFallbackFileOfItsWorkingFolder) {
    const std::wstring runtime = place(treePath("KELVORN_BINARY_DIR", "/bin/kelvorn.exe"), L"kelvorn.exe");
    // The plain runtime carries no payload and finds the fallback file in its working folder,
    // which is the scratch folder.
    place(fixture("three_modules.exe"), L"~~~~,~v3.exe");
    ASSERT_TRUE(projector_.start(runtime, scratch_));
    expectModulesThenCleanExit();
}

TEST_F(ProjectorRun, AProjectWithFormsStartsAndEndsCleanly) {
    const std::wstring projector = place(fixture("one_form.exe"), L"one_form.exe");
    ASSERT_TRUE(projector_.start(projector, scratch_));
    // An empty file list accepts any new folder.
    const std::wstring folder = waitForFolder({});
    ASSERT_FALSE(folder.empty());
    projector_.quit();
    EXPECT_EQ(projector_.waitForExit(20000), 0u);
    EXPECT_FALSE(fileExists(folder));
}

TEST_F(ProjectorRun, AFailedStartUpLeavesNoFolderBehind) {
    const std::wstring projector = place(fixture("faulty.exe"), L"faulty.exe");
    ASSERT_TRUE(projector_.start(projector, scratch_, true));
    // Reading blocks until the child exits and the pipe closes, which is why it comes before
    // waitForExit.
    const std::string output = projector_.readOutput();
    EXPECT_EQ(projector_.waitForExit(20000), static_cast<DWORD>(-1));
    ASSERT_FALSE(output.empty());
    // Only the first line is taken: the path the faulty projector printed, or "incomplete".
    const std::wstring folder = widen(output.substr(0, output.find_first_of("\r\n")));
    ASSERT_NE(folder, L"incomplete") << "the modules were not all written before the failure";
    EXPECT_NE(folder.find(L"wrd"), std::wstring::npos);
    EXPECT_FALSE(fileExists(folder));
    // No other projector temporary folder was left either.
    EXPECT_EQ(projectorTempFolders(), before_);
}

}  // namespace
}  // namespace kelvorn
