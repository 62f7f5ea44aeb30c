// The library's exports over one process-wide lock state: the disabled keys and where
// their presses are reported, the hook thread, the hidden shell items. Unloading the
// library undoes every lock, so a program that ends normally leaves the machine as it was.
#include "kbdlock/kbdlock.h"

#include "base/exception_barrier.h"
#include "base/proc_address.h"
#include "kbdlock/call_log.h"
#include "kbdlock/hook_thread.h"
#include "kbdlock/key_table.h"
#include "kbdlock/shell_items.h"

#include <commctrl.h>

#include <atomic>

namespace kelvorn::kbdlock {
namespace {

// Major 1 in the high byte and minor 0 in the low byte.
constexpr int kVersion = 0x0100;

// Where a blocked press is reported.
struct Reports {
    // Guards all four fields below. The setters run on the program's threads, while report() reads
    // the fields on the hook thread.
    bridge::Lock lock;
    HWND window = nullptr;
    UINT message = 0;
    bool post = false;
    KeyLockCallback callback = nullptr;
};

// Serves as the hook thread's filter, so blocks() runs on that thread for every key and button
// event, while the exports change the table from the program's threads.
class LockState final : public InputFilter {
public:
    KeyTable keys;
    ShellItems shell;
    HookThread hooks;
    Reports reports;

    bool blocks(int virtualKey, int held, bool down) override {
        // The scope test for a key tied to a window. It is true when the foreground window is that
        // window, has it as its root, or is its child. With no foreground window it is never true.
        const bool block = keys.blocks(virtualKey, held, [](std::uintptr_t window) {
            HWND foreground = GetForegroundWindow();
            HWND scope = reinterpret_cast<HWND>(window);
            return foreground && (foreground == scope || GetAncestor(foreground, GA_ROOT) == scope ||
                                  IsChild(scope, foreground));
        });
        // Only presses are reported; a blocked release is swallowed without a report.
        if (block && down) report(virtualKey, held);
        return block;
    }

    void forgetReports() {
        bridge::LockGuard guard(reports.lock);
        reports.window = nullptr;
        reports.message = 0;
        reports.callback = nullptr;
    }

    // Keys and reports go first, so events that arrive while the hooks come out pass through
    // unblocked and unreported.
    void restoreAll(bool unloading) {
        keys.clear();
        forgetReports();
        if (unloading) {
            hooks.stopWhileUnloading();
        } else {
            hooks.stop();
        }
        // Both unloading paths, here and in DllMain, pass false; a restore from an export passes
        // true.
        shell.showAll(!unloading);
    }

private:
    // Copies the targets under the lock and calls them after releasing it, so a slow window or
    // callback never holds the lock against the setters.
    void report(int virtualKey, int held) {
        HWND window;
        UINT message;
        bool post;
        KeyLockCallback callback;
        {
            bridge::LockGuard guard(reports.lock);
            window = reports.window;
            message = reports.message;
            post = reports.post;
            callback = reports.callback;
        }
        // Posting returns at once. Sending waits at most 100 ms, and SMTO_ABORTIFHUNG gives up at
        // once on a window the system already counts as hung.
        if (window && post) {
            PostMessageW(window, message, static_cast<WPARAM>(virtualKey), held);
        } else if (window) {
            // A hung receiver must not hold up the system's keyboard.
            DWORD_PTR ignored = 0;
            SendMessageTimeoutW(window, message, static_cast<WPARAM>(virtualKey), held,
                                SMTO_ABORTIFHUNG | SMTO_BLOCK, 100, &ignored);
        }
        // Runs after any message, on the hook thread, with the same key and modifier set.
        if (callback) callback(virtualKey, held);
    }
};

// Never destroyed: the library's unloading still needs it after the C++ run-time has run
// its destructors, and the system takes the memory back with the process.
LockState& state() {
    static LockState* lockState = new LockState;
    return *lockState;
}

// The constructor of the state runs on the first call, outside the loader lock.
std::atomic<bool> stateMade{false};

// Every export reaches the state through here. DllMain therefore touches the state only after an
// export has built it, and never constructs it under the loader lock.
LockState& usedState() {
    stateMade = true;
    return state();
}

int result(bool done) { return done ? 1 : 0; }

bool isToggleKey(int virtualKey) {
    return virtualKey == VK_CAPITAL || virtualKey == VK_NUMLOCK || virtualKey == VK_SCROLL;
}

// A window of 0 becomes a null handle, which report() treats as no message. The callback is kept
// as it is.
bool setReports(int window, int message, bool post) {
    LockState& s = usedState();
    bridge::LockGuard guard(s.reports.lock);
    s.reports.window = reinterpret_cast<HWND>(static_cast<std::intptr_t>(window));
    s.reports.message = static_cast<UINT>(message);
    s.reports.post = post;
    return true;
}

// AdjustTokenPrivileges also succeeds when the token lacks the privilege and then sets
// ERROR_NOT_ALL_ASSIGNED, hence the check of the last error.
bool enableShutdownPrivilege() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    win::UniqueHandle owned(token);
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid)) return false;
    return AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) && GetLastError() == ERROR_SUCCESS;
}

}  // namespace
}  // namespace kelvorn::kbdlock

using namespace kelvorn;
using namespace kelvorn::kbdlock;

extern "C" {

int __stdcall wlVersion() {
    logCall(L"wlVersion");
    return kVersion;
}

// Example: window 0, key 0, modifiers 8, disable 1 blocks the Windows key everywhere. Key 0 with
// modifiers 2 returns 0 without touching the table.
int __stdcall wlDisableKey(int window, int virtualKey, int modifiers, int disable) {
    logCall(L"wlDisableKey", window, virtualKey, modifiers, disable);
    return exceptionBarrier(0, [&] {
        LockState& s = usedState();
        if (!disable) return result(s.keys.enable(virtualKey, modifiers));
        if (virtualKey == 0 && !(modifiers & modifier::windows)) return 0;
        // Going through uint32 zero-extends a handle value whose top bit is set instead of
        // sign-extending it.
        s.keys.disable(virtualKey, modifiers, static_cast<std::uintptr_t>(static_cast<std::uint32_t>(window)));
        // The first disabled key starts the hook thread. Later calls find it running and get its
        // earlier answer.
        if (s.hooks.start(s)) return 1;
        s.keys.enable(virtualKey, modifiers);  // not blocked: not reported as disabled
        return 0;
    });
}

int __stdcall wlIsKeyDisabled(int virtualKey, int modifiers) {
    logCall(L"wlIsKeyDisabled", virtualKey, modifiers);
    return exceptionBarrier(0, [&] { return result(usedState().keys.isDisabled(virtualKey, modifiers)); });
}

int __stdcall wlGetDisabledKey(int index, int* virtualKey, int* modifiers) {
    logCall(L"wlGetDisabledKey", index);
    // Checked before the conversion to size_t, where -1 would become a huge index instead of a
    // refusal.
    if (index < 0) return 0;
    return exceptionBarrier(0, [&] {
        const std::optional<DisabledKey> key = usedState().keys.at(static_cast<std::size_t>(index));
        if (!key) return 0;
        if (virtualKey) *virtualKey = key->virtualKey;
        if (modifiers) *modifiers = key->modifiers;
        return 1;
    });
}

int __stdcall wlSetKeySendMessage(int window, int message) {
    logCall(L"wlSetKeySendMessage", window, message);
    return result(setReports(window, message, false));
}

int __stdcall wlSetKeyPostMessage(int window, int message) {
    logCall(L"wlSetKeyPostMessage", window, message);
    return result(setReports(window, message, true));
}

int __stdcall wlSetKeyCallback(KeyLockCallback callback) {
    // The pointer is recorded only as present (1) or absent (0).
    logCall(L"wlSetKeyCallback", callback ? 1 : 0);
    LockState& s = usedState();
    bridge::LockGuard guard(s.reports.lock);
    s.reports.callback = callback;
    return 1;
}

int __stdcall wlRestoreAll() {
    logCall(L"wlRestoreAll");
    exceptionBarrier([] { usedState().restoreAll(false); });
    return 1;
}

int __stdcall wlDisableItem(int item, int disable) {
    logCall(L"wlDisableItem", item, disable);
    return exceptionBarrier(0, [&] {
        LockState& s = usedState();
        return result(disable ? s.shell.hide(item) : s.shell.show(item));
    });
}

int __stdcall wlIsItemDisabled(int item) {
    logCall(L"wlIsItemDisabled", item);
    return exceptionBarrier(0, [&] { return result(usedState().shell.hidden(item)); });
}

// Every logon-screen export does nothing and returns 0.
int __stdcall wlInstallGina(int options) {
    // The directory is part of the record: a program installs from the current directory.
    wchar_t directory[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, directory);
    logCall(std::wstring(L"wlInstallGina ") + std::to_wstring(options) + L" in " + directory);
    return 0;
}

int __stdcall wlUninstallGina(int options) {
    logCall(L"wlUninstallGina", options);
    return 0;
}

int __stdcall wlIsGinaInstalled() {
    logCall(L"wlIsGinaInstalled");
    return 0;
}

int __stdcall wlIsNTSystem() {
    logCall(L"wlIsNTSystem");
    // GetVersion sets its top bit only on the Windows 9x family, so a clear bit means NT.
    return result((GetVersion() & 0x80000000u) == 0);
}

int __stdcall wlNeedGinaInstall() {
    logCall(L"wlNeedGinaInstall");
    return 0;
}

int __stdcall wlExitWindows(int flags) {
    logCall(L"wlExitWindows", flags);
    // The force flags are stripped for the check but still passed to ExitWindowsEx. Example: 6
    // (reboot plus force) leaves 2, EWX_REBOOT, which enables the shutdown privilege and reboots
    // forcibly. Logging off needs no privilege.
    const UINT how = static_cast<UINT>(flags) & ~static_cast<UINT>(EWX_FORCE | EWX_FORCEIFHUNG);
    if (how != EWX_LOGOFF && how != EWX_SHUTDOWN && how != EWX_REBOOT && how != EWX_POWEROFF) return 0;
    if (how != EWX_LOGOFF && !enableShutdownPrivilege()) return 0;
    return result(ExitWindowsEx(static_cast<UINT>(flags), SHTDN_REASON_MAJOR_OTHER | SHTDN_REASON_FLAG_PLANNED));
}

int __stdcall wlWinVersion() {
    logCall(L"wlWinVersion");
    // GetVersionEx answers what the program's manifest claims; the kernel tells the truth.
    using GetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    auto rtlGetVersion = win::procAddress<GetVersionFunction>(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion");
    if (!rtlGetVersion || rtlGetVersion(&version) != 0) return 0;
    // Example: Windows 10.0 gives 0x0A00 (2560), and 6.1 gives 0x0601.
    return static_cast<int>(((version.dwMajorVersion & 0xFF) << 8) | (version.dwMinorVersion & 0xFF));
}

int __stdcall wlGetKeyState(int virtualKey) {
    logCall(L"wlGetKeyState", virtualKey);
    if (!isToggleKey(virtualKey)) return 0;
    // The low bit of GetKeyState is the toggle, on or off.
    return GetKeyState(virtualKey) & 1;
}

int __stdcall wlSetKeyState(int virtualKey, int on) {
    logCall(L"wlSetKeyState", virtualKey, on);
    if (!isToggleKey(virtualKey)) return 0;
    // If the key is already in the asked state, no input is sent and the answer is 1.
    if ((GetKeyState(virtualKey) & 1) == (on ? 1 : 0)) return 1;
    INPUT presses[2]{};
    for (INPUT& press : presses) {
        press.type = INPUT_KEYBOARD;
        press.ki.wVk = static_cast<WORD>(virtualKey);
    }
    presses[1].ki.dwFlags = KEYEVENTF_KEYUP;
    // A press and a release flip the toggle once. The result is 1 only when the system accepted
    // both events.
    return result(SendInput(2, presses, sizeof(INPUT)) == 2);
}

int __stdcall wlIsAdmin() {
    logCall(L"wlIsAdmin");
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                  0, &administrators)) {
        return 0;
    }
    BOOL member = FALSE;
    // A failed check counts as not a member. With a null token the check uses the caller's token,
    // where the group counts only when enabled, so a process without elevation gets 0.
    if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
    FreeSid(administrators);
    return result(member);
}

int __stdcall wlEnableAutologin(const wchar_t*, const wchar_t*, const wchar_t*) {
    logCall(L"wlEnableAutologin");
    return 0;
}

int __stdcall wlMapScancode(int from, int to) {
    logCall(L"wlMapScancode", from, to);
    return 0;
}

int __stdcall wlDisableDesktopIcon(int index, int disable) {
    logCall(L"wlDisableDesktopIcon", index, disable);
    return 0;
}

int __stdcall wlDesktopIconCount() {
    logCall(L"wlDesktopIconCount");
    HWND view = ShellItems::desktopIconView();
    if (!view) return 0;
    DWORD_PTR count = 0;
    // With no icon view, or no answer within 1000 ms, the count is 0, the same as for an empty
    // desktop.
    if (!SendMessageTimeoutW(view, LVM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, 1000, &count)) return 0;
    return static_cast<int>(count);
}

int __stdcall wlRestoreDesktopIcons() {
    logCall(L"wlRestoreDesktopIcons");
    return 1;  // no single icon is ever hidden
}

int __stdcall wlExit() {
    logCall(L"wlExit");
    // restoreAll(false) joins the hook thread instead of ending it forcibly.
    exceptionBarrier([] { usedState().restoreAll(false); });
    return 1;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void* reserved) {
    // Freed by the program (not the process ending, when the system removes the hooks with
    // their thread but leaves the shell's windows as they are): everything is undone.
    if (reason == DLL_PROCESS_DETACH && stateMade) {
        // Freed by FreeLibrary: a running hook thread must still be taken down, which
        // stopWhileUnloading does inside restoreAll.
        if (reserved == nullptr) {
            state().restoreAll(true);
        } else {
            // The process is ending: only the shell windows are restored, and the hook thread is
            // left alone.
            state().shell.showAll(false);
        }
    }
    return TRUE;
}

}  // extern "C"
