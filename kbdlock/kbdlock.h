// The keyboard-lock library ("dwlGina2.dll"): what a program calls. Every export uses the
// Windows calling convention and 32-bit integer arguments; a window is passed as its
// handle's value. Results are 1 for done or yes and 0 for not done, no or not supported,
// unless an export says otherwise. The exports are named in kbdlock.def, undecorated.
#pragma once

#include <windows.h>

#include <cstdint>

extern "C" {

// Called on the library's hook thread when a disabled key or button is pressed.
typedef int(__stdcall* KeyLockCallback)(int virtualKey, int modifiers);

// The library's version: major in the high byte, minor in the low byte.
int __stdcall wlVersion();

// Keys and buttons. A key is a virtual-key code (1, 2 and 4 are the left, right and middle
// mouse buttons) with a modifier set: 1 Alt, 2 Ctrl, 4 Shift, 8 the Windows key. A key is
// blocked while all of its modifiers are held; the code 0 with the set 8 is the Windows
// key itself. A non-zero window limits the block to the times when that window (or a
// window inside it) is in the foreground. Enabling removes the key whatever its window.
int __stdcall wlDisableKey(int window, int virtualKey, int modifiers, int disable);
int __stdcall wlIsKeyDisabled(int virtualKey, int modifiers);
// The disabled key at `index` (0 up), into the two places given; 0 past the end.
int __stdcall wlGetDisabledKey(int index, int* virtualKey, int* modifiers);
// Where a blocked key is reported: `message` with the key and its modifier set as the two
// parameters, sent (with a short time-out) or posted to `window`; 0 stops the reports.
int __stdcall wlSetKeySendMessage(int window, int message);
int __stdcall wlSetKeyPostMessage(int window, int message);
int __stdcall wlSetKeyCallback(KeyLockCallback callback);
// Enables every key, shows every hidden shell item and forgets the reports.
int __stdcall wlRestoreAll();

// Shell items, hidden or shown: 1 the taskbar clock, 2 the desktop, 3 the Start button,
// 4 the notification area, 5 the taskbar. 0 when this system has no such window.
int __stdcall wlDisableItem(int item, int disable);
int __stdcall wlIsItemDisabled(int item);

// Replacement logon screens do not exist on current Windows: never installed, never needed.
int __stdcall wlInstallGina(int options);
int __stdcall wlUninstallGina(int options);
int __stdcall wlIsGinaInstalled();
int __stdcall wlNeedGinaInstall();

int __stdcall wlIsNTSystem();
// ExitWindowsEx with the flags of one of log off, shut down, reboot or power off, plus the
// force flags; any other flag refuses.
int __stdcall wlExitWindows(int flags);
// The system's real version: major in the high byte, minor in the low byte.
int __stdcall wlWinVersion();
// Caps Lock, Num Lock and Scroll Lock: 1 when on.
int __stdcall wlGetKeyState(int virtualKey);
int __stdcall wlSetKeyState(int virtualKey, int on);
int __stdcall wlIsAdmin();
// Not supported: automatic logon stores a password in the clear, and a scan-code map
// needs a restart of the system.
int __stdcall wlEnableAutologin(const wchar_t* user, const wchar_t* domain,
                                                      const wchar_t* password);
int __stdcall wlMapScancode(int from, int to);
// The desktop's icons: their count; single icons cannot be hidden (not supported).
int __stdcall wlDisableDesktopIcon(int index, int disable);
int __stdcall wlDesktopIconCount();
int __stdcall wlRestoreDesktopIcons();
// As wlRestoreAll, and the hook thread ends: the library can be freed.
int __stdcall wlExit();

}  // extern "C"
