// The menus a movie builds: one record per item (separators included), found by text and
// by command id; which records a rebuild shows and in what order; and what a click on one
// asks of the movie. Windows-free, so that the rules are tested natively; forms/menus.cpp
// makes the Win32 menus from it.
#pragma once

#include "bridge/event_texts.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvorn {

// The numbers are part of the event and action rules (kind 0, 1, 2).
enum class MenuKind : std::int32_t { main = 0, context = 1, tray = 2 };

inline constexpr std::wstring_view kMenuSeparatorText = L"---";

struct MenuItemRecord {
    std::wstring text;
    MenuKind kind = MenuKind::main;
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    void* menu = nullptr;  // the drop-down (HMENU) the item is appended to
    std::uint32_t commandId = 0;
    bool removed = false;
    bool separator = false;
};

// WM_COMMAND carries 16-bit ids, and a command is looked up in the receiving form's main
// menu and in the application's tray and context menus alike. Each form numbers its own
// main menu from 0, so equal ids in two tables would dispatch one click twice; the three
// kinds therefore take their ids from three ranges that never meet:
//   main menus 0x0000-0x7FFF (per form), tray 0x8000-0xBFFF, context 0xC000-0xFFFF.
struct MenuIdRange {
    std::uint32_t first;
    std::uint32_t last;
};
MenuIdRange menuIdRange(MenuKind kind) noexcept;

// The records of one menu table (a form's main menu, or the application's tray or context
// menu), with the counter that numbers them. Records are never deleted: removing marks them.
class MenuRecords {
public:
    explicit MenuRecords(MenuKind kind) noexcept;

    // Stores a new record under the next id and under its text (a later item with the same
    // text takes the text over). Null once the kind's id range is used up.
    MenuItemRecord* add(std::wstring_view text, void* menu, bool separator = false);
    MenuItemRecord* find(std::wstring_view text);
    MenuItemRecord* findId(std::uint32_t commandId);

    // Every record of a drop-down that went away leaves the menus for good: its handle
    // may be given to a later drop-down, which must not show them.
    void removeAllOf(const void* menu);

    MenuKind kind() const noexcept { return kind_; }
    const std::map<std::uint32_t, MenuItemRecord>& byId() const noexcept { return byId_; }

private:
    MenuKind kind_;
    std::uint32_t nextId_;
    std::map<std::wstring, std::uint32_t, std::less<>> byText_;
    std::map<std::uint32_t, MenuItemRecord> byId_;
};

// What a rebuild appends, in command-id order: the visible records not removed, without
// the separators that come before the first ordinary item of their drop-down.
std::vector<const MenuItemRecord*> rebuildOrder(const MenuRecords& records);

// What a click asks of the movie besides its event, by the form's action mode.
enum class MenuAction { none, function, variable, frame };

struct MenuClick {
    bridge::EventCall call;  // legacy function (used by the function action) and event text
    MenuAction action = MenuAction::none;
    // function: the function to call; variable: the movie variable to set to "true";
    // frame: the frame label on the main timeline.
    std::wstring target;
};

MenuClick menuClick(const MenuItemRecord& record, std::wstring_view actionMode);

}  // namespace kelvorn
