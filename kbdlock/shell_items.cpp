/*
 * Finds the shell's windows by class name on each call and hides or shows them, remembering for
 * each item which windows it hid itself. `hide` looks the windows up through `windowsOf`, then,
 * under the lock, hides the visible ones it has not already recorded and records them in
 * `hidden_`. `show` and `showAll` take the recorded lists out under the lock and show them after
 * releasing it, skipping any window that no longer exists. The window lookups always run before
 * the lock is taken.
 */
#include "kbdlock/shell_items.h"

#include <algorithm>

namespace kelvorn::kbdlock {
namespace {

// Carries the wanted class into the EnumWindows callback and gathers the matches, since the
// callback receives only one LPARAM.
struct ClassSearch {
    const wchar_t* className;
    std::vector<HWND> found;
};

BOOL CALLBACK collectByClass(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<ClassSearch*>(parameter);
    // Starts empty so that a failed GetClassNameW compares as no class at all.
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    if (lstrcmpW(name, search->className) == 0) search->found.push_back(window);
    // TRUE keeps the enumeration going, so every top-level window is checked.
    return TRUE;
}

std::vector<HWND> topLevelWindows(const wchar_t* className) {
    ClassSearch search{className, {}};
    EnumWindows(collectByClass, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A null parent gives null, so lookups chain safely, e.g. child(child(tray, ...), ...) when there
// is no taskbar.
HWND child(HWND parent, const wchar_t* className) {
    return parent ? FindWindowExW(parent, nullptr, className, nullptr) : nullptr;
}

// Drops the nulls of failed lookups, so an item this system lacks gives an empty list.
std::vector<HWND> present(std::initializer_list<HWND> windows) {
    std::vector<HWND> found;
    for (HWND window : windows) {
        if (window) found.push_back(window);
    }
    return found;
}

// The Start button was a window of its own beside the taskbar on older systems and is a
// child of the taskbar on later ones; the newest draw it inside the taskbar (none then).
std::vector<HWND> startButtons() {
    HWND tray = FindWindowW(L"Shell_TrayWnd", nullptr);
    // Tried in order: a "Start" child of the taskbar, then a top-level "Button" titled "Start",
    // then any "Button" child of the taskbar.
    if (HWND start = child(tray, L"Start")) return {start};
    if (HWND button = FindWindowW(L"Button", L"Start")) return {button};
    return present({child(tray, L"Button")});
}

}  // namespace

HWND ShellItems::desktopIconView() {
    if (HWND view = child(child(FindWindowW(L"Progman", nullptr), L"SHELLDLL_DefView"), L"SysListView32")) {
        return view;
    }
    // With a slide-show wallpaper the view moves to one of the worker windows.
    for (HWND worker : topLevelWindows(L"WorkerW")) {
        if (HWND view = child(child(worker, L"SHELLDLL_DefView"), L"SysListView32")) return view;
    }
    return nullptr;
}

std::vector<HWND> ShellItems::windowsOf(int item) {
    HWND tray = FindWindowW(L"Shell_TrayWnd", nullptr);
    switch (item) {
        case clock: return present({child(child(tray, L"TrayNotifyWnd"), L"TrayClockWClass")});
        case desktop: {
            std::vector<HWND> windows = present({FindWindowW(L"Progman", nullptr)});
            // The root of the icon view is the top-level window that holds it, Progman or the
            // WorkerW it moved to.
            if (HWND view = desktopIconView()) windows.push_back(GetAncestor(view, GA_ROOT));
            return windows;
        }
        case startButton: return startButtons();
        case notificationArea: return present({child(tray, L"TrayNotifyWnd")});
        case taskbar: {
            // Every screen's taskbar.
            std::vector<HWND> windows = topLevelWindows(L"Shell_TrayWnd");
            for (HWND secondary : topLevelWindows(L"Shell_SecondaryTrayWnd")) windows.push_back(secondary);
            return windows;
        }
        default: return {};
    }
}

bool ShellItems::hide(int item) {
    const std::vector<HWND> windows = windowsOf(item);
    if (windows.empty()) return false;
    // Lookups are done; only the record and the hiding happen under the lock.
    bridge::LockGuard guard(lock_);
    // Creates the item's entry even when nothing gets hidden, which is why `hidden` also checks
    // for an empty list.
    std::vector<HWND>& hidden = hidden_[item];
    for (HWND window : windows) {
        // A window hidden by someone else stays theirs to show.
        if (!IsWindowVisible(window) || std::find(hidden.begin(), hidden.end(), window) != hidden.end()) continue;
        ShowWindow(window, SW_HIDE);
        hidden.push_back(window);
    }
    // True once the item has windows, even if every one was already hidden.
    return true;
}

bool ShellItems::show(int item) {
    // Only the five known items; an item with no record counts as shown.
    if (item < clock || item > taskbar) return false;
    std::vector<HWND> windows;
    {
        bridge::LockGuard guard(lock_);
        const auto found = hidden_.find(item);
        if (found == hidden_.end()) return true;
        // The list is moved out and erased under the lock, and ShowWindow runs after the lock is
        // released.
        windows = std::move(found->second);
        hidden_.erase(found);
    }
    for (HWND window : windows) {
        // IsWindow skips windows destroyed since they were hidden; SW_SHOWNA shows without
        // activating.
        if (IsWindow(window)) ShowWindow(window, SW_SHOWNA);
    }
    return true;
}

bool ShellItems::hidden(int item) const {
    bridge::LockGuard guard(lock_);
    const auto found = hidden_.find(item);
    return found != hidden_.end() && !found->second.empty();
}

void ShellItems::showAll(bool wait) {
    std::map<int, std::vector<HWND>> all;
    {
        bridge::LockGuard guard(lock_);
        // Swapping empties `hidden_` in one step, so a `hide` that runs meanwhile records into the
        // fresh map.
        all.swap(hidden_);
    }
    for (const auto& entry : all) {
        for (HWND window : entry.second) {
            if (!IsWindow(window)) continue;
            if (wait) {
                ShowWindow(window, SW_SHOWNA);
            } else {
                // ShowWindowAsync posts the request instead of waiting for the shell's thread to
                // handle it.
                ShowWindowAsync(window, SW_SHOWNA);
            }
        }
    }
}

}  // namespace kelvorn::kbdlock
