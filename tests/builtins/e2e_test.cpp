// A real projector built by the authoring tool, run under Wine with the stand-in player:
// its movie calls the built-in classes and the stand-in's transcript shows each reply
// and each event as the movie received it.
#include "bridge/system_helpers.h"
#include "base/unique_handle.h"
#include "tests/support/projector_harness.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace kelvorn {
namespace {

using testing_support::fileText;
using testing_support::FormWindow;
using testing_support::widen;
using testing_support::transcriptLines;

std::wstring fixture(const std::string& name) { return testing_support::fixturePath("builtins", name); }

class BuiltinsRun : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = SystemHelpers{}.tempPath() + L"kelvorn-builtins-run-" + std::to_wstring(GetCurrentProcessId());
        SystemHelpers{}.deletePath(folder_);
        CreateDirectoryW(folder_.c_str(), nullptr);
        CreateDirectoryW((folder_ + L"\\out").c_str(), nullptr);
    }
    void TearDown() override {
        DeleteFileW(transcript_.c_str());
        SystemHelpers{}.deletePath(folder_);
    }

    // Starts the projector with `arguments` in `workingFolder` (the run's own folder when
    // empty); false when it could not start.
    bool start(const std::string& projector, const std::wstring& arguments, std::wstring workingFolder = {}) {
        if (workingFolder.empty()) workingFolder = folder_;
        SetEnvironmentVariableW(L"KELVORN_E2E_DIR", L"C:\\Games");
        const bool started = projector_.start(fixture(projector), transcript_, arguments, workingFolder);
        SetEnvironmentVariableW(L"KELVORN_E2E_DIR", nullptr);
        return started;
    }

    // The projector's exit code once it ended, within 30 seconds or killed.
    DWORD finish() { return projector_.finish(30000); }

    DWORD run(const std::string& projector, const std::wstring& arguments) {
        return start(projector, arguments) ? finish() : 0xDEAD;
    }

    bool waitForTranscript(const std::function<bool(const std::string&)>& done) const {
        for (int waited = 0; waited < 30000; waited += 50) {
            if (done(fileText(transcript_))) return true;
            Sleep(50);
        }
        return false;
    }

    // The visible form windows by title and, for the forms made at run time (all titled
    // "form"), by their left edge.
    std::map<std::wstring, FormWindow> formWindows() const {
        std::map<std::wstring, FormWindow> found;
        for (const FormWindow& form : testing_support::formWindowsOf(projector_.id())) {
            if (!IsWindowVisible(form.window)) continue;
            std::wstring key = form.title;
            if (key == L"form") key += L"@" + std::to_wstring(form.rect.left);
            found[key] = form;
        }
        return found;
    }

    std::wstring transcript_ = testing_support::newTranscriptPath("builtins");
    std::wstring folder_;
    testing_support::ProjectorProcess projector_;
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
        "kel.Application.Library.extractToVar\t<string>" + q + "upper" + q + "</string>",
        "kel.Application.Library.extractToVar\t<string>" + q + "lower" + q + "</string>",
        "kel.Application.Library.extractToFile\t<string></string>",
        "kel.Application.Library.extractToExecPath\t<string></string>",
        "kel.Application.Library.extractAllToDir\t<string></string>",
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

    // The embedded files, byte for byte, where the movie asked: the working folder of the
    // process (not the executable's), a target file, and a folder named without a
    // trailing backslash. Written in name order, "same.txt" comes after "Same.txt" and is
    // the one a case-blind folder keeps.
    const std::string data = fileText(fixture("data.bin"));
    ASSERT_FALSE(data.empty());
    const struct {
        const char* file;
        std::string content;
    } files[] = {
        {"a.txt", "abc"},    {"data.bin", data},        {"same.txt", "lower"},     {"copy.bin", data},
        {"renamed.txt", "abc"}, {"out\\a.txt", "abc"}, {"out\\data.bin", data}, {"out\\same.txt", "lower"},
    };
    for (const auto& file : files) {
        EXPECT_EQ(fileText(folder_ + L"\\" + widen(file.file)), file.content) << file.file;
    }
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

// Forms seen from outside: full screen asked twice and left again, forms made at run time
// with a type the class does not know, and the form names once two forms are gone.
TEST_F(BuiltinsRun, FullScreenMadeFormsAndFormNames) {
    ASSERT_TRUE(start("forms.exe", L"", fixture("")));
    const std::string createForm = "reply\tkel.Application.createForm\t";
    ASSERT_TRUE(waitForTranscript([&](const std::string& text) {
        std::size_t replies = 0;
        for (std::size_t at = text.find(createForm); at != std::string::npos; at = text.find(createForm, at + 1)) {
            ++replies;
        }
        return replies == 3;
    })) << fileText(transcript_);
    std::map<std::wstring, FormWindow> forms;
    for (int tick = 0; tick < 500 && forms.size() < 4; ++tick, Sleep(20)) forms = formWindows();
    ASSERT_EQ(forms.size(), 4u) << fileText(transcript_);

    // The main form's style and extended style after "true" twice and "false" are those of
    // its twin, made from the same definition and never full screen (in particular not
    // the popup style the second "true" would have saved, and no longer topmost). An
    // unknown type makes the same window as "standard".
    const struct {
        const wchar_t* form;
        const wchar_t* like;
    } pairs[] = {{L"main", L"twin"}, {L"form@560", L"form@800"}};
    for (const auto& pair : pairs) {
        ASSERT_EQ(forms.count(pair.form) + forms.count(pair.like), 2u) << "a form window is missing";
        const char* which = std::wstring(pair.form) == L"main" ? "main form" : "form of unknown type";
        EXPECT_EQ(forms[pair.form].style, forms[pair.like].style) << which;
        // The twin, owned by the main form, became topmost with it; Wine leaves it so when
        // the main form stops being topmost.
        EXPECT_EQ(forms[pair.form].exStyle & ~WS_EX_TOPMOST, forms[pair.like].exStyle & ~WS_EX_TOPMOST) << which;
    }
    EXPECT_EQ(forms[L"main"].exStyle & WS_EX_TOPMOST, 0u);
    EXPECT_EQ(forms[L"main"].style & WS_POPUP, 0u);

    // Forms 1 and 3 closed by Alt+F4, then the main form asked to close: its movie,
    // holding the exit handler, lists the names and exits.
    for (const wchar_t* name : {L"twin", L"form@800"}) PostMessageW(forms[name].window, WM_SYSKEYDOWN, VK_F4, 1 << 29);
    for (int tick = 0; tick < 500 && (IsWindow(forms[L"twin"].window) || IsWindow(forms[L"form@800"].window)); ++tick) {
        Sleep(20);
    }
    EXPECT_FALSE(IsWindow(forms[L"twin"].window));
    EXPECT_FALSE(IsWindow(forms[L"form@800"].window));
    PostMessageW(forms[L"main"].window, WM_CLOSE, 0, 0);
    EXPECT_EQ(finish(), 0u);

    const std::string transcript = fileText(transcript_);
    const std::string q = "&quot;";
    std::vector<std::string> replies;
    for (const std::string& reply : transcriptLines(transcript, "reply")) {
        if (reply.find("createForm") != std::string::npos || reply.find("getFormNames") != std::string::npos) {
            replies.push_back(reply);
        }
    }
    EXPECT_EQ(replies, (std::vector<std::string>{
                           createForm.substr(6) + "<string>false</string>",  // the name is in use
                           createForm.substr(6) + "<string>true</string>",
                           createForm.substr(6) + "<string>true</string>",
                           "kel.Application.getFormNames\t<string>[" + q + "main" + q + "," + q + "odd" + q + "]</string>",
                       }))
        << transcript;
}

// Show modal, called by a runtime module for the main form's movie: the dialog's movie
// ends the loop with exitWithModalResult, which hides both of its windows, and show modal
// returns the text; the next show modal, ended by hiding alone, returns nothing.
TEST_F(BuiltinsRun, ShowModalReturnsTheTextOfExitWithModalResult) {
    ASSERT_TRUE(start("modal.exe", L"", fixture("")));
    EXPECT_EQ(finish(), 4u);
    const std::string transcript = fileText(transcript_);
    const std::vector<std::string> replies = transcriptLines(transcript, "reply");
    EXPECT_NE(std::find(replies.begin(), replies.end(),
                        "kel.ModalProbe.modal\t<string>&quot;[chosen one|hidden][|hidden]&quot;</string>"),
              replies.end())
        << transcript;
    EXPECT_NE(std::find(replies.begin(), replies.end(), "kel.Application.exitWithModalResult\t<string></string>"),
              replies.end())
        << transcript;
}

}  // namespace
}  // namespace kelvorn
