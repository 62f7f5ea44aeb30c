// The keyboard-lock library as a program uses it: loaded from its file, every export
// resolved by its plain name and called with the Windows calling convention. Input comes
// through SendInput, which passes the system's low-level hooks as typed input does; the
// shell's windows are stood in for by windows of the shell's classes made here.
#include "base/keyboard_lock_exports.h"
#include "base/proc_address.h"
#include "base/unique_handle.h"
#include "kbdlock/kbdlock.h"
#include "tests/modes/input_tally.h"
#include "tests/support/message_pump.h"
#include "tests/support/projector_harness.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>

namespace kelvorn {
namespace {

using testing_support::fileText;
using testing_support::pumpUntil;

// Private message that wlSetKeyPostMessage asks the library to post to the probe when it blocks a
// press. Taking it from the WM_APP range keeps it apart from the system's own messages.
constexpr UINT kReportMessage = WM_APP + 7;

// What reached the probe window.
struct Seen : testing_support::InputTally {
    // Counts every kReportMessage the probe receives. reportedKey and reportedModifiers keep only
    // the wParam and lParam of the latest one, so a later report overwrites an earlier one.
    int reports = 0;
    WPARAM reportedKey = 0;
    LPARAM reportedModifiers = 0;
};
// Global because probeProcedure is a plain window procedure with nowhere else to keep state. SetUp
// resets it before each test, since it outlives the fixture.
Seen seen;
// Atomic so that the test thread can read the count while the library calls keyCallback from
// whatever thread it uses.
std::atomic<int> callbacks{0};

// Ignores both arguments and returns the new count. The tests only check that it ran at least
// once.
int __stdcall keyCallback(int, int) { return ++callbacks; }

// Key and button presses go to the shared tally, and the report message is recorded. Everything
// else goes to DefWindowProcW.
LRESULT CALLBACK probeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_RBUTTONDOWN:
        case WM_LBUTTONDOWN: seen.count(message, wParam); return 0;
        case kReportMessage:
            ++seen.reports;
            seen.reportedKey = wParam;
            seen.reportedModifiers = lParam;
            return 0;
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

HWND makeWindow(const wchar_t* className, HWND parent, DWORD style, DWORD exStyle, RECT place) {
    // Only the class named exactly KbdLockProbe gets probeProcedure. FakeShell's windows and the
    // "other" window use DefWindowProcW, so input sent to them is never counted.
    const bool probe = className == std::wstring(L"KbdLockProbe");
    return testing_support::makeTestWindow(className, probe ? probeProcedure : DefWindowProcW, style, exStyle, place,
                                           parent);
}

// Each pair is a virtual key and whether it goes down. Each pair gets its own SendInput call, in
// order, so a modifier goes down before the key it qualifies and comes up after it.
void sendKeys(std::initializer_list<std::pair<WORD, bool>> keys) {
    for (const auto& [key, down] : keys) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        SendInput(1, &input, sizeof input);
    }
}

// Alt is held over one Tab press and release, then X is pressed alone. X is never disabled, so its
// arrival shows that the whole sequence has been through the hooks. The tests wait for X before
// judging whether Tab arrived.
void altTabThenX() {
    sendKeys({{VK_MENU, true}, {VK_TAB, true}, {VK_TAB, false}, {VK_MENU, false}, {'X', true}, {'X', false}});
}

// The inputs carry no coordinates or MOUSEEVENTF_MOVE, so the button events land wherever the
// cursor already is. That is why the cursor is moved first.
void clickAt(POINT point, DWORD down, DWORD up) {
    SetCursorPos(point.x, point.y);
    INPUT inputs[2]{};
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = down;
    inputs[1].mi.dwFlags = up;
    SendInput(2, inputs, sizeof(INPUT));
}

// The right button, then the left one, in the middle of a window.
void rightThenLeftClick(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    // For the probe's {300, 300, 500, 450} this gives (400, 375). The left click comes after the
    // right one, so waiting for the left click means the right one has already been handled.
    const POINT middle{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    clickAt(middle, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
    clickAt(middle, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
}

class KeyboardLockLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh log path for each test. It is set before the library is loaded and is removed
        // again, with its file, in TearDown.
        log_ = testing_support::newTranscriptPath("kbdlock");
        SetEnvironmentVariableW(L"KELVORN_KBDLOCK_LOG", log_.c_str());
        const std::wstring path = testing_support::treePath("KELVORN_BINARY_DIR", "/bin/dwlGina2.dll");
        // An empty path means KELVORN_BINARY_DIR is unset.
        ASSERT_FALSE(path.empty()) << "KELVORN_BINARY_DIR is not set";
        library_.reset(LoadLibraryW(path.c_str()));
        ASSERT_TRUE(library_) << "cannot load " << std::string(path.begin(), path.end());
        // Every listed name must resolve, so an export missing from the built library fails SetUp
        // before any test body runs.
        for (const char* name : keyboard_lock::kExportNames) {
            exports_[name] = GetProcAddress(library_.get(), name);
            ASSERT_NE(exports_[name], nullptr) << name;
        }
        seen = {};
        callbacks = 0;
    }
    void TearDown() override {
        library_.reset();
        SetEnvironmentVariableW(L"KELVORN_KBDLOCK_LOG", nullptr);
        DeleteFileW(log_.c_str());
    }

    template <typename Function>
    Function call(const char* name) {
        // exports_.at throws for a name that was never resolved instead of yielding null. The
        // caller must give the export's real __stdcall signature, because the callee pops its own
        // arguments.
        return win::functionCast<Function>(exports_.at(name));
    }
    int disableKey(int window, int key, int modifiers, int disable) {
        // The window is a handle narrowed to int, and 0 means any window. The modifiers are a bit
        // set; the tests below use 1 for Alt and 8 with key code 0 for the Windows key. disable is
        // 1 to disable and 0 to enable.
        return call<int(__stdcall*)(int, int, int, int)>("wlDisableKey")(window, key, modifiers, disable);
    }
    int disableItem(int item, int disable) { return call<int(__stdcall*)(int, int)>("wlDisableItem")(item, disable); }
    int noArguments(const char* name) { return call<int(__stdcall*)()>(name)(); }
    int oneArgument(const char* name, int a) { return call<int(__stdcall*)(int)>(name)(a); }
    int twoArguments(const char* name, int a, int b) { return call<int(__stdcall*)(int, int)>(name)(a, b); }

    // A topmost probe window in the foreground, that hears keys and buttons.
    HWND probeInForeground() {
        // The window is topmost so nothing covers it. pumpUntil gives the system up to 3000 ms to
        // make it the foreground window; callers that depend on that assert it themselves.
        probe_.reset(makeWindow(L"KbdLockProbe", nullptr, WS_POPUP | WS_VISIBLE, WS_EX_TOPMOST, {300, 300, 500, 450}));
        SetForegroundWindow(probe_.get());
        SetFocus(probe_.get());
        pumpUntil([&] { return GetForegroundWindow() == probe_.get(); }, 3000);
        return probe_.get();
    }

    std::wstring log_;
    win::UniqueLibrary library_;
    std::map<std::string, FARPROC> exports_;
    win::UniqueWindow probe_;
};

// Exports that only answer a value are checked against fixed results. The log is then searched for
// the lines some of them write.
TEST_F(KeyboardLockLibrary, TheInformationAndNotSupportedExportsAnswerPlainly) {
    struct Answer {
        const char* name;
        std::function<int()> call;
        int expected;
    };
    // Each row holds a name for the failure message, the call and its expected result. The second
    // wlSetKeyState row feeds back Scroll Lock's current state, so it answers 1 and leaves the
    // state as it was found.
    const Answer answers[] = {
        {"wlVersion", [&] { return noArguments("wlVersion"); }, 0x0100},
        {"wlIsNTSystem", [&] { return noArguments("wlIsNTSystem"); }, 1},
        {"wlIsGinaInstalled", [&] { return noArguments("wlIsGinaInstalled"); }, 0},
        {"wlNeedGinaInstall", [&] { return noArguments("wlNeedGinaInstall"); }, 0},
        {"wlInstallGina", [&] { return oneArgument("wlInstallGina", 25); }, 0},
        {"wlUninstallGina", [&] { return oneArgument("wlUninstallGina", 26); }, 0},
        // Flags that are none of log off, shut down, reboot and power off are refused.
        {"wlExitWindows", [&] { return oneArgument("wlExitWindows", 0x100); }, 0},
        {"wlGetKeyState", [&] { return oneArgument("wlGetKeyState", 'A'); }, 0},
        {"wlSetKeyState", [&] { return twoArguments("wlSetKeyState", 'A', 1); }, 0},
        {"wlSetKeyState", [&] { return twoArguments("wlSetKeyState", VK_SCROLL, oneArgument("wlGetKeyState", VK_SCROLL)); }, 1},
        {"wlMapScancode", [&] { return twoArguments("wlMapScancode", 0x3A, 0x1D); }, 0},
        {"wlDisableDesktopIcon", [&] { return twoArguments("wlDisableDesktopIcon", 0, 1); }, 0},
        {"wlRestoreDesktopIcons", [&] { return noArguments("wlRestoreDesktopIcons"); }, 1},
        {"wlEnableAutologin",
         [&] {
             return call<int(__stdcall*)(const wchar_t*, const wchar_t*, const wchar_t*)>("wlEnableAutologin")(
                 L"kiosk", L"HERE", L"s3cret-pass");
         },
         0},
    };
    for (const Answer& answer : answers) EXPECT_EQ(answer.call(), answer.expected) << answer.name;

    const int version = noArguments("wlWinVersion");
    // The high byte, e.g. 0x0601 >> 8 = 6.
    EXPECT_GE(version >> 8, 5) << "the system's major version in the high byte";
    const int admin = noArguments("wlIsAdmin");
    EXPECT_TRUE(admin == 0 || admin == 1);
    EXPECT_GE(noArguments("wlDesktopIconCount"), 0);

    const std::string log = fileText(log_);
    wchar_t directory[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, directory);
    // wlInstallGina logs its argument followed by the process's current directory. The directory
    // is copied one wide character per byte to build the same text.
    EXPECT_NE(log.find("wlInstallGina 25 in " + std::string(directory, directory + lstrlenW(directory)) + "\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("wlExitWindows 256\n"), std::string::npos) << log;
    EXPECT_NE(log.find("wlEnableAutologin\n"), std::string::npos) << log;
    // No part of the password argument may appear anywhere in the log.
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << "a password is never written down";
}

TEST_F(KeyboardLockLibrary, DisabledKeysAreListedUntilEnabled) {
    // Two entries result: index 0 is Tab with Alt, index 1 is code 0 with set 8.
    EXPECT_EQ(disableKey(0, VK_TAB, 1, 1), 1);
    EXPECT_EQ(disableKey(0, 0, 8, 1), 1);
    EXPECT_EQ(disableKey(0, 0, 0, 1), 0) << "the code 0 names only the Windows key";
    EXPECT_EQ(twoArguments("wlIsKeyDisabled", VK_TAB, 1), 1);
    // The query must name the same modifier set the key was disabled with.
    EXPECT_EQ(twoArguments("wlIsKeyDisabled", VK_TAB, 2), 0);

    auto getDisabledKey = call<int(__stdcall*)(int, int*, int*)>("wlGetDisabledKey");
    int key = -1, modifiers = -1;
    // Entries are read back by index in the order they were disabled. An index past the end, or a
    // negative one, answers 0.
    EXPECT_EQ(getDisabledKey(1, &key, &modifiers), 1);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(modifiers, 8);
    EXPECT_EQ(getDisabledKey(2, &key, &modifiers), 0);
    EXPECT_EQ(getDisabledKey(-1, &key, &modifiers), 0);

    EXPECT_EQ(disableKey(0, VK_TAB, 1, 0), 1);
    // Enabling removes the entry, so a second enable finds nothing and answers 0.
    EXPECT_EQ(disableKey(0, VK_TAB, 1, 0), 0) << "no longer disabled";
    EXPECT_EQ(twoArguments("wlIsKeyDisabled", VK_TAB, 1), 0);
    // wlExit also removes the entries still left.
    EXPECT_EQ(noArguments("wlExit"), 1);
    EXPECT_EQ(twoArguments("wlIsKeyDisabled", 0, 8), 0);

    const std::string log = fileText(log_);
    // The log writes arguments in decimal, so VK_TAB appears as 9.
    EXPECT_NE(log.find("wlDisableKey 0 9 1 1\nwlDisableKey 0 0 8 1\n"), std::string::npos) << log;
}

TEST_F(KeyboardLockLibrary, BlockedKeysAndButtonsNeverReachAWindowAndAreReported) {
    HWND window = probeInForeground();
    ASSERT_EQ(GetForegroundWindow(), window);
    ASSERT_EQ(disableKey(0, VK_TAB, 1, 1), 1);
    ASSERT_EQ(disableKey(0, VK_RBUTTON, 0, 1), 1);
    // The handle is narrowed through intptr_t to the int the export takes.
    ASSERT_EQ(twoArguments("wlSetKeyPostMessage", static_cast<int>(reinterpret_cast<std::intptr_t>(window)),
                           static_cast<int>(kReportMessage)),
              1);
    ASSERT_EQ(call<int(__stdcall*)(KeyLockCallback)>("wlSetKeyCallback")(keyCallback), 1);

    altTabThenX();
    ASSERT_TRUE(pumpUntil([] { return seen.letters == 1 && seen.reports >= 1; })) << "the X after Alt+Tab never came";
    // The reported key and modifiers are those of the blocked Alt+Tab.
    EXPECT_EQ(seen.tabs, 0) << "Alt+Tab reached the window";
    EXPECT_EQ(seen.reportedKey, static_cast<WPARAM>(VK_TAB));
    EXPECT_EQ(seen.reportedModifiers, 1);
    EXPECT_GE(callbacks.load(), 1);

    rightThenLeftClick(window);
    ASSERT_TRUE(pumpUntil([] { return seen.leftButtons == 1; }));
    EXPECT_EQ(seen.rightButtons, 0);

    // Tab alone was never disabled.
    sendKeys({{VK_TAB, true}, {VK_TAB, false}});
    ASSERT_TRUE(pumpUntil([] { return seen.tabs == 1; }));

    // wlRestoreAll lifts both locks, so tabs goes from 1 to 2 and rightButtons from 0 to 1.
    EXPECT_EQ(noArguments("wlRestoreAll"), 1);
    altTabThenX();
    rightThenLeftClick(window);
    ASSERT_TRUE(pumpUntil([] { return seen.leftButtons == 2 && seen.letters == 2; }));
    EXPECT_EQ(seen.tabs, 2);
    EXPECT_EQ(seen.rightButtons, 1);
}

TEST_F(KeyboardLockLibrary, AKeyOfAWindowIsBlockedOnlyWhileThatWindowIsInTheForeground) {
    HWND window = probeInForeground();
    win::UniqueWindow other(makeWindow(L"KbdLockOther", nullptr, WS_POPUP, 0, {0, 0, 10, 10}));
    // Bound to a window that is never in the foreground, so the lock does not apply while the
    // probe has the focus.
    ASSERT_EQ(disableKey(static_cast<int>(reinterpret_cast<std::intptr_t>(other.get())), VK_TAB, 1, 1), 1);
    altTabThenX();
    ASSERT_TRUE(pumpUntil([] { return seen.letters == 1; }));
    EXPECT_EQ(seen.tabs, 1) << "blocked though its window was not in the foreground";
    ASSERT_EQ(disableKey(static_cast<int>(reinterpret_cast<std::intptr_t>(window)), VK_TAB, 1, 1), 1);
    altTabThenX();
    ASSERT_TRUE(pumpUntil([] { return seen.letters == 2; }));
    // Once bound to the probe itself, the second Tab is blocked and the count stays at 1.
    EXPECT_EQ(seen.tabs, 1);
}

// Windows of the shell's classes: a taskbar with its notification area, clock and Start
// button, and the desktop.
class FakeShell {
public:
    FakeShell() {
        // Taskbar and desktop are owned by the class. The three children are destroyed along with
        // their parents, the clock inside the notification area. WS_EX_NOACTIVATE keeps these
        // windows from taking the foreground from the probe.
        taskbar_.reset(makeWindow(L"Shell_TrayWnd", nullptr, WS_POPUP | WS_VISIBLE, WS_EX_NOACTIVATE, {0, 738, 1024, 768}));
        start_ = makeWindow(L"Start", taskbar_.get(), WS_CHILD | WS_VISIBLE, 0, {0, 0, 40, 30});
        notification_ = makeWindow(L"TrayNotifyWnd", taskbar_.get(), WS_CHILD | WS_VISIBLE, 0, {900, 0, 1024, 30});
        clock_ = makeWindow(L"TrayClockWClass", notification_, WS_CHILD | WS_VISIBLE, 0, {60, 0, 120, 30});
        desktop_.reset(makeWindow(L"Progman", nullptr, WS_POPUP | WS_VISIBLE, WS_EX_NOACTIVATE, {0, 0, 20, 20}));
    }
    // Item numbers map to windows: 1 clock, 2 desktop, 3 Start button, 4 notification area, and
    // any other number the taskbar (the tests use 5).
    HWND of(int item) const {
        switch (item) {
            case 1: return clock_;
            case 2: return desktop_.get();
            case 3: return start_;
            case 4: return notification_;
            default: return taskbar_.get();
        }
    }

private:
    win::UniqueWindow taskbar_;
    HWND start_, notification_, clock_;
    win::UniqueWindow desktop_;
};

TEST_F(KeyboardLockLibrary, ShellItemsAreHiddenAndShownAgain) {
    FakeShell shell;
    for (int item = 1; item <= 5; ++item) {
        SCOPED_TRACE(item);
        ASSERT_TRUE(IsWindowVisible(shell.of(item)));
        EXPECT_EQ(disableItem(item, 1), 1);
        EXPECT_FALSE(IsWindowVisible(shell.of(item)));
        EXPECT_EQ(oneArgument("wlIsItemDisabled", item), 1);
        EXPECT_EQ(disableItem(item, 0), 1);
        EXPECT_TRUE(IsWindowVisible(shell.of(item)));
        EXPECT_EQ(oneArgument("wlIsItemDisabled", item), 0);
    }
    EXPECT_EQ(disableItem(6, 1), 0) << "no such item";

    // What someone else hid stays hidden.
    ShowWindow(shell.of(2), SW_HIDE);
    // Disabling then enabling a window hidden beforehand must leave it hidden, not show it.
    EXPECT_EQ(disableItem(2, 1), 1);
    EXPECT_EQ(disableItem(2, 0), 1);
    EXPECT_FALSE(IsWindowVisible(shell.of(2)));
}

TEST_F(KeyboardLockLibrary, UnloadingTheLibraryUndoesEveryLock) {
    FakeShell shell;
    HWND window = probeInForeground();
    ASSERT_EQ(disableKey(0, VK_TAB, 1, 1), 1);
    ASSERT_EQ(disableItem(5, 1), 1);
    ASSERT_FALSE(IsWindowVisible(shell.of(5)));

    // Unloading must show the taskbar again and lift the Tab lock with no call to any export.
    library_.reset();  // FreeLibrary: returns, with the hook thread gone
    ASSERT_TRUE(pumpUntil([&] { return IsWindowVisible(shell.of(5)) != FALSE; })) << "the taskbar stayed hidden";
    // The probe is brought back to the foreground so the keys reach it again.
    SetForegroundWindow(window);
    altTabThenX();
    ASSERT_TRUE(pumpUntil([] { return seen.letters == 1; }));
    EXPECT_EQ(seen.tabs, 1) << "Alt+Tab still blocked after unloading";
}

}  // namespace
}  // namespace kelvorn
