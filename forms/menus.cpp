/*
 * Turns the menu records into Win32 menus. A form's MainMenu owns a menu bar with titled
 * drop-downs, and PopupMenu serves the application's tray and context popups. Checked, enabled,
 * visible and removed changes are stored only in the records and reach the screen on a rebuild,
 * which deletes the appended items and appends rebuildOrder's result again. MainMenu::addItem
 * alone appends its item at once. A WM_COMMAND id is looked up in all three tables, and each hit
 * becomes an event call plus an optional action chosen by the form's action mode.
 */
#include "forms/menus.h"
#include "base/window_messages.h"

#include "forms/form.h"

#include <vector>

namespace kelvorn {

namespace {

// Titles are read back into a buffer of this size, so a title of 256 or more characters is cut and
// never matches in positionOf.
constexpr int kTitleLength = 256;

// Removal ignores on and always marks the record removed, so it cannot be undone through this
// function.
void applyChange(MenuItemRecord& record, MainMenu::Change what, bool on) {
    switch (what) {
        case MainMenu::Change::checked: record.checked = on; break;
        case MainMenu::Change::enabled: record.enabled = on; break;
        case MainMenu::Change::visible: record.visible = on; break;
        case MainMenu::Change::removed: record.removed = true; break;
    }
}

}  // namespace

void appendRecords(HMENU menu, const MenuRecords& records) {
    for (const MenuItemRecord* record : rebuildOrder(records)) {
        // With a null menu each record goes back into its own drop-down, as a form's main menu
        // needs. A popup passes its single handle for all records.
        HMENU target = menu ? menu : static_cast<HMENU>(record->menu);
        const UINT id = record->commandId;
        if (record->separator) {
            AppendMenuW(target, MF_SEPARATOR, id, nullptr);
        } else {
            AppendMenuW(target, MF_STRING, id, record->text.c_str());
        }
        // Check and enable state are set by command id on the drop-down the item was just appended
        // to.
        CheckMenuItem(target, id, MF_BYCOMMAND | (record->checked ? MF_CHECKED : MF_UNCHECKED));
        EnableMenuItem(target, id, MF_BYCOMMAND | (record->enabled ? MF_ENABLED : MF_GRAYED));
    }
}

// --- a form's main menu -------------------------------------------------------------------

bool MainMenu::ensureBar(HWND window) {
    // The bar is created once. If SetMenu fails, UniqueMenu still owns the new menu and frees it,
    // and the caller gets false.
    if (bar_) return true;
    win::UniqueMenu bar(CreateMenu());
    if (!bar || !SetMenu(window, bar.get())) return false;
    bar_ = bar.release();  // the window destroys its menu bar with itself
    // The client area keeps its size: the window grows by the bar.
    resizeWindow(window, GetSystemMetrics(SM_CYMENU));
    return true;
}

// Changes only the outer height by the given amount, keeping the position and z-order and leaving
// activation alone.
void MainMenu::resizeWindow(HWND window, int by) {
    RECT r{};
    if (!GetWindowRect(window, &r)) return;
    SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top + by,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Returns the first bar position whose text equals title and that has a drop-down. It returns -1
// when there is no bar or no match.
int MainMenu::positionOf(std::wstring_view title) const {
    if (!bar_) return -1;
    const int count = GetMenuItemCount(bar_);
    for (int i = 0; i < count; ++i) {
        wchar_t text[kTitleLength] = L"";
        GetMenuStringW(bar_, i, text, kTitleLength, MF_BYPOSITION);
        if (title == text && GetSubMenu(bar_, i)) return i;
    }
    return -1;
}

// A title must be both registered in titles_ and still present on the bar to yield a drop-down.
HMENU MainMenu::popupOf(std::wstring_view title) const {
    if (titles_.find(title) == titles_.end()) return nullptr;
    const int position = positionOf(title);
    return position < 0 ? nullptr : GetSubMenu(bar_, position);
}

void MainMenu::addMenu(HWND window, std::wstring_view title) {
    if (!ensureBar(window)) return;
    win::UniqueMenu popup(CreatePopupMenu());
    if (!popup) return;
    const std::wstring text(title);
    // Appends the drop-down at the end of the bar. If the insert fails, UniqueMenu still owns the
    // popup and destroys it.
    if (!InsertMenuW(bar_, static_cast<UINT>(GetMenuItemCount(bar_)), MF_BYPOSITION | MF_POPUP,
                     reinterpret_cast<UINT_PTR>(popup.get()), text.c_str())) {
        return;
    }
    popup.release();  // the bar destroys its drop-downs with itself
    // Adding the same title twice only overwrites its counter entry, and positionOf then keeps
    // finding the first drop-down with that text.
    titles_.insert_or_assign(text, titleCounter_++);
    DrawMenuBar(window);
}

void MainMenu::addItem(HWND window, std::wstring_view title, std::wstring_view text) {
    if (!ensureBar(window)) return;
    // An unknown title adds no record. The bar is still created and redrawn.
    if (HMENU popup = popupOf(title)) {
        if (MenuItemRecord* record = records_.add(text, popup)) {
            AppendMenuW(popup, MF_STRING, record->commandId, record->text.c_str());
        }
    }
    DrawMenuBar(window);
}

void MainMenu::addSeparator(HWND window, std::wstring_view title) {
    // Shown from the next rebuild on, where the rule about leading separators applies.
    if (HMENU popup = popupOf(title)) records_.add(kMenuSeparatorText, popup, true);
    DrawMenuBar(window);
}

void MainMenu::change(HWND window, std::wstring_view title, std::wstring_view text, Change what, bool on) {
    if (popupOf(title)) {
        // The title only gates the call. The record is looked up by text across the whole table,
        // so it is the latest record with that text, which may sit in another drop-down.
        if (MenuItemRecord* record = records_.find(text)) applyChange(*record, what, on);
    }
    DrawMenuBar(window);
}

void MainMenu::removeMenu(HWND window, std::wstring_view title) {
    auto known = titles_.find(title);
    const int position = known == titles_.end() ? -1 : positionOf(title);
    if (position >= 0) {
        // The records are marked removed before the drop-down is deleted, while its handle still
        // identifies them.
        records_.removeAllOf(GetSubMenu(bar_, position));
        DeleteMenu(bar_, static_cast<UINT>(position), MF_BYPOSITION);
        titles_.erase(known);
        // The bar stays attached, empty, and the window gives its height back.
        if (titles_.empty()) resizeWindow(window, -GetSystemMetrics(SM_CYMENU));
    }
    DrawMenuBar(window);
}

void MainMenu::rebuild(HWND window) {
    // Deletes each record's item by id from its own drop-down, including hidden or removed ones
    // and separators never appended. Then everything rebuildOrder keeps is appended afresh.
    for (const auto& [id, record] : records_.byId()) {
        DeleteMenu(static_cast<HMENU>(record.menu), id, MF_BYCOMMAND);
    }
    appendRecords(nullptr, records_);
    DrawMenuBar(window);
}

// --- the application's popups -----------------------------------------------------------------

void PopupMenu::addItem(std::wstring_view text) { records_.add(text, popup_); }

void PopupMenu::addSeparator() { records_.add(kMenuSeparatorText, popup_, true); }

void PopupMenu::change(std::wstring_view text, MainMenu::Change what, bool on) {
    if (MenuItemRecord* record = records_.find(text)) applyChange(*record, what, on);
}

void PopupMenu::rebuild() {
    if (!popup_) return;
    // Empties the popup from position 0. It stops if a delete fails, so a stuck item cannot make
    // this loop forever.
    while (GetMenuItemCount(popup_) > 0) {
        if (!DeleteMenu(popup_, 0, MF_BYPOSITION)) break;
    }
    appendRecords(popup_, records_);
}

void PopupMenu::show(HWND owner, int x, int y) {
    if (!popup_ || !owner) return;
    rebuild();
    SetForegroundWindow(owner);
    // No TPM_RETURNCMD flag is passed, so the chosen item reaches the owner as a WM_COMMAND rather
    // than as a return value.
    TrackPopupMenu(popup_, TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, x, y, 0, owner, nullptr);
    // The menu closes properly when the owner next gets the foreground (a known quirk of
    // popups shown for a window that was not active).
    PostMessageW(owner, win::kMenuClosedMessage, 0, 0);
}

// --- clicks -----------------------------------------------------------------------------------

void dispatchMenuClick(Form& form, const MenuItemRecord& record) {
    // The main menu's mode is the default. Tray and context records take the form's matching mode
    // instead.
    const std::wstring* mode = &form.mainMenuActionMode;
    if (record.kind == MenuKind::tray) mode = &form.trayMenuActionMode;
    if (record.kind == MenuKind::context) mode = &form.contextMenuActionMode();
    const MenuClick click = menuClick(record, *mode);
    // The movie always receives the event text first, and only then the action the mode asks for.
    form.callFunction(bridge::dispatchEventFunction, click.call.eventText, bridge::token::eventSeparator);
    switch (click.action) {
        case MenuAction::function: form.callFunction(click.target, L"true", L""); break;
        case MenuAction::variable: form.setVariable(click.target.c_str(), L"true"); break;
        case MenuAction::frame: form.gotoLabel(click.target.c_str()); break;
        case MenuAction::none: break;
    }
}

bool dispatchMenuCommand(Form& form, std::uint32_t commandId) {
    // Each table is asked in turn; copies, because a movie answering the click may change
    // the menus while it runs.
    std::vector<MenuItemRecord> hits;
    for (MenuRecords* records : {&form.mainMenu().records(), &form.trayPopup().records(),
                                 &form.contextPopup().records()}) {
        // The same id found in several tables dispatches once per hit. The result is true if any
        // table knew the id.
        if (const MenuItemRecord* record = records->findId(commandId)) hits.push_back(*record);
    }
    for (const MenuItemRecord& record : hits) dispatchMenuClick(form, record);
    return !hits.empty();
}

}  // namespace kelvorn
