// A real projector built by the authoring tool, run under Wine with the stand-in player:
// its movie calls the built-in classes and the stand-in's transcript shows each reply
// and each event as the movie received it.
#include "bridge/system_helpers.h"
#include "core/win/unique_handle.h"
#include "tests/support/projector_harness.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kelvorn {
namespace {

using testing_support::fileText;
using testing_support::transcriptLines;

std::wstring fixture(const std::string& name) { return testing_support::fixturePath("builtins", name); }

class BuiltinsRun : public ::testing::Test {
protected:
    void SetUp() override {
        const std::wstring temp = SystemHelpers::instance().tempPath();
        const std::wstring id = std::to_wstring(GetCurrentProcessId());
        transcript_ = temp + L"kelvorn-builtins-" + id + L".txt";
        folder_ = temp + L"kelvorn-builtins-run-" + id;
        DeleteFileW(transcript_.c_str());
        SystemHelpers::instance().deletePath(folder_);
        CreateDirectoryW(folder_.c_str(), nullptr);
    }
    void TearDown() override {
        DeleteFileW(transcript_.c_str());
        SystemHelpers::instance().deletePath(folder_);
    }

    // Runs the projector with `arguments` in the working folder; its exit code.
    DWORD run(const std::string& projector, const std::wstring& arguments) {
        SetEnvironmentVariableW(L"KELVORN_TRANSCRIPT", transcript_.c_str());
        SetEnvironmentVariableW(L"KELVORN_E2E_DIR", L"C:\\Games");
        const std::wstring executable = fixture(projector);
        std::wstring commandLine = L"\"" + executable + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        const BOOL started = CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                                            nullptr, folder_.c_str(), &startup, &info);
        SetEnvironmentVariableW(L"KELVORN_TRANSCRIPT", nullptr);
        SetEnvironmentVariableW(L"KELVORN_E2E_DIR", nullptr);
        if (!started) return 0xDEAD;
        CloseHandle(info.hThread);
        win::UniqueHandle process(info.hProcess);
        if (WaitForSingleObject(info.hProcess, 30000) == WAIT_TIMEOUT) {
            TerminateProcess(info.hProcess, 99);
            WaitForSingleObject(info.hProcess, 5000);
        }
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(info.hProcess, &code);
        return code;
    }

    std::wstring transcript_;
    std::wstring folder_;
};

TEST_F(BuiltinsRun, MovieCallsTheClassesAndExitsWithItsCode) {
    const DWORD code = run("app.exe", L"first \"second words\"");
    const std::string transcript = fileText(transcript_);
    EXPECT_EQ(code, 5u) << transcript;

    const std::vector<std::string> replies = transcriptLines(transcript, "reply");
    // Replies as the player hands them over: the double quotes of the value syntax
    // XML-escaped, quotes inside a value made "@q@" by the dispatcher.
    const std::string q = "&quot;";
    const std::vector<std::string> expected = {
        "kel.flash9ready\t<string></string>",
        "kel.Application.getCMDParams\t<string>" + q + q + "</string>",
        "kel.Application.getCMDParams\t<string>" + q + q + "</string>",
        "kel.Application.getCMDParams\t<string>" + q + q + "</string>",
        "kel.Application.getCMDParams\t<string>" + q + "second words" + q + "</string>",
        // One backslash doubled by the class, then each doubled again by the reply
        // escaping and by the transcript.
        "kel.Application.getEnvVar\t<string>" + q + "C:" + std::string(8, '\\') + "Games" + q + "</string>",
        "kel.Application.getEnvVar\t<string></string>",
        "kel.Application.getSecureVar\t<string>" + q + "kel_notfound" + q + "</string>",
        "kel.Application.getSecureVar\t<string>" + q + "deciphered @q@value@q@" + q + "</string>",
        "kel.Application.getGlobalVar\t<string>" + q + "Hello" + q + "</string>",
        "kel.Application.getGlobalVar\t<string>" + q + "kel_notfound" + q + "</string>",
        "kel.Application.getFormNames\t<string>[" + q + "main" + q + "]</string>",
        "kel.Application.Library.extractToVar\t<string>" + q + "abc" + q + "</string>",
        "kel.Application.Library.extractToVar\t<string>" + q + q + "</string>",
        "kel.Application.Library.extractToVar\t<string>" + q + q + "</string>",
        "kel.Application.Library.extractAllToExecPath\t<string></string>",
        "kel.Application.Timer.start\t<string></string>",
        "kel.Application.Timer.start\t<string></string>",
        "kel.Application.exitWithCode\t<string></string>",
    };
    EXPECT_EQ(replies, expected) << transcript;

    // Timer 3 fired once with count 0, as an ActionScript 3 movie gets events: the legacy
    // call through its callback, the event text through the call variable. Timer 4 had
    // too few arguments to start.
    std::vector<std::string> timerCalls;
    for (const char* kind : {"function", "variable"}) {
        for (const std::string& call : transcriptLines(transcript, kind)) {
            if (call.find("Timer") != std::string::npos) timerCalls.push_back(call);
        }
    }
    EXPECT_EQ(timerCalls,
              (std::vector<std::string>{
                  "<invoke name=\"KELAS3EVENTCALLBACK\"><arguments><string>onAppTimer3!}}v{}!0</string></arguments></invoke>",
                  "kel.__callFunction\tkel.__dispatchEvent!}}v{}!Timer3!}}v{}!Application.Timer!}}v{}!!}}v{}!count<{v}>0"}))
        << transcript;

    // The embedded files, byte for byte, in the working folder of the process.
    EXPECT_EQ(fileText(folder_ + L"\\a.txt"), "abc");
    EXPECT_EQ(fileText(folder_ + L"\\data.bin"), fileText(fixture("data.bin")));
}

TEST_F(BuiltinsRun, ExitHandlerKeepsTheCodeAndTimersNotifyTheirOwnForm) {
    const DWORD code = run("two_forms.exe", L"");
    const std::string transcript = fileText(transcript_);
    // exitWithCode 7 met the exit handler: the movie heard AppExit and the process went
    // on; "exit" with only "ask" then ended it at once, with the code kept.
    EXPECT_EQ(code, 7u) << transcript;
    EXPECT_NE(transcript.find("onAppExit"), std::string::npos) << transcript;

    // Player 1 is the main form's, player 2 the second form's.
    std::vector<int> counts;
    std::size_t start = 0;
    const std::string marker = "Timer2!}}v{}!Application.Timer!}}v{}!!}}v{}!count<{v}>";
    while ((start = transcript.find(marker, start)) != std::string::npos) {
        const std::size_t lineStart = transcript.rfind('\n', start) + 1;
        EXPECT_EQ(transcript.compare(lineStart, 2, "2\t"), 0) << transcript.substr(lineStart, 80);
        start += marker.size();
        counts.push_back(std::atoi(transcript.c_str() + start));
    }
    ASSERT_GE(counts.size(), 3u) << transcript;
    EXPECT_LE(counts.size(), 6u) << transcript;
    for (std::size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(counts[i], static_cast<int>(i));
}

}  // namespace
}  // namespace kelvorn
