// Real projectors with forms, built by the authoring tool at build time and started as
// separate processes under Wine with the stand-in player. Their windows are read from
// outside, people's input comes from xdotool on the X side, and what reached each movie
// is read from the stand-in's transcript.
#include "bridge/system_helpers.h"
#include "base/unique_handle.h"
#include "tests/support/projector_harness.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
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
using testing_support::FormWindow;
using testing_support::projectorTempFolders;
using testing_support::runOnX;
using testing_support::widen;
using testing_support::xmlDecoded;

std::wstring fixture(const std::string& name) { return testing_support::fixturePath("forms", name); }

// A projector process whose form windows are read from outside.
class Projector : public testing_support::ProjectorProcess {
public:
    // The process's form windows by title, once `count` of them are visible.
    std::map<std::wstring, FormWindow> waitForForms(std::size_t count) const {
        std::map<std::wstring, FormWindow> forms;
        for (int tick = 0; tick < 1500 && forms.size() < count; ++tick) {
            forms = formWindows();
            if (forms.size() < count) Sleep(10);
        }
        return forms;
    }

    // The form windows past their creation (titled), by title.
    std::map<std::wstring, FormWindow> formWindows() const {
        std::map<std::wstring, FormWindow> found;
        for (const FormWindow& form : testing_support::formWindowsOf(id())) {
            if (!form.title.empty()) found[form.title] = form;
        }
        return found;
    }
};

class FormsRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(fixture("").empty()) << "KELVORN_BINARY_DIR is not set";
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
    std::wstring transcript_ = testing_support::newTranscriptPath("forms");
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

// The frame of a sizeable captioned window around a 400 x 300 client area is 408 x 334
// with a 4-pixel sizing border and a 26-pixel caption, the desktop's classic metrics;
// Wine's own caption is 19 pixels. These tests set the caption height for the projectors
// they start (through the user's stored settings, which a new process reads) and put the
// old value back afterwards.
class ClassicCaption {
public:
    ClassicCaption() {
        saved_.cbSize = sizeof saved_;
        if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof saved_, &saved_, 0)) return;
        NONCLIENTMETRICSW metrics = saved_;
        metrics.iCaptionHeight = 25;  // the caption bar; the system adds one pixel of edge
        changed_ = SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, sizeof metrics, &metrics, SPIF_UPDATEINIFILE) != 0;
    }
    ~ClassicCaption() {
        if (changed_) SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, sizeof saved_, &saved_, SPIF_UPDATEINIFILE);
    }
    ClassicCaption(const ClassicCaption&) = delete;
    ClassicCaption& operator=(const ClassicCaption&) = delete;

private:
    NONCLIENTMETRICSW saved_{};
    bool changed_ = false;
};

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
    ClassicCaption caption;
    start("resize_as2.exe");
    auto forms = projector_.waitForForms(1);
    ASSERT_EQ(forms.count(L"resizable"), 1u);
    ASSERT_TRUE(waitForTranscript("load\t"));
    const SIZE size = resizeToClient400x300(forms[L"resizable"]);
    ASSERT_EQ(size.cx, 408);
    ASSERT_EQ(size.cy, 334) << "the projector does not have the classic caption height";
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
    ClassicCaption caption;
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
    ASSERT_EQ(size.cx, 408);
    ASSERT_EQ(size.cy, 334) << "the projector does not have the classic caption height";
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


// --- edges, frames, buttons and fades as a person meets them ------------------------------

// Position of the first `needle` at or after `from` (npos when absent).
std::size_t after(const std::string& text, const std::string& needle, std::size_t from) {
    return from == std::string::npos ? std::string::npos : text.find(needle, from);
}

// Moving the form into the work area's top-left corner touches its left and top edges:
// each position change there raises LeftHit and then TopHit, in both call shapes, and no
// hit for the edges it does not touch.
TEST_F(FormsRun, AFormMovedIntoTheWorkAreasCornerHitsItsLeftThenTopEdge) {
    start("resize_as2.exe");
    auto forms = projector_.waitForForms(1);
    ASSERT_EQ(forms.count(L"resizable"), 1u);
    ASSERT_TRUE(waitForTranscript("load\t"));
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    const HWND window = forms[L"resizable"].window;
    const std::size_t mark = transcript().size();
    SetWindowPos(window, nullptr, work.left, work.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

    const std::string call = "variable\tkel.__callFunction\t";
    const std::string reposition = call + "kel.__dispatchEvent!}}v{}!FormReposition!}}v{}!Application!}}v{}!!}}v{}!" +
                                   "formname<{v}>main<{!v!}>x<{v}>" + std::to_string(work.left) + "<{!v!}>y<{v}>" +
                                   std::to_string(work.top) + "\n";
    const std::string leftLegacy = call + "onLeftHit!}}v{}!0!}}v{}!1\n";
    const std::string left = call + "kel.__dispatchEvent!}}v{}!LeftHit!}}v{}!Application!}}v{}!!}}v{}!status<{v}>true\n";
    const std::string topLegacy = call + "onTopHit!}}v{}!0!}}v{}!1\n";
    const std::string top = call + "kel.__dispatchEvent!}}v{}!TopHit!}}v{}!Application!}}v{}!!}}v{}!status<{v}>true\n";
    ASSERT_TRUE(waitForTranscript(reposition)) << transcript().substr(mark);
    ASSERT_TRUE(waitForTranscript(top)) << transcript().substr(mark);
    std::string text = transcript();
    const std::size_t l = after(text, leftLegacy, mark);
    ASSERT_NE(l, std::string::npos) << text.substr(mark);
    EXPECT_LT(l, after(text, left, l));
    EXPECT_LT(after(text, left, l), after(text, topLegacy, l)) << "left before top";
    EXPECT_LT(after(text, topLegacy, l), after(text, top, l));
    EXPECT_EQ(after(text, "RightHit", mark), std::string::npos);
    EXPECT_EQ(after(text, "BottomHit", mark), std::string::npos);

    // Down the left edge: the left edge only, again.
    const std::size_t second = text.size();
    SetWindowPos(window, nullptr, work.left, work.top + 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(waitForTranscript("y<{v}>" + std::to_string(work.top + 50) + "\n")) << transcript().substr(second);
    Sleep(300);
    text = transcript();
    EXPECT_NE(after(text, left, second), std::string::npos) << text.substr(second);
    EXPECT_EQ(after(text, "TopHit", second), std::string::npos) << text.substr(second);
    closeMainForm(forms[L"resizable"]);
}

// Clicks the form to bring it forward (a press that activates a window may not reach it
// under Wine), then, after the double-click time, presses 100, 70 into the window, moves
// 60, 40 in four steps and releases, as a hand would. The pointer starts in a corner
// where no window is.
bool dragWithTheMouse(const RECT& r) {
    const int x = r.left + 100, y = r.top + 70;
    std::string steps = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                        " sleep 0.3 click 1 sleep 1.2 mousedown 1 sleep 0.2";
    for (int i = 1; i <= 4; ++i) {
        steps += " mousemove " + std::to_string(x + 15 * i) + " " + std::to_string(y + 10 * i) + " sleep 0.1";
    }
    return runOnX(steps + " sleep 0.2 mouseup 1 sleep 0.2 mousemove 1010 750");
}

// The window's rectangle once its left edge is at `wantedLeft`, or after 10 s.
RECT placeAfterDrag(HWND window, LONG wantedLeft) {
    RECT r{};
    for (int tick = 0; tick < 1000; ++tick) {  // xdotool's steps alone take 2.5 s
        GetWindowRect(window, &r);
        if (r.left == wantedLeft) break;
        Sleep(10);
    }
    return r;
}

// A person drags a form by its movie with the left button in mode 2: the form follows the
// mouse's way and keeps its size.
TEST_F(FormsRun, LeftButtonModeTwoDragsTheFormWithTheMouse) {
    ASSERT_TRUE(runOnX("xdotool mousemove 1010 750"));
    start("drag.exe");
    auto forms = projector_.waitForForms(1);
    ASSERT_EQ(forms.count(L"dragger"), 1u) << transcript();
    ASSERT_TRUE(waitForTranscript(".dat\t")) << transcript();  // the movie behind the glue movie plays
    Sleep(500);  // the X side maps the window

    const RECT before = forms[L"dragger"].rect;
    ASSERT_TRUE(dragWithTheMouse(before));
    const RECT moved = placeAfterDrag(forms[L"dragger"].window, before.left + 60);
    EXPECT_EQ(moved.left, before.left + 60);
    EXPECT_EQ(moved.top, before.top + 40);
    EXPECT_EQ(moved.right - moved.left, before.right - before.left);
    EXPECT_EQ(moved.bottom - moved.top, before.bottom - before.top);
    EXPECT_EQ(transcript().find("mouse\tleft"), std::string::npos) << "the movie saw a press it should not";
    closeMainForm(forms[L"dragger"]);
}

// The form passes its left button to the movie (mode 0), and the left-button word "drag"
// its movie gave it (slot 56) changes nothing: a drag leaves the form in place and the
// presses reach the player. Start drag (slot 30) then makes the same button drag the form;
// stop drag (slot 31) ends that.
TEST_F(FormsRun, TheLeftButtonWordChangesNoModeAndStartDragArmsTheLeftButton) {
    ASSERT_TRUE(runOnX("xdotool mousemove 1010 750"));
    start("buttons.exe");
    auto forms = projector_.waitForForms(1);
    ASSERT_EQ(forms.count(L"sender"), 1u) << transcript();
    ASSERT_TRUE(waitForTranscript("reply\tkel.FormProbe.leftWord\t<string>1</string>")) << transcript();
    Sleep(500);
    const HWND window = forms[L"sender"].window;
    const RECT sender = forms[L"sender"].rect;
    const LONG width = sender.right - sender.left, height = sender.bottom - sender.top;

    // Waits until the click and the drag have both been released in the player.
    auto bothReleased = [&](std::size_t mark) {
        std::string text;
        for (int tick = 0; tick < 500; ++tick) {
            text = transcript().substr(mark);
            if (text.find("left up") != text.rfind("left up")) break;
            Sleep(20);
        }
        return text;
    };

    std::size_t mark = transcript().size();
    ASSERT_TRUE(dragWithTheMouse(sender));
    std::string text = bothReleased(mark);
    EXPECT_NE(text.find("mouse\tleft down"), std::string::npos) << text;
    EXPECT_NE(text.find("left up"), text.rfind("left up")) << text;
    RECT now{};
    GetWindowRect(window, &now);
    EXPECT_EQ(now.left, sender.left);
    EXPECT_EQ(now.top, sender.top);

    SetWindowPos(window, nullptr, 7, 7, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(waitForTranscript("tag=armed")) << transcript();
    Sleep(1000);  // the X side moves the window
    ASSERT_TRUE(dragWithTheMouse(RECT{7, 7, 7 + width, 7 + height}));
    const RECT armed = placeAfterDrag(window, 67);
    EXPECT_EQ(armed.left, 67);
    EXPECT_EQ(armed.top, 47);

    SetWindowPos(window, nullptr, 9, 9, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(waitForTranscript("tag=disarmed")) << transcript();
    Sleep(1000);
    mark = transcript().size();
    ASSERT_TRUE(dragWithTheMouse(RECT{9, 9, 9 + width, 9 + height}));
    text = bothReleased(mark);
    EXPECT_NE(text.find("left up"), text.rfind("left up")) << text;
    GetWindowRect(window, &now);
    EXPECT_EQ(now.left, 9);
    EXPECT_EQ(now.top, 9);
    closeMainForm(forms[L"sender"]);
}

// Fade-in at 20 ms per alpha unit: about 5.1 s from 0 to 255. Half-way it is somewhere
// in between, a good while after the end it is full; the bounds are wide on purpose.
TEST_F(FormsRun, AFadeInAtTwentyMillisecondsPerUnitReachesFullAlphaAfterAboutFiveSeconds) {
    start("fade20.exe");
    auto forms = projector_.waitForForms(1);
    ASSERT_EQ(forms.count(L"fading"), 1u);
    const HWND window = forms[L"fading"].window;
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(window, nullptr, &alpha, &flags));
    EXPECT_LT(alpha, 60) << "the fade starts near transparent";
    Sleep(2500);
    ASSERT_TRUE(GetLayeredWindowAttributes(window, nullptr, &alpha, &flags));
    EXPECT_GT(alpha, 30) << "the fade is under way after 2.5 s";
    EXPECT_LT(alpha, 230) << "the fade is not over after 2.5 s";
    Sleep(4000);
    ASSERT_TRUE(GetLayeredWindowAttributes(window, nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 255) << "full alpha 6.5 s after the form appeared";
    PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(projector_.waitForExit(20000), 0u);
}

// --- every slot of the form interface, called by a runtime module -----------------------

// The probe's reply for each slot call: "tag=...;r=<result>;<state after the call>", as
// key -> value, in the order the movie made the calls.
using SlotReply = std::map<std::string, std::string>;

std::map<std::string, SlotReply> slotReplies(const std::string& transcript) {
    std::map<std::string, SlotReply> replies;
    const std::string prefix = "kel.FormProbe.slot\t<string>\"";
    for (std::string line : testing_support::transcriptLines(transcript, "reply")) {
        line = xmlDecoded(line);
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string body = line.substr(prefix.size(), line.rfind("\"</string>") - prefix.size());
        SlotReply reply;
        std::size_t start = 0;
        while (start <= body.size()) {
            std::size_t end = body.find(';', start);
            if (end == std::string::npos) end = body.size();
            const std::string pair = body.substr(start, end - start);
            const std::size_t equals = pair.find('=');
            if (equals != std::string::npos) reply[pair.substr(0, equals)] = pair.substr(equals + 1);
            start = end + 1;
        }
        replies[reply["tag"]] = reply;
    }
    return replies;
}

DWORD hexValue(const std::string& text) { return static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 16)); }

// A movie calls the slots of its form one by one through a runtime module built against
// include/ alone (tests/forms/fixtures/form_probe.cpp); the module answers with the
// slot's result and the form's windows as the system sees them afterwards. The menu,
// tray and dropped-file slots have tests of their own.
TEST_F(FormsRun, AModuleCallsEverySlotOfTheFormAndEachDoesItsWork) {
    start("slots.exe");
    auto forms = projector_.waitForForms(1);
    ASSERT_EQ(forms.count(L"slots"), 1u) << transcript();
    const HWND window = forms[L"slots"].window;
    ASSERT_TRUE(waitForTranscript("reply\tkel.FormProbe.slot\t<string>&quot;tag=exitHandler", 60000)) << transcript();
    const std::string text = transcript();
    auto replies = slotReplies(text);
    auto has = [&](const std::string& line) { return text.find(line) != std::string::npos; };

    // Results and state, slot by slot.
    struct Expected {
        const char* tag;
        const char* key;
        const char* value;
    };
    const Expected table[] = {
        {"index", "r", "0"},                 // 1
        {"topmost", "r", "1"},               // 5
        {"created", "r", "slots"},           // 6
        {"frame", "r", "0"},                 // 13
        {"label", "r", "0"},                 // 14
        {"regionAt", "rgn", "18,24,66,64"},  // 7: the mask's rectangle moved by (10, 20)
        {"unregioned", "rgn", "none"},       // 16
        {"region", "rgn", "8,4,56,44"},      // 27
        {"regionKept", "rgn", "8,4,56,44"},  // 27: an unreadable file changes nothing
        {"unregionedAgain", "rgn", "none"},
        {"hidden", "vis", "0"},              // 15: both windows
        {"hidden", "cvis", "0"},
        {"visibleWhenHidden", "r", "0"},     // 41
        {"shown", "vis", "1"},               // 24
        {"shown", "cvis", "1"},
        {"visibleWhenShown", "r", "1"},
        {"setFalse", "vis", "0"},            // 42: only the exact "false" hides
        {"setFalse", "cvis", "0"},
        {"setOtherCase", "vis", "1"},
        {"stateMax", "r", "max"},            // 18 and 45
        {"stateNorAfterMax", "r", "nor"},
        {"stateMin", "r", "min"},            // 19
        {"stateNor", "r", "nor"},            // 20
        {"focused", "focus", "1"},           // 21
        {"statusEarly", "bar", "none"},      // 22 before 29 does nothing
        {"bar", "bar", ""},                  // 29
        {"status", "bar", "hello"},          // 22
        {"alpha", "r", "1"},                 // 32
        {"alpha", "alpha", "128"},
        {"opaque", "alpha", "255"},
        {"setHeight", "h", "260"},           // 36
        {"alwaysFalse", "r", "0"},           // 37
        {"title", "title", "one"},           // 38
        {"titleUnicode", "title", "\xCE\xA9mega"},  // 39
        {"getTitle", "r", "\xCE\xA9mega"},   // 40
        {"setWidth", "w", "320"},            // 44
        {"setX", "x", "70"},                 // 47
        {"setY", "y", "90"},                 // 49
        {"topmostAfterStyle", "r", "0"},     // 54 clears topmost
        {"middleIgnore", "r", "2"},          // 57
        {"middleSend", "r", "0"},
        {"rightDrag", "r", "1"},             // 58
        {"rightOther", "r", "-1"},
        {"setVar", "r", "0"},                // 59
        {"setVarChecked", "r", "1"},         // 65
        {"getVar", "r", "hello"},            // 62
        {"getMissing", "r", ""},
        {"scaleMode", "r", "1"},             // 60
        {"alignMode", "r", "1"},             // 61
        {"baseChecked", "r", "1"},           // 64
        {"mouseExits", "vis", "1"},          // 101 and 102 act in screensaver mode only
        {"keyExits", "vis", "1"},
        {"as2call", "r", "1"},               // 8
        {"through", "r", "1"},               // 104
        {"request", "r", "1"},               // 103
    };
    for (const Expected& e : table) {
        SCOPED_TRACE(e.tag);
        ASSERT_EQ(replies.count(e.tag), 1u) << "no reply";
        EXPECT_EQ(replies[e.tag][e.key], e.value) << e.key;
    }

    std::string digits;
    for (int i = 0; i < 300; ++i) digits += "0123456789";
    EXPECT_EQ(replies["getLong"]["r"], digits) << "slot 62 with a 3000-character value";

    // Getters give what the system gives.
    for (const auto& [tag, key] : {std::pair{"height", "h"}, {"width", "w"}, {"x", "x"}, {"y", "y"}}) {
        EXPECT_EQ(replies[tag]["r"], replies[tag][key]) << tag;
    }
    EXPECT_EQ(replies["setX"]["y"], replies["x"]["y"]) << "set x keeps the other three";
    EXPECT_EQ(replies["setX"]["w"], "320");

    // Style bits.
    auto style = [&](const char* tag) { return hexValue(replies[tag]["style"]); };
    auto exStyle = [&](const char* tag) { return hexValue(replies[tag]["ex"]); };
    EXPECT_NE(exStyle("index") & WS_EX_TOPMOST, 0u);
    EXPECT_EQ(style("captionOff") & WS_CAPTION, 0u);                            // 17
    EXPECT_EQ(style("captionOn") & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));
    EXPECT_NE(style("maximised") & WS_MAXIMIZE, 0u);
    EXPECT_NE(style("minimised") & WS_MINIMIZE, 0u);
    EXPECT_NE(exStyle("alpha") & WS_EX_LAYERED, 0u);
    EXPECT_EQ(style("noMax") & WS_MAXIMIZEBOX, 0u);                             // 50
    EXPECT_EQ(style("noMin") & WS_MINIMIZEBOX, 0u);                             // 51
    EXPECT_EQ(style("noSystemMenu") & WS_SYSMENU, 0u);                          // 52
    EXPECT_EQ(style("systemMenuBack") & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX | WS_SYSMENU),
              static_cast<DWORD>(WS_MAXIMIZEBOX | WS_MINIMIZEBOX | WS_SYSMENU));
    EXPECT_NE(exStyle("sizeabletool") & WS_EX_TOOLWINDOW, 0u);                  // 54
    EXPECT_NE(style("sizeabletool") & WS_THICKFRAME, 0u);
    EXPECT_EQ(exStyle("topmostAfterStyle") & WS_EX_TOPMOST, 0u);
    EXPECT_EQ(exStyle("noborder") & WS_EX_TOOLWINDOW, 0u);
    EXPECT_EQ(style("noborder") & (WS_THICKFRAME | WS_BORDER), 0u);
    EXPECT_EQ(style("standard") & (WS_THICKFRAME | WS_BORDER), static_cast<DWORD>(WS_BORDER));

    // A shake ends where it began and moved the form on the way (slot 23).
    EXPECT_EQ(replies["shaken"]["x"], replies["beforeShake"]["x"]);
    EXPECT_EQ(replies["shaken"]["y"], replies["beforeShake"]["y"]);
    EXPECT_TRUE(has("x<{v}>" + std::to_string(std::stoi(replies["beforeShake"]["x"]) - 2) + "<{!v!}>"));

    // The spare slots change nothing.
    for (const char* spare : {"spare25", "spare26", "spare55", "spare85"}) {
        SlotReply now = replies[spare], before = replies["shaken"];
        now.erase("tag");
        before.erase("tag");
        now.erase("r");
        before.erase("r");
        EXPECT_EQ(now, before) << spare;
    }

    // Handles (slots 2, 3, 4).
    const std::string handles = "reply\tkel.FormProbe.handles\t<string>&quot;window=" +
                                std::to_string(reinterpret_cast<std::uintptr_t>(window)) +
                                ";instance=1;controlParent=1&quot;</string>";
    EXPECT_TRUE(has(handles)) << text;

    // What reached the player (slots 8, 9, 103, 104, 13, 14, 33, 34, 59, 60, 61, 64, 65).
    const std::string invoke = "function\t<invoke name=\"target\" returntype=\"xml\"><arguments><string>a</string>"
                               "<string>b</string></arguments></invoke>\n";
    for (const std::string& line : {
             std::string("variable\tkel.__callFunction\ttarget!}}v{}!a!}}v{}!b\n"),
             std::string("variable\tkel.__callFunction\ttarget2!}}v{}!a!}}v{}!b\n"),
             std::string("variable\tkel.__callFunction\tdirect!}}v{}!x!}}v{}!y\n"),
             invoke,
             std::string("function\t<invoke name=\"target2\" returntype=\"xml\"><arguments><string>a</string>"),
             std::string("function\t<invoke name=\"byRequest\" returntype=\"xml\"><arguments></arguments></invoke>\n"),
             std::string("method\tGotoFrame\t7\n"),
             std::string("method\tTGotoLabel\t/ intro\n"),
             std::string("property\tBase\thttp://kel/\n"),
             std::string("property\tBGColor\t#123456\n"),
             std::string("variable\tprobe.v\thello\n"),
             std::string("variable\tprobe.w\tthere\n"),
             std::string("property\tScaleMode\t2\n"),
             std::string("property\tAlignMode\t3\n"),
             std::string("property\tBase\thttp://kel/sub/\n"),
         }) {
        EXPECT_TRUE(has(line)) << line;
    }

    // Maximise, minimise and restore raise their events, the application's after the form's.
    const std::string dispatch = "variable\tkel.__callFunction\tkel.__dispatchEvent!}}v{}!";
    const std::size_t minimize = text.find(dispatch + "FormMinimize");
    EXPECT_NE(text.find(dispatch + "FormMaximize"), std::string::npos);
    ASSERT_NE(minimize, std::string::npos);
    EXPECT_NE(text.find(dispatch + "AppMinimize", minimize), std::string::npos);
    const std::size_t restore = text.find(dispatch + "FormRestore", minimize);
    ASSERT_NE(restore, std::string::npos);
    EXPECT_NE(text.find(dispatch + "AppRestore", restore), std::string::npos);

    // Show modal (slot 28) returns the movie's exitWithModalResult text; the second starts
    // empty and ends when the form is only hidden. Then close (slot 53) removes the form,
    // so that its name is free again.
    EXPECT_TRUE(has("reply\tkel.FormProbe.modal\t<string>&quot;[ok42][]&quot;</string>")) << text;
    EXPECT_TRUE(has("method\tLoadMovie\t0 http://kel/m_modal_result.swf"));  // slot 63
    ASSERT_EQ(replies.count("dialogHides"), 1u);
    EXPECT_EQ(replies["dialogHides"]["vis"], "0");
    EXPECT_TRUE(has("reply\tkel.FormProbe.closeRemembered\t<string>true</string>")) << text;
    EXPECT_TRUE(has("reply\tkel.Application.createForm\t<string>true</string>")) << text;

    // The exit handler (slot 66): the close box raises AppExit and FormClose and the
    // form stays; Escape still ends the process.
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(waitForTranscript("FormClose!}}v{}!Application!}}v{}!!}}v{}!status<{v}>true")) << transcript();
    Sleep(200);
    EXPECT_TRUE(IsWindowVisible(window));
    PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(projector_.waitForExit(20000), 0u);
}
}  // namespace
}  // namespace kelvorn
