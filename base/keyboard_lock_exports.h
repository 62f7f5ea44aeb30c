// The keyboard-lock library's exports by their plain names (kbdlock/kbdlock.def), in the
// order the runtime resolves and keeps them. The runtime and the library's own tests read
// this one list, so that an export the runtime needs is one the library is checked for.
#pragma once

#include <cstddef>
#include <iterator>

namespace kelvorn::keyboard_lock {

inline constexpr const char* kExportNames[] = {
    "wlVersion",         "wlDisableKey",          "wlIsKeyDisabled",      "wlGetDisabledKey",   "wlSetKeySendMessage",
    "wlSetKeyPostMessage", "wlSetKeyCallback",    "wlRestoreAll",         "wlDisableItem",      "wlIsItemDisabled",
    "wlInstallGina",     "wlUninstallGina",       "wlIsGinaInstalled",    "wlIsNTSystem",       "wlNeedGinaInstall",
    "wlExitWindows",     "wlWinVersion",          "wlGetKeyState",        "wlSetKeyState",      "wlIsAdmin",
    "wlEnableAutologin", "wlMapScancode",         "wlDisableDesktopIcon", "wlDesktopIconCount", "wlRestoreDesktopIcons",
    "wlExit"};

inline constexpr std::size_t kExportCount = std::size(kExportNames);

}  // namespace kelvorn::keyboard_lock
