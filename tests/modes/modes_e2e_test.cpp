// Screensaver, kiosk and normal projectors built by the authoring tool, started under Wine
// as the system would start them. A person's mouse and keys come from xdotool, runtime
// error boxes are clicked away, what reached the movie is read from the stand-in's
// transcript and what the keyboard-lock library was asked from its call log.
#include "base/lock.h"
#include "bridge/system_helpers.h"
#include "base/unique_handle.h"
#include "tests/support/box_answerer.h"
#include "tests/modes/input_tally.h"
#include "tests/support/message_pump.h"
#include "tests/support/projector_harness.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace kelvorn {
namespace {

using testing_support::fileExists;
using testing_support::fileText;
using testing_support::pumpUntil;
using testing_support::projectorTempFolders;
using testing_support::runOnX;
using testing_support::widen;

std::wstring fixture(const std::string& name) { return testing_support::fixturePath("modes", name); }

std::string number(long value) { return std::to_string(value); }

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// xdotool has finished moving the pointer when the pointer is where it was sent last.
bool pointerReaches(POINT target) {
    return pumpUntil([&] {
        POINT now{};
        GetCursorPos(&now);
        return now.x == target.x && now.y == target.y;
    });
}

bool movePointer(POINT to) {
    return runOnX("xdotool mousemove " + number(to.x) + " " + number(to.y)) && pointerReaches(to);
}

class ModesRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(fixture("").empty()) << "KELVORN_BINARY_DIR is not set";
        before_ = projectorTempFolders();
    }
    void TearDown() override { DeleteFileW(transcript_.c_str()); }

    void start(const std::string& projector, const std::wstring& arguments = {}, const std::wstring& folder = {}) {
        ASSERT_TRUE(projector_.start(fixture(projector), transcript_, arguments, folder));
    }

    std::string transcript() const { return fileText(transcript_); }

    bool waitForTranscript(const std::string& text, int milliseconds = 20000) const {
        return pumpUntil([&] { return transcript().find(text) != std::string::npos; }, milliseconds);
    }

    std::size_t replies(const std::string& command) const {
        const auto lines = testing_support::transcriptLines(transcript(), "reply");
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.rfind(command + "\t", 0) == 0; });
    }

    // The size of the movie the player loaded first.
    long firstLoadedBytes() const {
        const auto loads = testing_support::transcriptLines(transcript(), "load");
        return loads.empty() ? -1 : std::atol(loads[0].substr(loads[0].rfind('\t') + 1).c_str());
    }

    static long fileSize(const std::wstring& path) { return static_cast<long>(fileText(path).size()); }

    // Clicks away the projector's "RUNTIME ERROR" box as a person would, once it says `text`.
    void answerRuntimeError(const std::string& text) {
        HWND box = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            box = testing_support::visibleWindowOf(projector_.id(), L"#32770", L"RUNTIME ERROR");
            return box != nullptr;
        })) << "no runtime error box for " << text;
        wchar_t message[256] = L"";
        GetDlgItemTextW(box, 0xFFFF, message, 256);
        EXPECT_NE(narrow(message).find(text), std::string::npos) << narrow(message);
        // The clicker waits for the pointer to move: it must not rest on the button already
        // (where the last box's button was).
        ASSERT_TRUE(movePointer({5, 5}));
        ASSERT_TRUE(testing_support::startClickOn(GetDlgItem(box, IDOK)));
        ASSERT_TRUE(pumpUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); })) << "the box stayed";
    }

    // The temporary folder this test's projector made, once it holds `file`.
    std::wstring newTempFolderWith(const std::wstring& file) const {
        std::wstring found;
        pumpUntil([&] {
            for (const auto& folder : projectorTempFolders()) {
                if (!before_.count(folder) && fileExists(folder + L"\\" + file)) found = folder;
            }
            return !found.empty();
        });
        return found;
    }

    bool noNewTempFolder() const {
        for (const auto& folder : projectorTempFolders()) {
            if (!before_.count(folder)) return false;
        }
        return true;
    }

    testing_support::ProjectorProcess projector_;
    std::wstring transcript_ = testing_support::newTranscriptPath("modes");
    std::set<std::wstring> before_;
};

TEST_F(ModesRun, ANormalProjectorKnowsNeitherModeClass) {
    start("normal.exe");
    answerRuntimeError("couldn't locate runtime module: kel.Application.Screensaver");
    answerRuntimeError("couldn't locate runtime module: kel.Application.Kiosk");
    ASSERT_TRUE(waitForTranscript("\tend")) << transcript();
    EXPECT_EQ(replies("kel.Application.Kiosk.disableAltTab"), 1u);
    HWND form = testing_support::visibleWindowOf(projector_.id(), L"KELVORN3WINDOW");
    ASSERT_NE(form, nullptr);
    PostMessageW(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(projector_.waitForExit(20000), 0u);
}

// --- screensaver ------------------------------------------------------------------------

// The test's stand-in for the system's preview window, on a thread of its own as it would
// be in the program that shows the preview: it notes where the pointer was each time the
// projector forwarded exit input to it.
class PreviewHost {
public:
    explicit PreviewHost(RECT place) : place_(place) {
        ready_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        thread_.reset(CreateThread(nullptr, 0, &PreviewHost::run, this, 0, nullptr));
        WaitForSingleObject(ready_.get(), 10000);
    }
    ~PreviewHost() { close(); }

    HWND window() const { return window_; }
    std::vector<POINT> forwarded() {
        bridge::LockGuard guard(lock_);
        return forwarded_;
    }
    // Closed as the system closes it: the window goes, and its preview with it.
    void close() {
        if (!thread_) return;
        PostMessageW(window_, WM_CLOSE, 0, 0);
        WaitForSingleObject(thread_.get(), 10000);
        thread_.reset();
    }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* host = reinterpret_cast<PreviewHost*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (host && message == WM_MOUSEMOVE && wParam == 0 && lParam == 0) {
            POINT pointer{};
            GetCursorPos(&pointer);
            bridge::LockGuard guard(host->lock_);
            host->forwarded_.push_back(pointer);
            return 0;
        }
        if (message == WM_DESTROY) PostQuitMessage(0);
        return DefWindowProcW(window, message, wParam, lParam);
    }

    static DWORD WINAPI run(void* parameter) {
        auto* host = static_cast<PreviewHost*>(parameter);
        host->window_ = testing_support::makeTestWindow(L"KelvornPreviewHost", procedure, WS_POPUP | WS_VISIBLE, 0, host->place_);
        SetWindowLongPtrW(host->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(host));
        SetEvent(host->ready_.get());
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
        return 0;
    }

    RECT place_;
    HWND window_ = nullptr;
    bridge::Lock lock_;
    std::vector<POINT> forwarded_;
    win::UniqueHandle ready_;
    win::UniqueHandle thread_;
};

TEST_F(ModesRun, APreviewPlaysInItsHostWindowAndForwardsTheExitInputTheMovieChose) {
    const RECT place{100, 100, 420, 300};
    PreviewHost host(place);
    ASSERT_NE(host.window(), nullptr);
    // The pointer rests in the preview before it exists: its first move only records.
    const POINT rest{150, 150};
    ASSERT_TRUE(movePointer(rest));
    start("saver.scr", L"/p " + std::to_wstring(reinterpret_cast<std::uintptr_t>(host.window())));

    HWND preview = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (preview = FindWindowExW(host.window(), nullptr, L"KELVORN3WINDOW", nullptr)); }))
        << "no preview inside the host; projector state " << projector_.waitForExit(0);
    RECT client{};
    GetClientRect(preview, &client);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 200);
    EXPECT_NE(GetWindowLongW(preview, GWL_STYLE) & WS_CHILD, 0);
    answerRuntimeError("couldn't locate runtime module: kel.Application.Kiosk");
    EXPECT_EQ(firstLoadedBytes(), fileSize(fixture("m_preview.swf"))) << transcript();

    // On by default: a purely horizontal move goes nowhere, a diagonal one to the host.
    const POINT diagonal{300, 250};
    ASSERT_TRUE(runOnX("xdotool mousemove 150 150 sleep 0.3 mousemove 250 150 sleep 0.3 mousemove 300 250"));
    ASSERT_TRUE(pumpUntil([&] { return !host.forwarded().empty(); })) << "the diagonal move was not forwarded";
    EXPECT_EQ(host.forwarded()[0].y, diagonal.y) << "the horizontal move was forwarded";

    // "false", then "TRUE": moves and clicks go nowhere. Each phase starts when the test
    // moves the preview inside its host.
    const char* const offPhases[] = {"200 220", "320 180"};
    for (int phase = 1; phase <= 2; ++phase) {
        SetWindowPos(preview, nullptr, phase, phase, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ASSERT_TRUE(pumpUntil([&] { return replies("kel.Application.Screensaver.mouseMoveExits") == std::size_t(phase); }))
            << transcript();
        ASSERT_TRUE(runOnX(std::string("xdotool mousemove ") + offPhases[phase - 1] + " sleep 0.3 click 1 sleep 0.3 " +
                           "mousemove 170 " + number(160 + phase)));
        ASSERT_TRUE(pointerReaches({170, 160 + phase}));
    }
    // "true": on again.
    SetWindowPos(preview, nullptr, 3, 3, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(pumpUntil([&] { return replies("kel.Application.Screensaver.mouseMoveExits") == 3u; }));
    ASSERT_TRUE(runOnX("xdotool mousemove 380 280"));
    ASSERT_TRUE(pumpUntil([&] { return host.forwarded().size() >= 2; }));
    const std::vector<POINT> forwarded = host.forwarded();
    ASSERT_EQ(forwarded.size(), 2u);
    EXPECT_EQ(forwarded[1].x, 380) << "forwarded while switched off";

    // The system closes its preview window: the projector ends and cleans up.
    host.close();
    EXPECT_EQ(projector_.waitForExit(20000), 0u);
    EXPECT_TRUE(noNewTempFolder());
}

TEST_F(ModesRun, AFullScreenScreensaverCoversTheScreenAndEndsOnADiagonalMove) {
    ASSERT_TRUE(movePointer({300, 300}));
    start("saver.scr", L"/s");
    HWND host = nullptr, form = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        host = testing_support::visibleWindowOf(projector_.id(), L"KELVORN3SCREENSAVER");
        form = host ? FindWindowExW(host, nullptr, L"KELVORN3WINDOW", nullptr) : nullptr;
        return form != nullptr;
    })) << "no full-screen window with the form; projector state " << projector_.waitForExit(0);
    RECT r{};
    GetWindowRect(host, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(r.bottom, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_NE(GetWindowLongW(host, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    RECT client{};
    GetClientRect(form, &client);
    EXPECT_EQ(client.right, r.right);
    EXPECT_EQ(client.bottom, r.bottom);
    ASSERT_TRUE(waitForTranscript("\tend")) << transcript();
    EXPECT_EQ(firstLoadedBytes(), fileSize(fixture("m_saver.swf"))) << "not the full-screen movie";
    const auto lines = testing_support::transcriptLines(transcript(), "reply");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("/s"), std::string::npos) << "the movie still reads its command line: " << lines[0];

    ASSERT_TRUE(runOnX("xdotool mousemove 300 300 sleep 0.3 mousemove 600 300 sleep 0.3 mousemove 700 500"));
    EXPECT_EQ(projector_.waitForExit(20000), 0u) << "still running after a diagonal move";
    EXPECT_TRUE(noNewTempFolder());
}

TEST_F(ModesRun, AKeyEndsAFullScreenScreensaverWhoseMovieAsks) {
    start("saver_keys.scr", L"/S");
    ASSERT_TRUE(pumpUntil([&] { return replies("kel.Application.Screensaver.keyPressExits") == 1u; })) << transcript();
    HWND host = testing_support::visibleWindowOf(projector_.id(), L"KELVORN3SCREENSAVER");
    ASSERT_NE(host, nullptr);
    // The keyboard goes where X's focus is; the screensaver's window hands it to the form.
    const auto xWindow = reinterpret_cast<std::uintptr_t>(GetPropW(host, L"__wine_x11_whole_window"));
    ASSERT_TRUE(runOnX("xdotool windowfocus --sync " + std::to_string(xWindow) + " key x"));
    EXPECT_EQ(projector_.waitForExit(20000), 0u) << "still running after a key";
}

TEST_F(ModesRun, TheSettingsOfAScreensaverAreABoxNamingIt) {
    start("saver.scr", L"/c");
    HWND box = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        return (box = testing_support::visibleWindowOf(projector_.id(), L"#32770", L"Kelvorn Saver")) != nullptr;
    })) << "no settings box; projector state " << projector_.waitForExit(0);
    wchar_t message[256] = L"";
    GetDlgItemTextW(box, 0xFFFF, message, 256);
    EXPECT_EQ(narrow(message).rfind("Kelvorn Saver", 0), 0u) << narrow(message);
    ASSERT_TRUE(testing_support::startClickOn(GetDlgItem(box, IDOK)));
    EXPECT_EQ(projector_.waitForExit(20000), 0u);
    EXPECT_TRUE(noNewTempFolder()) << "the settings need no temporary folder";
    EXPECT_EQ(transcript(), "") << "no movie plays for the settings";
}

// --- kiosk --------------------------------------------------------------------------------

// A window of the session beside the kiosk, which counts what reaches it.
testing_support::InputTally reached;

LRESULT CALLBACK sessionWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    reached.count(message, wParam);
    if (message == WM_RBUTTONDOWN || message == WM_LBUTTONDOWN) return 0;
    return DefWindowProcW(window, message, wParam, lParam);
}

// What the person does to the session window: Alt+Tab then X, a right click then a left
// one. Waits until the X and the left click have come, so whatever Alt+Tab and the right
// click did has happened too.
void typeAndClickAt(HWND window, POINT point) {
    // The person first puts the keyboard focus on the window (X's focus: Wine's windows
    // are X windows, named by a property of the Win32 window).
    const auto xWindow = reinterpret_cast<std::uintptr_t>(GetPropW(window, L"__wine_x11_whole_window"));
    ASSERT_NE(xWindow, 0u) << "no X window behind the session window";
    const testing_support::InputTally was = reached;
    ASSERT_TRUE(runOnX("xdotool windowfocus --sync " + std::to_string(xWindow) + " mousemove " + number(point.x) + " " +
                       number(point.y) + " click 1 sleep 0.2 key alt+Tab sleep 0.2 key x sleep 0.2 click 3 sleep 0.2 click 1"));
    ASSERT_TRUE(pumpUntil([&] { return reached.letters > was.letters && reached.leftButtons >= was.leftButtons + 2; }))
        << "the session window heard nothing: " << reached.letters << " X, " << reached.leftButtons << " left clicks";
}

TEST_F(ModesRun, AKioskLocksTheSessionWhileItRunsAndLeavesItAsItWas) {
    reached = {};
    const std::wstring log = testing_support::newTranscriptPath("kbdlock-log");
    const std::wstring folder = SystemHelpers{}.tempPath() + L"kelvorn-kiosk-" +
                                std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring written = folder + L"\\kiosk-cwd.txt";
    DeleteFileW(written.c_str());

    // The shell's taskbar as a session shows it. Wine's shell has the window but keeps it
    // hidden (its tray icons live in a window of the X driver): the test shows it.
    HWND tray = FindWindowW(L"Shell_TrayWnd", nullptr);
    const bool trayWasVisible = tray && IsWindowVisible(tray);
    if (tray) ShowWindow(tray, SW_SHOWNA);

    SetEnvironmentVariableW(L"KELVORN_KBDLOCK_LOG", log.c_str());
    start("kiosk.exe", {}, folder);
    SetEnvironmentVariableW(L"KELVORN_KBDLOCK_LOG", nullptr);
    const std::wstring temp = newTempFolderWith(L"dwlGina2.dll");
    ASSERT_FALSE(temp.empty()) << "no dwlGina2.dll in a temporary folder; projector state " << projector_.waitForExit(0);
    answerRuntimeError("couldn't locate runtime module: kel.Application.Screensaver");
    ASSERT_TRUE(pumpUntil([&] { return replies("kel.Application.Kiosk.disableWindowsTaskbar") == 1u; }))
        << transcript();
    // The executable carries the library deflated: what it wrote out and loaded is the library built.
    std::vector<std::uint8_t> builtLibrary, writtenLibrary;
    ASSERT_TRUE(SystemHelpers{}.readWholeFile(
        testing_support::treePath("KELVORN_BINARY_DIR", "/bin/dwlGina2.dll"), builtLibrary));
    ASSERT_TRUE(SystemHelpers{}.readWholeFile(temp + L"\\dwlGina2.dll", writtenLibrary));
    EXPECT_TRUE(builtLibrary == writtenLibrary) << "the library written out differs from the one built";

    HWND form = testing_support::visibleWindowOf(projector_.id(), L"KELVORN3WINDOW");
    ASSERT_NE(form, nullptr);
    // Made after the kiosk covered the screen, so that it lies above, for the person to reach.
    win::UniqueWindow session(testing_support::makeTestWindow(L"KelvornSessionWindow", sessionWindowProcedure, WS_POPUP | WS_VISIBLE,
                                         WS_EX_TOPMOST, {600, 100, 800, 250}));
    RECT r{};
    GetWindowRect(form, &r);
    EXPECT_EQ(r.right - r.left, GetSystemMetrics(SM_CXSCREEN)) << "a kiosk covers the screen";
    EXPECT_TRUE(fileExists(written)) << "installLoginScreen left the current directory elsewhere";
    if (tray) {
        EXPECT_FALSE(IsWindowVisible(tray)) << "the shell's tray window still shows";
    } else {
        GTEST_LOG_(INFO) << "no shell tray window in this session: the taskbar is not checked";
    }

    // Locked: neither Alt+Tab nor the right button reaches the session window.
    const POINT inSession{700, 175};
    typeAndClickAt(session.get(), inSession);
    EXPECT_EQ(reached.tabs, 0) << "Alt+Tab reached the session window";
    EXPECT_EQ(reached.rightButtons, 0) << "the right button reached the session window";

    SetWindowPos(form, nullptr, 7, 7, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(pumpUntil([&] { return replies("kel.Application.Kiosk.enableRMouseButton") == 1u; })) << transcript();
    typeAndClickAt(session.get(), inSession);
    EXPECT_EQ(reached.tabs, 1) << "Alt+Tab still blocked after enableAltTab";
    EXPECT_EQ(reached.rightButtons, 1) << "the right button still blocked after enableRMouseButton";

    PostMessageW(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(projector_.waitForExit(20000), 0u);
    EXPECT_FALSE(fileExists(temp + L"\\dwlGina2.dll"));
    EXPECT_FALSE(fileExists(temp)) << "the temporary folder stayed";
    if (tray) {
        EXPECT_TRUE(pumpUntil([&] { return IsWindowVisible(tray) != FALSE; })) << "the tray stayed hidden";
        if (!trayWasVisible) ShowWindow(tray, SW_HIDE);
    }

    const std::string calls = fileText(log);
    const std::string formWindow = number(static_cast<long>(reinterpret_cast<std::intptr_t>(form)));
    EXPECT_NE(calls.find("wlDisableKey " + formWindow + " 27 1 1\nwlDisableKey 0 27 1 0\n"), std::string::npos)
        << "Alt+Esc: the calling form's window, then 0\n"
        << calls;
    EXPECT_EQ(calls.find("wlDisableKey 0 46 3"), std::string::npos) << "Ctrl+Alt+Del without a logon screen";
    EXPECT_EQ(calls.find("wlUninstallGina"), std::string::npos) << calls;
    EXPECT_NE(calls.find("wlInstallGina 25 in " + narrow(temp) + "\n"), std::string::npos)
        << "installed from the temporary folder\n"
        << calls;

    DeleteFileW(written.c_str());
    RemoveDirectoryW(folder.c_str());
    DeleteFileW(log.c_str());
}

TEST_F(ModesRun, AKioskWithoutItsKeyboardLockDoesNotStart) {
    start("kiosk_unlocked.exe");
    EXPECT_EQ(projector_.waitForExit(20000), static_cast<DWORD>(-1));
    EXPECT_TRUE(noNewTempFolder()) << "the temporary folder stayed";
    EXPECT_EQ(transcript(), "") << "a form came up";
}

}  // namespace
}  // namespace kelvorn
