// The parts of the Windows shell that the library hides: their windows are found by class
// each time (the shell may have restarted since) and only windows the library hid are
// shown again.
#pragma once

#include "base/lock.h"

#include <windows.h>

#include <map>
#include <vector>

namespace kelvorn::kbdlock {

enum ShellItem : int { clock = 1, desktop = 2, startButton = 3, notificationArea = 4, taskbar = 5 };

class ShellItems {
public:
    // False for an unknown item or one this system does not have.
    bool hide(int item);
    // Shows what `hide` hid of the item; true also when nothing was hidden.
    bool show(int item);
    bool hidden(int item) const;
    // Shows everything hidden. `wait` false never blocks on the shell (library unloading).
    void showAll(bool wait = true);

    // The window of the desktop's icons, or null.
    static HWND desktopIconView();

private:
    static std::vector<HWND> windowsOf(int item);

    mutable bridge::Lock lock_;
    std::map<int, std::vector<HWND>> hidden_;
};

}  // namespace kelvorn::kbdlock
