// The Win32 side of the menus: a form's main menu (a bar with drop-downs), the
// application's tray and context popups, rebuilding them from their records before they
// open, and what a click does. All of it runs on the user-interface thread.
#pragma once

#include "forms/menu_model.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace kelvorn {

class Form;

// A form's menu bar. The bar is made by the first add menu or add item and lives as long
// as the window, which destroys it.
class MainMenu {
public:
    MainMenu() : records_(MenuKind::main) {}
    MainMenu(const MainMenu&) = delete;
    MainMenu& operator=(const MainMenu&) = delete;

    void addMenu(HWND window, std::wstring_view title);
    void addItem(HWND window, std::wstring_view title, std::wstring_view text);
    void addSeparator(HWND window, std::wstring_view title);
    enum class Change { checked, enabled, visible, removed };
    void change(HWND window, std::wstring_view title, std::wstring_view text, Change what, bool on);
    void removeMenu(HWND window, std::wstring_view title);
    // Before the bar opens (WM_INITMENU).
    void rebuild(HWND window);

    HMENU bar() const noexcept { return bar_; }
    MenuRecords& records() noexcept { return records_; }

private:
    bool ensureBar(HWND window);
    // The position of the drop-down whose text is `title`, or -1.
    int positionOf(std::wstring_view title) const;
    HMENU popupOf(std::wstring_view title) const;
    void resizeWindow(HWND window, int by);

    HMENU bar_ = nullptr;
    std::map<std::wstring, std::int32_t, std::less<>> titles_;  // title -> drop-down number
    std::int32_t titleCounter_ = 0;
    MenuRecords records_;
};

// The tray or the context menu of the application: a popup kept in a bar of its own,
// filled from its records just before it is shown.
class PopupMenu {
public:
    explicit PopupMenu(MenuKind kind) : records_(kind) {}
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;

    // The popup that is shown; null until start-up made it.
    void attach(HMENU popup) noexcept { popup_ = popup; }
    HMENU popup() const noexcept { return popup_; }

    void addItem(std::wstring_view text);
    void addSeparator();
    void change(std::wstring_view text, MainMenu::Change what, bool on);
    void rebuild();
    // Rebuilds and tracks the popup at (x, y) on behalf of `owner` (modal until it closes).
    void show(HWND owner, int x, int y);

    MenuRecords& records() noexcept { return records_; }

private:
    HMENU popup_ = nullptr;
    MenuRecords records_;
};

// Appends `records` as a rebuild shows them to `menu`, or, when it is null, each to its
// own drop-down (the caller removed the old items).
void appendRecords(HMENU menu, const MenuRecords& records);

// WM_COMMAND of a menu: looks `commandId` up in the form's main menu and in the
// application's tray and context menus and dispatches every hit to `form`. True when one
// was found.
bool dispatchMenuCommand(Form& form, std::uint32_t commandId);
// The event, and the action the form's mode for the record's kind asks for.
void dispatchMenuClick(Form& form, const MenuItemRecord& record);

}  // namespace kelvorn
