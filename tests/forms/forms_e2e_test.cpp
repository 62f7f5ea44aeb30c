// Real projectors with forms, built by the authoring tool at build time and started as
// separate processes under Wine with the stand-in player. Their windows are read from
// outside, people's input comes from xdotool on the X side, and what reached each movie
// is read from the stand-in's transcript.
#include "bridge/system_helpers.h"
#include "core/win/unique_handle.h"
#include "tests/support/projector_harness.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kelvorn {
namespace {

using testing_support::fileExists;
using testing_support::fileText;
using testing_support::projectorTempFolders;
using testing_support::runOnX;
using testing_support::widen;

std::wstring fixture(const std::string& name) { return testing_support::fixturePath("forms", name); }

struct FormWindow {
    HWND window = nullptr;
    RECT rect{};
    RECT client{};
    DWORD style = 0;
    DWORD exStyle = 0;
};

class Projector {
public:
    ~Projector() {
        if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_.get(), 99);
            WaitForSingleObject(process_.get(), 5000);
        }
    }

    bool start(const std::wstring& executable, const std::wstring& transcript) {
        SetEnvironmentVariableW(L"KELVORN_TRANSCRIPT", transcript.c_str());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        std::wstring commandLine = L"\"" + executable + L"\"";
        PROCESS_INFORMATION info{};
        const std::wstring folder = executable.substr(0, executable.rfind(L'\\'));
        const BOOL started = CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                            folder.c_str(), &startup, &info);
        SetEnvironmentVariableW(L"KELVORN_TRANSCRIPT", nullptr);
        if (!started) return false;
        process_.reset(info.hProcess);
        CloseHandle(info.hThread);
        processId_ = info.dwProcessId;
        return true;
    }

    DWORD waitForExit(DWORD milliseconds) const {
        WaitForSingleObject(process_.get(), milliseconds);
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(process_.get(), &code);
        return code;
    }

    // The process's form windows by title, once `count` of them are visible.
    std::map<std::wstring, FormWindow> waitForForms(std::size_t count) const {
        std::map<std::wstring, FormWindow> forms;
        for (int tick = 0; tick < 1500 && forms.size() < count; ++tick) {
            forms = formWindows();
            if (forms.size() < count) Sleep(10);
        }
        return forms;
    }

    std::map<std::wstring, FormWindow> formWindows() const {
        struct Search {
            DWORD processId;
            std::map<std::wstring, FormWindow> found;
        } search{processId_, {}};
        struct Visit {
            static BOOL CALLBACK each(HWND window, LPARAM parameter) {
                auto* s = reinterpret_cast<Search*>(parameter);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                wchar_t className[64] = L"", title[256] = L"";
                GetClassNameW(window, className, 64);
                if (owner != s->processId || std::wstring(className) != L"KELVORN3WINDOW") return TRUE;
                GetWindowTextW(window, title, 256);
                if (!*title) return TRUE;  // not yet past its creation
                FormWindow form;
                form.window = window;
                GetWindowRect(window, &form.rect);
                GetClientRect(window, &form.client);
                form.style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
                form.exStyle = static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE));
                s->found[title] = form;
                return TRUE;
            }
        };
        EnumWindows(&Visit::each, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

private:
    win::UniqueHandle process_;
    DWORD processId_ = 0;
};

class FormsRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(fixture("").empty()) << "KELVORN_BINARY_DIR is not set";
        static int counter = 0;
        transcript_ = SystemHelpers::instance().tempPath() + L"kelvorn-forms-" +
                      std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) + L".txt";
        DeleteFileW(transcript_.c_str());
        before_ = projectorTempFolders();
    }
    void TearDown() override { DeleteFileW(transcript_.c_str()); }

    void start(const std::string& projector) { ASSERT_TRUE(projector_.start(fixture(projector), transcript_)); }

    std::string transcript() const { return fileText(transcript_); }

    // A projector killed from outside leaves its temporary folder behind, and a later
    // process with the same id could not make its own: every test ends its projector
    // the ordinary way.
    void closeMainForm(const FormWindow& form) {
        PostMessageW(form.window, WM_CLOSE, 0, 0);
        EXPECT_EQ(projector_.waitForExit(20000), 0u);
    }

    // Waits until the transcript holds `text`.
    bool waitForTranscript(const std::string& text, int milliseconds = 10000) const {
        for (int waited = 0; waited < milliseconds; waited += 20) {
            if (transcript().find(text) != std::string::npos) return true;
            Sleep(20);
        }
        return false;
    }

    std::wstring waitForTempFiles(const std::vector<std::wstring>& files) const {
        for (int tick = 0; tick < 1500; ++tick) {
            for (const auto& folder : projectorTempFolders()) {
                if (before_.count(folder)) continue;
                bool complete = true;
                for (const auto& file : files) complete = complete && fileExists(folder + L"\\" + file);
                if (complete) return folder;
            }
            Sleep(10);
        }
        return {};
    }

    Projector projector_;
    std::wstring transcript_;
    std::set<std::wstring> before_;
};

constexpr DWORD kClipSiblings = WS_CLIPSIBLINGS;  // the system adds it to every top-level frame

TEST_F(FormsRun, FourFormsGetTheirPlacesAndStylesAndClosingTheMainFormEndsTheProcess) {
    start("four_forms.exe");
    auto forms = projector_.waitForForms(4);
    ASSERT_EQ(forms.size(), 4u) << "not every form came up; projector state " << projector_.waitForExit(0) << "\n"
                                << transcript();

    const FormWindow& standard = forms[L"form standard"];
    EXPECT_EQ(standard.style & ~kClipSiblings, 0x12CB0000u);  // caption, three buttons, visible
    EXPECT_EQ(standard.exStyle & WS_EX_TOOLWINDOW, 0u);
    EXPECT_EQ(standard.rect.left, 100);
    EXPECT_EQ(standard.rect.top, 50);
    EXPECT_EQ(standard.client.right, 300);
    EXPECT_EQ(standard.client.bottom, 200);

    // Percent units of a 1024 x 768 screen with the single-precision 0.01: 50 % is 511.
    const FormWindow& tool = forms[L"form sizeabletool"];
    EXPECT_EQ(tool.style & ~kClipSiblings, 0x12CC0000u);  // caption, system menu, thick frame, visible
    EXPECT_EQ(tool.exStyle & WS_EX_TOOLWINDOW, static_cast<DWORD>(WS_EX_TOOLWINDOW));
    EXPECT_EQ(tool.rect.left, 511);
    EXPECT_EQ(tool.rect.top, 76);
    EXPECT_EQ(tool.client.right, 204);
    EXPECT_EQ(tool.client.bottom, 153);
    EXPECT_EQ(GetWindow(tool.window, GW_OWNER), standard.window) << "later forms are owned by the main form";

    // The mask's white rectangle (8..56 x 4..44) is the whole window region.
    const FormWindow& shaped = forms[L"form noborder"];
    EXPECT_EQ(shaped.style & ~kClipSiblings, 0x92000000u);
    EXPECT_EQ(shaped.rect.right - shaped.rect.left, 64);
    win::UniqueRegion region(CreateRectRgn(0, 0, 0, 0));
    ASSERT_NE(GetWindowRgn(shaped.window, region.get()), ERROR);
    RECT box{};
    GetRgnBox(region.get(), &box);
    EXPECT_EQ(box.left, 8);
    EXPECT_EQ(box.top, 4);
    EXPECT_EQ(box.right, 56);
    EXPECT_EQ(box.bottom, 44);

    // The transparent form's own window is an invisible layered carrier of its size.
    const FormWindow& clear = forms[L"form transparent"];
    EXPECT_EQ(clear.style & ~kClipSiblings, 0x10CF0000u);
    EXPECT_NE(clear.exStyle & WS_EX_LAYERED, 0u);
    EXPECT_EQ(clear.rect.left, 40);
    EXPECT_EQ(clear.rect.right - clear.rect.left, 160);
    EXPECT_EQ(clear.rect.bottom - clear.rect.top, 120);
    BYTE alpha = 255;
    DWORD flags = 0;
    if (GetLayeredWindowAttributes(clear.window, nullptr, &alpha, &flags)) {
        EXPECT_EQ(alpha, 0);
    }

    closeMainForm(standard);
}

TEST_F(FormsRun, OlderMoviesGoThroughGlueFilesNamedAndStampedByFormIndex) {
    start("thirteen_forms.exe");
    const std::wstring folder = waitForTempFiles({L"~swd1.dat", L"~swd1.swf", L"~swd13.dat", L"~swd13.swf"});
    ASSERT_FALSE(folder.empty()) << "the glue files of forms 0 and 12 did not appear";

    const std::string movie = fileText(folder + L"\\~swd1.dat");
    ASSERT_GE(movie.size(), 4u);
    EXPECT_EQ(movie.substr(0, 3), "FWS");
    EXPECT_EQ(movie[3], 8) << "a version-6 movie is played as version 8";

    const std::string first = fileText(folder + L"\\~swd1.swf");
    const std::string last = fileText(folder + L"\\~swd13.swf");
    EXPECT_NE(first.find("000000"), std::string::npos);
    EXPECT_NE(last.find("000012"), std::string::npos);
    EXPECT_EQ(first.find("!}id}!"), std::string::npos);
    EXPECT_EQ(first.size(), last.size()) << "only the six placeholder bytes differ";
    EXPECT_FALSE(fileExists(folder + L"\\~swd14.swf"));

    ASSERT_TRUE(waitForTranscript("~swd13.swf")) << "the last form's player did not open its glue movie";
    auto forms = projector_.waitForForms(13);
    ASSERT_TRUE(forms.count(L"f0"));
    closeMainForm(forms[L"f0"]);
}

// Resizes the main form to a 400 x 300 client area from outside and returns the window
// size that gives it.
SIZE resizeToClient400x300(const FormWindow& form) {
    RECT wanted{0, 0, 400, 300};
    AdjustWindowRectEx(&wanted, form.style, FALSE, form.exStyle);
    const SIZE size{wanted.right - wanted.left, wanted.bottom - wanted.top};
    SetWindowPos(form.window, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return size;
}

TEST_F(FormsRun, ResizeReachesAnActionScript2MovieThroughTheCallVariable) {
    start("resize_as2.exe");
    auto forms = projector_.waitForForms(1);
    ASSERT_EQ(forms.count(L"resizable"), 1u);
    ASSERT_TRUE(waitForTranscript("load\t"));
    const SIZE size = resizeToClient400x300(forms[L"resizable"]);
    const std::string w = std::to_string(size.cx), h = std::to_string(size.cy);

    // The event text FormResize{}Application{}{}formname<{v}>main<{!v!}>... with each "{}"
    // turned into the call separator by the form.
    const std::string event = "variable\tkel.__callFunction\tkel.__dispatchEvent!}}v{}!FormResize!}}v{}!Application"
                              "!}}v{}!!}}v{}!formname<{v}>main<{!v!}>clientWidth<{v}>400<{!v!}>clientHeight<{v}>300"
                              "<{!v!}>width<{v}>" + w + "<{!v!}>height<{v}>" + h + "\n";
    const std::string legacy = "variable\tkel.__callFunction\tonFormResize!}}v{}!main!}}v{}!400!}}v{}!300!}}v{}!" +
                               w + "!}}v{}!" + h + "\n";
    ASSERT_TRUE(waitForTranscript(event)) << transcript();
    const std::string text = transcript();
    ASSERT_NE(text.find(legacy), std::string::npos);
    EXPECT_LT(text.find(legacy), text.find(event)) << "the legacy call comes first";
    EXPECT_LT(text.rfind("FormRestore", text.find(event)), text.find(event)) << "an ordinary resize restores first";
    closeMainForm(forms[L"resizable"]);
}

TEST_F(FormsRun, ResizeReachesAnActionScript3MovieThroughItsCallbackAndTheVariable) {
    start("resize_as3.exe");
    auto forms = projector_.waitForForms(1);
    ASSERT_EQ(forms.count(L"resizable"), 1u);
    ASSERT_TRUE(waitForTranscript("reply\tkel.flash9ready")) << transcript();
    // A version-10 movie goes to the player from memory: no glue movie, no file.
    const std::string text = transcript();
    const std::size_t load = text.find("\tload\t");
    ASSERT_NE(load, std::string::npos);
    const std::string loadLine = text.substr(load, text.find('\n', load) - load);
    EXPECT_NE(loadLine.find("\t10\t"), std::string::npos) << loadLine;
    EXPECT_EQ(loadLine.find("~swd"), std::string::npos) << loadLine;
    EXPECT_NE(loadLine.find("FromMemory"), std::string::npos) << "not a memory path: " << loadLine;
    const SIZE size = resizeToClient400x300(forms[L"resizable"]);
    const std::string w = std::to_string(size.cx), h = std::to_string(size.cy);

    const std::string callback = "function\t<invoke name=\"KELAS3EVENTCALLBACK\"><arguments><string>onFormResize"
                                 "!}}v{}!main!}}v{}!400!}}v{}!300!}}v{}!" + w + "!}}v{}!" + h +
                                 "</string></arguments></invoke>\n";
    const std::string event = "variable\tkel.__callFunction\tkel.__dispatchEvent!}}v{}!FormResize!}}v{}!Application"
                              "!}}v{}!!}}v{}!formname<{v}>main<{!v!}>clientWidth<{v}>400";
    ASSERT_TRUE(waitForTranscript(event)) << transcript();
    EXPECT_NE(transcript().find(callback), std::string::npos) << transcript();
    EXPECT_EQ(transcript().find("variable\tkel.__callFunction\tonFormResize"), std::string::npos)
        << "an ActionScript 3 movie gets the legacy call through its callback only";
    closeMainForm(forms[L"resizable"]);
}

// Escape dismisses the main form and Alt+F4 closes it; either way the process ends
// with exit code 0.
TEST_F(FormsRun, EscapeAndAltF4TypedIntoTheMainFormEndTheProcess) {
    for (const char* key : {"Escape", "alt+F4"}) {
        SCOPED_TRACE(key);
        Projector projector;
        ASSERT_TRUE(projector.start(fixture("resize_as2.exe"), transcript_));
        auto forms = projector.waitForForms(1);
        ASSERT_EQ(forms.count(L"resizable"), 1u) << "projector state " << projector.waitForExit(0);
        const RECT r = forms[L"resizable"].rect;
        // A click into the player gives it the keyboard focus, as a person would.
        ASSERT_TRUE(runOnX("xdotool mousemove " + std::to_string(r.left + 150) + " " + std::to_string(r.top + 150) +
                           " click 1 sleep 0.3 key " + key));
        EXPECT_EQ(projector.waitForExit(20000), 0u);
    }
}

// Fade-in at 8 ms per unit: the form comes up nearly transparent and reaches its
// target alpha about 2 s later (the timing itself is the fade benchmark's business).
TEST_F(FormsRun, AnAlphaFormFadesInToItsTargetAlpha) {
    start("fade.exe");
    auto forms = projector_.waitForForms(1);
    ASSERT_EQ(forms.count(L"fading"), 1u);
    const HWND window = forms[L"fading"].window;
    BYTE first = 255, alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(window, nullptr, &first, &flags));
    EXPECT_LT(first, 200);
    alpha = first;
    for (int tick = 0; tick < 1000 && alpha < 255; ++tick) {
        Sleep(10);
        ASSERT_TRUE(GetLayeredWindowAttributes(window, nullptr, &alpha, &flags));
    }
    EXPECT_EQ(alpha, 255);
    PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(projector_.waitForExit(20000), 0u);
}

// A runtime module drives the form through the binary interface: size limits, the exit
// handler, state queries, the second call entry and the left-button word.
TEST_F(FormsRun, AModuleDrivesTheFormThroughItsSlots) {
    start("probe.exe");
    auto forms = projector_.waitForForms(1);
    ASSERT_EQ(forms.count(L"probed"), 1u);
    ASSERT_TRUE(waitForTranscript("reply\tkel.FormProbe.leftWord")) << transcript();
    ASSERT_TRUE(waitForTranscript("reply\tkel.FormProbe.leftWord\t<string>2</string>")) << transcript();
    std::string text = transcript();
    EXPECT_NE(text.find("reply\tkel.FormProbe.state\t<string>&quot;0,nor,probed,probed&quot;</string>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("function\t<invoke name=\"probeTarget\" returntype=\"xml\"><arguments><string>a</string>"
                        "<string>b</string></arguments></invoke>\n"),
              std::string::npos)
        << "slot 9 calls the movie as slot 8 does";
    EXPECT_NE(text.find("reply\tkel.FormProbe.leftWord\t<string>1</string>"), std::string::npos) << text;

    // createForm: a sizeable tool window owned by the main form; a name in use and an
    // unreadable movie make nothing.
    const std::size_t created = text.find("reply\tkel.Application.createForm\t<string>true</string>");
    ASSERT_NE(created, std::string::npos) << text;
    EXPECT_NE(text.find("reply\tkel.Application.createForm\t<string>false</string>", created), std::string::npos);
    forms = projector_.waitForForms(2);
    ASSERT_EQ(forms.count(L"form"), 1u);
    EXPECT_EQ(forms[L"form"].exStyle & WS_EX_TOOLWINDOW, static_cast<DWORD>(WS_EX_TOOLWINDOW));
    EXPECT_EQ(forms[L"form"].rect.left, 500);
    EXPECT_EQ(forms[L"form"].client.right, 200);
    EXPECT_EQ(GetWindow(forms[L"form"].window, GW_OWNER), forms[L"probed"].window);
    EXPECT_EQ(projector_.formWindows().size(), 2u);

    // Limits 100..300 x 100..200: a resize to 400 x 250 ends at 300 x 200, and no
    // FormResize reports the refused size.
    const HWND window = forms[L"probed"].window;
    SetWindowPos(window, nullptr, 0, 0, 400, 250, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(waitForTranscript("FormResize!}}v{}!Application!}}v{}!!}}v{}!formname<{v}>main")) << transcript();
    RECT r{};
    for (int tick = 0; tick < 200; ++tick) {
        GetWindowRect(window, &r);
        if (r.right - r.left == 300 && r.bottom - r.top == 200) break;
        Sleep(10);
    }
    EXPECT_EQ(r.right - r.left, 300);
    EXPECT_EQ(r.bottom - r.top, 200);
    ASSERT_TRUE(waitForTranscript("width<{v}>300<{!v!}>height<{v}>200\n")) << transcript();
    text = transcript();
    EXPECT_EQ(text.find("FormResize!}}v{}!Application!}}v{}!!}}v{}!formname<{v}>main<{!v!}>clientWidth<{v}>392"),
              std::string::npos);
    EXPECT_EQ(text.find("width<{v}>400<{!v!}>height<{v}>250"), std::string::npos) << text;

    // With the exit handler the close box of the main form raises AppExit, then
    // FormClose, and the window stays.
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(waitForTranscript("FormClose!}}v{}!Application!}}v{}!!}}v{}!status<{v}>true")) << transcript();
    text = transcript();
    const std::size_t appExit = text.find("variable\tkel.__callFunction\tkel.__dispatchEvent!}}v{}!AppExit");
    ASSERT_NE(appExit, std::string::npos);
    EXPECT_LT(appExit, text.find("kel.__dispatchEvent!}}v{}!FormClose"));
    EXPECT_NE(text.find("function\t<invoke name=\"KELAS3EVENTCALLBACK\"><arguments><string>onAppExit!}}v{}!true"),
              std::string::npos);
    Sleep(200);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(projector_.waitForExit(0), static_cast<DWORD>(STILL_ACTIVE));

    // Escape still dismisses the main form.
    PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(projector_.waitForExit(20000), 0u);
}

}  // namespace
}  // namespace kelvorn
